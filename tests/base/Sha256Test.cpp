// SHA-256: published test vectors, and any split of the input.
#include <gtest/gtest.h>

#include "base/Sha256.h"

namespace zentrova::util {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Sha256, KnownVectors) {
  struct Case {
    std::vector<std::uint8_t> input;
    const char* digest;
  };
  // Padding adds at least 9 bytes, so 56 bytes spill into a second 64-byte block. The million
  // bytes fill 15625 blocks exactly, which puts the padding in a block of its own.
  const std::vector<Case> cases = {
      {Bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),  // 56 bytes: two blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256::Hex(c.input), c.digest) << c.input.size() << " bytes";
  }
}

TEST(Sha256, IncrementalUpdatesGiveTheOneShotDigest) {
  std::vector<std::uint8_t> data(1000);
  // 31 is odd, so the byte values repeat only after 256 positions and neighbouring 64-byte blocks
  // differ; swapping two of them would change the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string whole = Sha256::Hex(data);
  // Sizes on both sides of 32 and 64 meet the block edge at different offsets; 999 leaves a last
  // piece of one byte.
  for (std::size_t step : {1, 31, 32, 63, 64, 65, 999}) {
    Sha256 hash;
    for (std::size_t offset = 0; offset < data.size(); offset += step) {
      hash.Update(data.data() + offset, std::min(step, data.size() - offset));
    }
    EXPECT_EQ(hash.HexDigest(), whole) << "pieces of " << step;
  }
}

}  // namespace
}  // namespace zentrova::util
