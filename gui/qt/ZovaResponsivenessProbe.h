#pragma once
// Measures how the window keeps up while an update runs: a fine timer on the GUI thread notes
// the longest gap between two of its ticks (the longest the event loop was busy elsewhere), and
// the CPU time of the process and of the GUI thread while the update page is shown.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>

namespace zentrova::fwupdate::gui {
class ZovaWindowController;
}

namespace zentrova::fwupdate::gui::qt {

class ZovaResponsivenessProbe : public QObject {
  Q_OBJECT

 public:
  // The environment variable that turns the probe on (any value but empty); its report goes to
  // standard error when the probe ends.
  static constexpr const char* kEnvironment = "ZOVA_GUI_PROBE";
  static constexpr std::chrono::milliseconds kPeriod{5};

  explicit ZovaResponsivenessProbe(const ZovaWindowController& window);
  ~ZovaResponsivenessProbe() override;

  static bool Wanted();

  // One line: update time, ticks, the longest gap, process and GUI-thread CPU time.
  std::string Report() const;
  double longestGapMs() const { return longestGap_.count(); }

 private:
  void Tick();

  const ZovaWindowController& window_;
  QTimer timer_;
  bool measuring_ = false;
  int ticks_ = 0;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::duration<double, std::milli> longestGap_{0};
  std::chrono::duration<double> updateTime_{0};
  double processCpuStart_ = 0;
  double threadCpuStart_ = 0;
  double processCpu_ = 0;
  double threadCpu_ = 0;
};

}  // namespace zentrova::fwupdate::gui::qt
