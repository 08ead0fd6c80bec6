#include "gui/ZovaUploadFlow.h"

#include <cstdlib>

#include "analytic/UploadNaming.h"
#include "gui/ZovaWindowText.h"
#include "platform/HostIdentity.h"

namespace zentrova::fwupdate::gui {

namespace {

std::string Text(const std::string& key) { return ZovaWindowText::Localized(key); }

// A localized format: "%1$@" ... "%9$@" stand for the arguments in order. One pass, so an
// argument is never read as a format itself.
std::string Format(const std::string& format, const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 3 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9' &&
        format[i + 2] == '$' && format[i + 3] == '@') {
      const std::size_t index = static_cast<std::size_t>(format[i + 1] - '1');
      if (index < arguments.size()) {
        text += arguments[index];
        i += 3;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

}  // namespace

ZovaUploadFlow::ZovaUploadFlow(IZovaView& view, std::shared_ptr<platform::IDispatcher> mainQueue,
                               std::shared_ptr<IZovaBackgroundQueue> background, Window window)
    : view_(view),
      mainQueue_(std::move(mainQueue)),
      background_(std::move(background)),
      window_(std::move(window)),
      alive_(std::make_shared<ZovaUploadFlow*>(this)) {}

ZovaUploadFlow::~ZovaUploadFlow() { alive_.reset(); }

std::string ZovaUploadFlow::GetNodeId() {
  const std::string id = platform::HostIdentity::NodeId();
  return id.empty() ? id : id + "\n";
}

analytic::UploadLog ZovaUploadFlow::uploadLog() {
  return [this](analytic::UploadLogLevel level, const std::string& message) {
    window_.log(static_cast<util::LogLevel>(level), message);
  };
}

bool ZovaUploadFlow::holdCloseForDebuglog(bool afterUpdateRun, const std::string& logFile) {
  switch (state_) {
    case State::kAsking:
    case State::kSending: return true;
    case State::kDeclined:
    case State::kDone: return false;
    case State::kNotAsked: break;
  }
  if (!afterUpdateRun) return false;
  analytic::AwsSettings settings = analytic::AwsSettings::Load(uploadLog());
  if (!settings.OffersUpload()) return false;
  state_ = State::kAsking;
  const std::string text = debuglogQuestionText(settings, logFile);
  uploadSettings_ = std::move(settings);
  view_.AskYesNo(Text("UploadQuestionTitle"), text,
                 [weak = std::weak_ptr<ZovaUploadFlow*>(alive_)](bool yes) {
                   if (const std::shared_ptr<ZovaUploadFlow*> alive = weak.lock()) {
                     (*alive)->onDebuglogAnswer(yes);
                   }
                 });
  // A blocking box has answered already, and the application may be on its way out.
  return true;
}

std::string ZovaUploadFlow::debuglogQuestionText(const analytic::AwsSettings& settings,
                                                 const std::string& logFile) const {
  const analytic::UploadDestinations destinations = analytic::ChooseDestinations(
      settings.releaseBucket, analytic::IsDevelopmentHost(HomeDirectory()));
  return Format(Text("UploadQuestionMessage"),
                {logFile, destinations.bucket, destinations.stream, settings.region,
                 analytic::AwsSettings::DefaultFilePath()});
}

void ZovaUploadFlow::onDebuglogAnswer(bool yes) {
  if (state_ != State::kAsking) return;
  if (!yes || !uploadSettings_) {
    state_ = State::kDeclined;
    uploadSettings_.reset();
    window_.terminate();
    return;
  }
  state_ = State::kSending;
  analytic::DebugLogRequest request = makeDebuglogRequest(std::move(*uploadSettings_));
  uploadSettings_.reset();
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField, Text("UploadSending"));
  window_.openWaitWindow();
  // The work owns its inputs: nothing of the window is touched off the GUI thread, and the log
  // lines reach the driver's log back on it.
  background_->Run([request = std::move(request), mainQueue = mainQueue_,
                    weak = std::weak_ptr<ZovaUploadFlow*>(alive_)]() mutable {
    auto lines = std::make_shared<UploadLines>();
    analytic::SendDebuglog(request,
                           [lines](analytic::UploadLogLevel level, const std::string& message) {
                             lines->emplace_back(level, message);
                           });
    mainQueue->Post([weak, lines] {
      if (const std::shared_ptr<ZovaUploadFlow*> alive = weak.lock()) {
        (*alive)->onDebuglogSent(*lines);
      }
    });
  });
}

void ZovaUploadFlow::onDebuglogSent(const UploadLines& lines) {
  for (const auto& [level, message] : lines) {
    window_.log(static_cast<util::LogLevel>(level), message);
  }
  state_ = State::kDone;
  window_.closeWaitWindow();
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField, Text("QueryingDevice"));
  window_.terminate();
}

bool ZovaUploadFlow::SendDebuglog() {
  analytic::DebugLogRequest request = makeDebuglogRequest(analytic::AwsSettings::Load(uploadLog()));
  return analytic::SendDebuglog(request, uploadLog());
}

analytic::DebugLogRequest ZovaUploadFlow::makeDebuglogRequest(analytic::AwsSettings settings) {
  analytic::DebugLogRequest request = window_.runRecord();
  request.settings = std::move(settings);
  request.nodeId = GetNodeId();
  request.hostVersion = platform::HostIdentity::HostVersion();
  request.homeDirectory = HomeDirectory();
  return request;
}

}  // namespace zentrova::fwupdate::gui
