/*
 * Collects one console run's results in a single JSON value and prints it as text on standard
 * output. The constructor lays out the top-level keys for the chosen command, so a run that stops
 * early still yields a document of the same outline. The setters then replace those placeholders,
 * and those for sections the command lacks return without a change. Finish derives the result word
 * from the exit status and the error recorded so far, so it comes after the setters and before
 * WriteJsonDocument.
 */
#include "cli/JsonReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "core/ErrorCodes.h"

namespace zentrova::fwupdate::clifrontend {

using nlohmann::json;

namespace {

const char* CommandName(JsonReport::Command command) {
  switch (command) {
    case JsonReport::Command::VersionInfo: return "versioninfo";
    case JsonReport::Command::SilentUpdate: return "silentupdate";
    case JsonReport::Command::History: return "history";
  }
  return "versioninfo";
}

const char* VerdictName(VersionRelation relation) {
  switch (relation) {
    case VersionRelation::Newer: return "newer";
    case VersionRelation::Same: return "same";
    case VersionRelation::Older: return "older";
    // Leaves the switch for the shared return, which also catches a value outside the enumeration.
    case VersionRelation::Undetermined: break;
  }
  return "undetermined";
}

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Unlike TextOrNull, a string that is present but empty stays an empty string here; only an absent
// one becomes null.
json OptionalText(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

// History wins over versionInfo, the same precedence RunConsoleUpdater follows; with neither flag
// set the command is SilentUpdate.
JsonReport::Command JsonReport::CommandOf(bool history, bool versionInfo) {
  if (history) return Command::History;
  return versionInfo ? Command::VersionInfo : Command::SilentUpdate;
}

JsonReport::JsonReport(Command command) : command_(command) {
  document_ = json{{"formatVersion", kFormatVersion},
                   {"command", CommandName(command)},
                   {"program", nullptr},
                   {"result", nullptr},
                   {"exitStatus", nullptr},
                   {"error", nullptr}};
  // Only the sections of this command are created. The setters check the command first because
  // operator[] on a JSON object would add a missing key.
  if (command != Command::History) {
    document_["camera"] = nullptr;
    document_["tasks"] = json::array();
  } else {
    document_["history"] = json::array();
  }
}

void JsonReport::SetProgram(const std::string& shortVersion, const std::string& bundleVersion) {
  document_["program"] = json{{"version", shortVersion}, {"build", bundleVersion}};
}

void JsonReport::SetCamera(const std::optional<app::CameraFacts>& camera) {
  if (command_ == Command::History) return;
  if (!camera) {
    document_["camera"] = nullptr;
    return;
  }
  // Starts as an explicit object so that a camera without versions gives {} and not null.
  json versions = json::object();
  for (const auto& [id, version] : camera->versions) versions[id] = version;
  document_["camera"] = json{{"name", camera->name},
                             {"serial", camera->serial},
                             {"location", TextOrNull(camera->location)},
                             {"versions", versions},
                             {"systemVersion", OptionalText(camera->systemVersion)},
                             {"targetSystemVersion", OptionalText(camera->targetSystemVersion)},
                             {"multipleCameras", camera->multipleCameras}};
}

// Appends one row per call, in listing order. The verdict is empty when the device or the image is
// not valid, since ListTasks compares versions only when both are.
void JsonReport::AddTask(const IUpdateTask& task, const DeviceInfo& device, const ImageInfo& image,
                         std::optional<VersionRelation> verdict, bool enabled) {
  if (command_ == Command::History) return;
  document_["tasks"].push_back(
      json{{"id", task.GetId()},
           {"name", task.GetName()},
           {"deviceVersion", device.valid ? json(device.version) : json(nullptr)},
           {"imageVersion", image.valid ? json(image.version) : json(nullptr)},
           {"verdict", verdict ? json(VerdictName(*verdict)) : json(nullptr)},
           {"enabled", enabled}});
}

// Extends the rows AddTask made, so the listing must come first; an outcome whose id matches no
// row is dropped. A silent update refused before it starts never gets here, and its rows lack
// these keys.
void JsonReport::SetOutcomes(const std::vector<app::TaskOutcome>& outcomes) {
  if (command_ != Command::SilentUpdate) return;
  for (json& task : document_["tasks"]) {
    // Defaults for a task without an outcome; the error code and duration stay null unless the
    // outcome carries them.
    task["result"] = "not_enabled";
    task["errorCode"] = nullptr;
    task["errorText"] = nullptr;
    task["note"] = nullptr;
    task["durationMs"] = nullptr;
    for (const app::TaskOutcome& outcome : outcomes) {
      if (outcome.taskId != task["id"].get<std::string>()) continue;
      task["result"] = outcome.result;
      if (outcome.errorCode) {
        task["errorCode"] = *outcome.errorCode;
        std::string text;
        // The condition runs first and fills text, which is then read only if the code has a
        // description.
        task["errorText"] =
            util::GetErrorCodeDescription(*outcome.errorCode, text) ? json(text) : json(nullptr);
      }
      task["note"] = TextOrNull(outcome.note);
      if (outcome.durationMs) task["durationMs"] = *outcome.durationMs;
    }
  }
}

void JsonReport::SetHistory(const std::vector<app::HistoryRow>& rows) {
  if (command_ != Command::History) return;
  json& history = document_["history"];
  // Replaces the array, so a second call does not append to the first.
  history = json::array();
  for (const app::HistoryRow& row : rows) {
    history.push_back(json{{"id", row.id},
                           {"serial", row.serial},
                           {"task", row.task},
                           {"versionBefore", row.versionBefore},
                           {"imageVersion", row.imageVersion},
                           {"imageSha256", TextOrNull(row.imageSha256)},
                           {"startedAt", row.startedAt},
                           {"endedAt", TextOrNull(row.endedAt)},
                           {"result", row.result},
                           {"errorCode", row.errorCode ? json(*row.errorCode) : json(nullptr)},
                           {"note", TextOrNull(row.note)}});
  }
}

// The first error stays. A stopped update reports kStopped and then kUpdateFailed, and the
// document keeps kStopped.
void JsonReport::SetError(const std::string& code, const std::string& message) {
  if (HasError()) return;
  document_["error"] = json{{"code", code}, {"message", message}};
}

void JsonReport::Finish(int exitStatus) {
  document_["exitStatus"] = exitStatus;
  // Every failing end names its cause; one that set none is a start that did not happen.
  if (exitStatus == 1 && !HasError()) SetError(json_error::kCannotStart, "Unable to start update.");
  // Read after the fallback above so that it sees that code too; as a std::string it is compared
  // by content below.
  const std::string error = HasError() ? document_["error"]["code"].get<std::string>() : "";
  std::string result;
  if (command_ == Command::History) {
    result = exitStatus == 0 ? "listed" : "failed";
  } else if (command_ == Command::VersionInfo) {
    // ReportCameraProblem can record an error while the run still returns 0, so "listed" may stand
    // beside an error.
    result = exitStatus == 0 ? "listed" : "refused";
  } else if (exitStatus == 0) {
    result = "updated";
  } else if (exitStatus == 2) {
    result = "nothing_to_do";
  } else if (error == json_error::kUpdateFailed || error == json_error::kStopped) {
    result = "failed";
  } else {
    // Stopped before the first write: the camera is as it was.
    result = "refused";
  }
  document_["result"] = result;
}

bool WriteJsonDocument(const nlohmann::json& document) {
  // Device strings are outside text: bytes that are no UTF-8 become U+FFFD, never an exception.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // Anything a stream still holds goes first; in JSON mode that is nothing.
  std::cout.flush();
  std::size_t written = 0;
  while (written < text.size()) {
    // A write may take only part of the text: if 4096 of 5000 bytes go out, the next call starts
    // at offset 4096 and asks for 904.
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    // Interrupted by a signal before any byte was taken: the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise the loop could spin without progress. Part of the
    // document may already be out by then.
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zentrova::fwupdate::clifrontend
