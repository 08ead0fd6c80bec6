#pragma once
// The debug-log upload at the window's end: after an update run, with the upload configured
// and not turned off, the first close asks the user whether to send this run's log; the close
// is held, and the answer ends the application: at once for No, after the transfers (run off
// the GUI thread, the wait window up) for Yes. While they run the window refuses to close.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytic/AwsSettings.h"
#include "analytic/DebugLogUpload.h"
#include "core/ILogger.h"
#include "gui/IZovaBackgroundQueue.h"
#include "gui/IZovaView.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {

class ZovaUploadFlow {
 public:
  // What the upload asks of the window, all on the GUI thread.
  struct Window {
    // The run as it stands: exit code, log file, versions, times, brand; the upload adds the
    // settings and the host's identity.
    std::function<analytic::DebugLogRequest()> runRecord;
    std::function<void(util::LogLevel, const std::string&)> log;
    std::function<void()> openWaitWindow;
    std::function<void()> closeWaitWindow;
    std::function<void()> terminate;
  };

  ZovaUploadFlow(IZovaView& view, std::shared_ptr<platform::IDispatcher> mainQueue,
                 std::shared_ptr<IZovaBackgroundQueue> background, Window window);
  ~ZovaUploadFlow();
  ZovaUploadFlow(const ZovaUploadFlow&) = delete;
  ZovaUploadFlow& operator=(const ZovaUploadFlow&) = delete;

  // True while the close has to wait for the question or the upload; asks when it is due:
  // `afterUpdateRun` and settings that offer the upload. `logFile` is named in the question.
  bool holdCloseForDebuglog(bool afterUpdateRun, const std::string& logFile);
  bool isSending() const { return state_ == State::kSending; }

  // Uploads this run's log file, then its analytics record, with the cloud settings as they are
  // now; true only when both were accepted. Blocks for both transfers.
  bool SendDebuglog();
  // This host's platform identifier as printed: the node id and a line feed ("" without one).
  static std::string GetNodeId();

 private:
  // Where the debug-log upload stands in this run.
  enum class State { kNotAsked, kAsking, kDeclined, kSending, kDone };
  using UploadLines = std::vector<std::pair<analytic::UploadLogLevel, std::string>>;

  std::string debuglogQuestionText(const analytic::AwsSettings& settings,
                                   const std::string& logFile) const;
  void onDebuglogAnswer(bool yes);
  void onDebuglogSent(const UploadLines& lines);
  analytic::DebugLogRequest makeDebuglogRequest(analytic::AwsSettings settings);
  analytic::UploadLog uploadLog();

  IZovaView& view_;
  std::shared_ptr<platform::IDispatcher> mainQueue_;
  std::shared_ptr<IZovaBackgroundQueue> background_;
  Window window_;
  State state_ = State::kNotAsked;
  // The settings the question named; the upload goes where the user was told.
  std::optional<analytic::AwsSettings> uploadSettings_;
  std::shared_ptr<ZovaUploadFlow*> alive_;
};

}  // namespace zentrova::fwupdate::gui
