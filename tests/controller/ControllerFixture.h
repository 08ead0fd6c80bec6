#pragma once
// A controller on a fake host and a manual clock, with its log lines and the fakes' calls
// collected in one journal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "controller/UpdateController.h"
#include "tests/controller/FakeTask.h"
#include "tests/controller/Journal.h"
#include "tests/core/support/MemoryImageProvider.h"
#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::fwupdate::testing {

class ControllerFixture : public ::testing::Test {
 protected:
  ControllerFixture() { NewController(); }
  ~ControllerFixture() override {
    // A failed check must not leave the worker held forever.
    for (auto& gate : gates_) gate->Open();
    controller.reset();
  }

  // Replaces the controller (the old one and its tasks go first).
  void NewController() {
    for (auto& gate : gates_) gate->Open();
    controller.reset();
    controller = std::make_unique<controller::UpdateController>();
    controller->GetLogger()->AddLogProvider(std::make_shared<JournalLogProvider>(journal));
  }

  std::shared_ptr<Gate> NewGate() {
    gates_.push_back(std::make_shared<Gate>());
    return gates_.back();
  }

  FakeTask* AddTask(const std::string& id, const std::string& name, bool enabled = true) {
    auto task = std::make_unique<FakeTask>(id, name, journal);
    FakeTask* raw = task.get();
    EXPECT_TRUE(controller->RegisterTask(std::move(task))) << id;
    EXPECT_TRUE(controller->SetTaskEnabled(id, enabled)) << id;
    return raw;
  }

  // An empty image named `name` that tells the journal "<name>.destroyed" when it goes.
  std::unique_ptr<IImageProvider> Image(const std::string& name) {
    auto image = std::make_unique<zentrova::testing::MemoryImageProvider>(
        std::vector<unsigned char>{}, name);
    image->SharedState()->onEvent = [journal = journal, name](const std::string& event) {
      if (event == "destroyed") journal->Add(name + ".destroyed");
    };
    return image;
  }

  // Waits (in real time, with a limit against hangs) until the controller reports a result.
  bool WaitForResult(bool& ok) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!controller->GetUpdateResult(ok)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock{clock};
  // A host without devices whose power sources a test chooses.
  std::shared_ptr<platform::testing::FakeUsbHost> host =
      std::make_shared<platform::testing::FakeUsbHost>();
  platform::testing::ScopedHost scopedHost{host};
  std::shared_ptr<Journal> journal = std::make_shared<Journal>(clock);
  std::unique_ptr<controller::UpdateController> controller;

 private:
  std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace zentrova::fwupdate::testing
