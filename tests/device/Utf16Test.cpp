#include "device/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova::util {
namespace {

TEST(Utf16Conversion, DecodesWellFormedText) {
  EXPECT_EQ(utf8_to_utf16("Corso"), u"Corso");
  EXPECT_EQ(utf8_to_utf16("Kamera \xC3\xA9\xE2\x82\xAC"), u"Kamera \u00E9\u20AC");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x93\xB7"), u"\U0001F4F7");  // one character, two units
  EXPECT_EQ(utf16_to_utf8(u"\U0001F4F7 \u00E9"), "\xF0\x9F\x93\xB7 \xC3\xA9");
}

class Utf16RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(Utf16RoundTrip, GivesBackTheSameBytes) {
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(GetParam())), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16RoundTrip,
                         ::testing::Values(std::string(""), std::string("SN-0001"),
                                           std::string("Zentrova Corso \xC2\xAE"),
                                           std::string("\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x93\xB7"),
                                           std::string("a\xFF"
                                                       "b"),     // a byte that starts nothing
                                           std::string("\xC3"),  // a sequence cut short at the end
                                           std::string("\xC0\xAF"),          // overlong
                                           std::string("\xED\xA0\x80"),      // an encoded surrogate
                                           std::string("\xF4\x90\x80\x80"),  // past U+10FFFF
                                           std::string("\x80\x80\xE2\x82"),  // stray continuations
                                           std::string("nul\0inside", 10)));

}  // namespace
}  // namespace zentrova::util
