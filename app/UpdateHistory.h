#pragma once
// The update history of this user: one row per task of every update run, in an SQLite file of
// the user's state directory. A row is written before the first write to the camera and
// completed after the run's check of what the camera shows; a row a killed run left open is
// closed by a later start against the camera's live version.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace zentrova::fwupdate::app {

struct HistoryRow {
  std::int64_t id = 0;
  std::string serial;
  std::string task;
  std::string versionBefore;
  std::string imageVersion;
  std::string imageSha256;
  std::string startedAt;  // UTC, ISO 8601 with milliseconds
  std::string endedAt;    // empty while the row is open
  std::string result;     // kRunning until completed
  std::optional<int> errorCode;
  std::string note;  // what the camera showed afterwards, or why the row was closed
};

class UpdateHistory {
 public:
  static constexpr const char* kFileName = "history.sqlite";
  // Results of a row.
  static constexpr const char* kRunning = "running";
  static constexpr const char* kSucceeded = "succeeded";
  static constexpr const char* kFailed = "failed";
  static constexpr const char* kNotRun = "not_run";
  static constexpr const char* kInterrupted = "interrupted";

  // The store in `directory` (made 0700 when missing), created when it is not there: a private
  // regular file (0600, not a link) of this user. nullptr, with the reason, when it cannot be
  // opened or is not a history store.
  static std::unique_ptr<UpdateHistory> Open(const std::string& directory, std::string& error);
  ~UpdateHistory();
  UpdateHistory(const UpdateHistory&) = delete;
  UpdateHistory& operator=(const UpdateHistory&) = delete;

  // Stores an open row (its id, endedAt and result are ignored); its id, or nullopt with the
  // reason.
  std::optional<std::int64_t> Begin(const HistoryRow& row, std::string& error);
  // The task of the row begins to write now.
  bool MarkStarted(std::int64_t id, const std::string& startedAt, std::string& error);
  bool Complete(std::int64_t id, const std::string& endedAt, const std::string& result,
                std::optional<int> errorCode, const std::string& note, std::string& error);
  // The open rows of a camera, oldest first.
  std::vector<HistoryRow> OpenRows(const std::string& serial, std::string& error);
  // Every row, newest first; at most `limit` of them.
  std::vector<HistoryRow> List(std::size_t limit, std::string& error);

  // Now, as the rows' times are written.
  static std::string Timestamp();

 private:
  explicit UpdateHistory(sqlite3* db) : db_(db) {}
  bool Execute(const char* sql, std::string& error);
  std::vector<HistoryRow> Select(const std::string& sql, const std::string* serial,
                                 std::size_t limit, std::string& error);

  sqlite3* db_;
};

}  // namespace zentrova::fwupdate::app
