#pragma once
// The fixture of the two firmware task tests: they drive the same download channel of the
// AIT_CUSTOM unit.
#include <cstddef>
#include <vector>

#include "core/IUpdateTask.h"
#include "tests/backend/support/CameraTest.h"

namespace zentrova::fwupdate::backend::testing {

class AitTaskTest : public CameraTest {
 protected:
  // Runs the update as the controller's worker does and answers the task's outcome.
  bool Update(IUpdateTask& task) {
    EXPECT_TRUE(task.PerformUpdate());
    bool ok = false;
    EXPECT_TRUE(task.GetUpdateResult(ok));
    EXPECT_EQ(task.GetUpdateProgress(), 100);
    return ok;
  }

  std::vector<ControlRecord> FirmwareWrites() const {
    return host->Xu(uvcrequest::kSetCur, platform::virtualbus::cameraid::kAitCustomUnit, 3);
  }
  std::vector<ControlRecord> Commands() const {
    return host->Xu(uvcrequest::kSetCur, platform::virtualbus::cameraid::kAitCustomUnit, 4);
  }
  // Every status read starts with a GET_LEN, whichever stage of it fails.
  std::vector<ControlRecord> StatusReads() const {
    return host->Xu(uvcrequest::kGetLen, platform::virtualbus::cameraid::kAitCustomUnit, 5);
  }
  // The progress samples of `records` from the `from`th on, each run of equal values once.
  static std::vector<int> DistinctSamples(const std::vector<ControlRecord>& records,
                                          std::size_t from) {
    std::vector<int> samples;
    for (std::size_t i = from; i < records.size(); ++i) {
      if (samples.empty() || samples.back() != records[i].sample)
        samples.push_back(records[i].sample);
    }
    return samples;
  }
};

}  // namespace zentrova::fwupdate::backend::testing
