/*
 * Builds the virtual camera setup that the task tests run against: a JSON device list becomes a
 * bus, and an observing host around that bus is put in scope. Each load replaces the bus and the
 * host, so recorded requests, planned failures and the sampler start afresh.
 */
#include "tests/backend/support/CameraTest.h"

namespace zentrova::fwupdate::backend::testing {

nlohmann::json CameraTest::CameraEntry(nlohmann::json overrides) {
  nlohmann::json entry = {{"id", "cam"},
                          {"kind", "camera"},
                          {"productName", "Corso Camera"},
                          {"video", "2.2.100"},
                          {"ble", "3.7"},
                          {"eeprom", {{"version", "1.4"}, {"brand", "zentrova"}}}};
  // Merges top-level keys only: an override of "eeprom" with just a version drops the default
  // brand.
  entry.update(overrides);
  return entry;
}

void CameraTest::LoadBus(const nlohmann::json& devices) {
  std::string error;
  bus = platform::virtualbus::VirtualBus::FromText(
      nlohmann::json{{"timeScale", 0}, {"devices", devices}}.dump(), error);
  ASSERT_TRUE(bus) << error;
  host = std::make_shared<ObservingHost>(bus);
  scopedHost_.reset();
  scopedHost_.emplace(host);
}

void CameraTest::LoadCamera(nlohmann::json overrides) {
  LoadBus(nlohmann::json::array({CameraEntry(std::move(overrides))}));
}

void CameraTest::SampleProgressOf(const IUpdateTask& task) {
  // Holds the task by reference, so it must outlive the requests sampled.
  host->SetSampler([&task] { return task.GetUpdateProgress(); });
}

}  // namespace zentrova::fwupdate::backend::testing
