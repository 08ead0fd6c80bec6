#pragma once
// SHA-256 of a byte sequence, as lower-case hex: image digests and what a camera reports.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::util {

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* data, std::size_t size);
  // Ends the hash; the object must not be updated afterwards.
  std::string HexDigest();
  // The same digest as bytes.
  std::array<std::uint8_t, 32> Digest();

  static std::string Hex(const std::vector<std::uint8_t>& bytes);

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace zentrova::util
