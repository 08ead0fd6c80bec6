#include "cli/ConsoleMode.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "app/InterruptGuard.h"
#include "app/UpdateHistory.h"
#include "app/UsbHostChoice.h"
#include "cli/JsonReport.h"
#include "cli/SyncOstream.h"
#include "platform/PrivateFiles.h"

namespace zentrova::fwupdate::clifrontend {

bool PrepareUsbHost() {
  std::string error;
  if (app::PrepareUsbHost(error)) return true;
  std::cerr << "zova-fwupdate: " << error << std::endl;
  return false;
}

namespace {

constexpr std::size_t kHistoryRows = 1000;

int RunOnHost(const ConsoleRequest& request, ControllerFactory createController,
              app::InterruptGuard& interrupts, JsonReport* report) {
  ConsoleUpdater updater(request.logFilePath, request.shortVersion, request.bundleVersion,
                         request.force, std::move(createController));
  if (report != nullptr) updater.UseJson(report, request.verbose);
  updater.UseRunGuards(&interrupts);
  if (!updater.Initialize()) {
    updater.Log("Error while intializing update controller");
    return 1;
  }
  updater.InitializeTasks();
  if (request.versionInfo) {
    updater.ReportCameraProblem();
    return 0;
  }
  const int status = updater.PerformUpdate();
  if (status == 1) {
    updater.Log("Error occured during update.");
    return 1;
  }
  return status;
}

std::string HistoryLine(const app::HistoryRow& row) {
  std::string line = row.startedAt + "  " + row.serial + "  " + row.task + "  " +
                     (row.versionBefore.empty() ? "?" : row.versionBefore) + " -> " +
                     (row.imageVersion.empty() ? "?" : row.imageVersion) + "  ";
  // A closed row's note may begin with its result already ("interrupted: ...").
  if (row.note.rfind(row.result, 0) == 0) return line + row.note;
  line += row.result;
  if (row.errorCode) line += " (error " + std::to_string(*row.errorCode) + ")";
  if (!row.note.empty()) line += ": " + row.note;
  return line;
}

// Reads the history without making it: a user who never updated has an empty one.
int ListHistory(JsonReport* report, sync_basic_ostream<char>* human) {
  const std::string directory = platform::UserStateDirectory();
  std::error_code ec;
  std::vector<app::HistoryRow> rows;
  if (std::filesystem::symlink_status(directory + "/" + app::UpdateHistory::kFileName, ec).type() !=
      std::filesystem::file_type::not_found) {
    std::string error;
    std::unique_ptr<app::UpdateHistory> history = app::UpdateHistory::Open(directory, error);
    if (history) rows = history->List(kHistoryRows, error);
    if (!error.empty()) {
      if (human != nullptr)
        *human << ""
               << "ERROR: The update history cannot be read: " + error + "\n"
               << std::flush;
      if (report != nullptr) {
        report->SetError(json_error::kHistoryUnavailable,
                         "The update history cannot be read: " + error);
      }
      return 1;
    }
  }
  if (report != nullptr) report->SetHistory(rows);
  if (human != nullptr) {
    if (rows.empty())
      *human << ""
             << "No update has been recorded.\n"
             << std::flush;
    for (const app::HistoryRow& row : rows) *human << "" << HistoryLine(row) + "\n" << std::flush;
  }
  return 0;
}

}  // namespace

int RunConsoleUpdater(const ConsoleRequest& request, ControllerFactory createController) {
  // A reader of our output that goes away must not end a firmware write: writes fail instead.
  app::InterruptGuard::IgnoreBrokenPipes();
  std::optional<JsonReport> report;
  if (request.json) {
    report.emplace(JsonReport::CommandOf(request.history, request.versionInfo));
    report->SetProgram(request.shortVersion, request.bundleVersion);
  }
  sync_basic_ostream<char>* human = !request.json ? &scout : (request.verbose ? &scerr : nullptr);
  const auto finish = [&report](int status) {
    if (report) {
      report->Finish(status);
      WriteJsonDocument(report->Document());
    }
    return status;
  };
  if (request.history) return finish(ListHistory(report ? &*report : nullptr, human));

  // First, before any thread of the run exists: they all inherit its blocked signals.
  app::InterruptGuard interrupts;
  std::string error;
  if (!app::PrepareUsbHost(error)) {
    if (!request.json || request.verbose) std::cerr << "zova-fwupdate: " << error << std::endl;
    if (report) report->SetError(json_error::kUsbHostUnavailable, error);
    return finish(1);
  }
  // The updater and its controller are gone when this returns; the host goes right after them.
  int status =
      RunOnHost(request, std::move(createController), interrupts, report ? &*report : nullptr);
  // A replay that did not go as recorded fails the run, whatever the run made of it.
  if (!app::ReleaseUsbHost() && status != 1) {
    status = 1;
    if (report) {
      report->SetError(json_error::kReplayMismatch,
                       "The run did not go as the replayed recording did.");
    }
  }
  // A stop signal now waits until the whole document is out: the reader gets all of it.
  interrupts.BeginWrite();
  finish(status);
  interrupts.EndWrite();
  return status;
}

}  // namespace zentrova::fwupdate::clifrontend
