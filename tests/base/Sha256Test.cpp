// SHA-256: published test vectors, and any split of the input.
#include <gtest/gtest.h>

#include "base/Sha256.h"

namespace zentrova::util {
namespace {

// The vector is built from the string's two iterators, so the bytes carry no terminating zero;
// "abc" gives three bytes.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Sha256, KnownVectors) {
  struct Case {
    std::vector<std::uint8_t> input;
    const char* digest;
  };
  // Padding adds one marker byte and an 8-byte length. 55 + 9 = 64 fills one block exactly and 119
  // + 9 = 128 fills two, while 63 bytes leave no room for the length and 64 bytes push all the
  // padding into a block of its own.
  const std::vector<Case> cases = {
      {Bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),  // 56 bytes: two blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Where the padding just fits the last block, and where it needs one more.
      {std::vector<std::uint8_t>(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::vector<std::uint8_t>(63, 'a'),
       "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::vector<std::uint8_t>(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::vector<std::uint8_t>(119, 'a'),
       "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::vector<std::uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256::Hex(c.input), c.digest) << c.input.size() << " bytes";
    // The same input goes through Update and Digest, so the raw bytes are checked as well as the
    // text form.
    Sha256 hash;
    hash.Update(c.input.data(), c.input.size());
    const std::array<std::uint8_t, 32> digest = hash.Digest();
    std::string hex;
    for (const std::uint8_t byte : digest) {
      // High half first, in lower case like the table: byte 0xba becomes "ba".
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    EXPECT_EQ(hex, c.digest) << c.input.size() << " bytes as bytes";
  }
}

TEST(Sha256, IncrementalUpdatesGiveTheOneShotDigest) {
  std::vector<std::uint8_t> data(1000);
  // 31 is odd, so the values repeat only after 256 bytes and neighbouring 64-byte blocks differ; a
  // block that is skipped or hashed twice changes the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string whole = Sha256::Hex(data);
  // The steps sit around the 64-byte block. With 63, the second piece completes a block with its
  // first byte and leaves 62 over; with 999, the last piece is a single byte.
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
