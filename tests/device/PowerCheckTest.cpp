#include "device/PowerCheck.h"

#include <gtest/gtest.h>

#include "base/ErrorCode.h"

#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::util {
namespace {

struct PowerCase {
  const char* name;
  std::vector<platform::PowerSource> sources;
  bool allowed;
};

class PowerRule : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerRule, AllowsOrRefusesWithTheBatteryCode) {
  auto host = std::make_shared<platform::testing::FakeUsbHost>();
  host->SetPowerSources(GetParam().sources);
  platform::testing::ScopedHost scoped(host);
  const Result result = powercheck::CanPerformUpdate();
  EXPECT_EQ(static_cast<bool>(result), GetParam().allowed);
  EXPECT_EQ(result.GetError(),
            GetParam().allowed ? 0u : static_cast<std::uint64_t>(errorcode::kHostBatteryLevel));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PowerRule,
    ::testing::Values(
        PowerCase{"NoSource", {}, true}, PowerCase{"OneSourceLow", {{10, false}}, true},
        PowerCase{"OneSourceEmpty", {{0, false}}, true},
        PowerCase{"FirstAt51", {{51, false}, {100, true}}, true},
        PowerCase{"FirstAt50", {{50, false}, {100, true}}, false},
        PowerCase{"FirstAt50Charging", {{50, true}, {0, false}}, true},
        PowerCase{"FirstLowSecondFull", {{10, false}, {100, false}}, false},
        PowerCase{"ThreeSourcesFirstEmptyCharging", {{0, true}, {0, false}, {0, false}}, true},
        PowerCase{"ThreeSourcesFirstLow", {{20, false}, {90, true}, {90, true}}, false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zentrova::util
