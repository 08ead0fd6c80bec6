#include "device/DeviceException.h"

#include <gtest/gtest.h>

namespace zentrova::util {
namespace {

struct WhatCase {
  std::uint32_t code;
  const char* message;
  const char* what;
};

class DeviceExceptionText : public ::testing::TestWithParam<WhatCase> {};

TEST_P(DeviceExceptionText, IsMessageColonAndUpperHexCode) {
  const WhatCase& c = GetParam();
  EXPECT_STREQ(DeviceException(c.code, c.message).what(), c.what);
  EXPECT_STREQ(DeviceException(DeviceError{c.code, c.message}).what(), c.what);
  EXPECT_EQ(DeviceException(c.code, c.message).Code(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceExceptionText,
    ::testing::Values(WhatCase{0xE00002C7, "Failed to read XU control",
                               "Failed to read XU control:  (Error: 0xE00002C7)"},
                      WhatCase{8, "Failed to write XU control",
                               "Failed to write XU control:  (Error: 0x8)"},
                      WhatCase{0, "", " (Error: 0x0)"},
                      WhatCase{0xABCDEF, "", " (Error: 0xABCDEF)"}));

}  // namespace
}  // namespace zentrova::util
