#include "app/UpdateHistory.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/PrivateFiles.h"
#include "platform/UniqueFd.h"

namespace zentrova::fwupdate::app {

namespace {

// Two updaters of two cameras may finish a row at the same moment: one waits for the other.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS updates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " serial TEXT NOT NULL,"
    " task TEXT NOT NULL,"
    " version_before TEXT NOT NULL,"
    " image_version TEXT NOT NULL,"
    " image_sha256 TEXT NOT NULL,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT,"
    " result TEXT NOT NULL,"
    " error_code INTEGER,"
    " note TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS updates_open ON updates(serial) WHERE ended_at IS NULL;";

constexpr const char* kColumns =
    "SELECT id, serial, task, version_before, image_version, image_sha256, started_at,"
    " ifnull(ended_at, ''), result, error_code, note FROM updates";

// Closes a statement on every way out.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void Bind(int index, std::optional<int> value) {
    if (value) {
      sqlite3_bind_int(statement_, index, *value);
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string Reason(sqlite3* db, const std::string& path) {
  return path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// The file is made here, not by SQLite: private from its first byte, and never through a link.
std::string PrepareFile(const std::string& path) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.Valid()) return path + ": " + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return path + ": not a regular file";
  if (info.st_uid != ::geteuid()) return path + ": owned by another user";
  if ((info.st_mode & 077) != 0) return path + ": readable or writable by others";
  return {};
}

}  // namespace

std::unique_ptr<UpdateHistory> UpdateHistory::Open(const std::string& directory,
                                                   std::string& error) {
  error = platform::MakePrivateDirectory(directory);
  if (!error.empty()) return nullptr;
  const std::string path = directory + "/" + kFileName;
  error = PrepareFile(path);
  if (!error.empty()) return nullptr;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = Reason(db, path);
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<UpdateHistory> history(new UpdateHistory(db));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A file that is no SQLite database (or a damaged one) fails here, before any row is trusted.
  std::string why;
  if (!history->Execute(kSchema, why) || !history->Execute("PRAGMA quick_check;", why)) {
    error = path + ": " + why;
    return nullptr;
  }
  return history;
}

UpdateHistory::~UpdateHistory() { sqlite3_close(db_); }

bool UpdateHistory::Execute(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

std::optional<std::int64_t> UpdateHistory::Begin(const HistoryRow& row, std::string& error) {
  Statement insert(db_,
                   "INSERT INTO updates (serial, task, version_before, image_version, "
                   "image_sha256, started_at, result) VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!insert) {
    error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  insert.Bind(1, row.serial);
  insert.Bind(2, row.task);
  insert.Bind(3, row.versionBefore);
  insert.Bind(4, row.imageVersion);
  insert.Bind(5, row.imageSha256);
  insert.Bind(6, row.startedAt);
  insert.Bind(7, std::string(kRunning));
  if (sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  return sqlite3_last_insert_rowid(db_);
}

bool UpdateHistory::MarkStarted(std::int64_t id, const std::string& startedAt, std::string& error) {
  Statement update(db_, "UPDATE updates SET started_at = ? WHERE id = ? AND ended_at IS NULL");
  if (!update) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  update.Bind(1, startedAt);
  update.Bind(2, id);
  if (sqlite3_step(update.get()) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool UpdateHistory::Complete(std::int64_t id, const std::string& endedAt, const std::string& result,
                             std::optional<int> errorCode, const std::string& note,
                             std::string& error) {
  // Only an open row: of two starts that both find a row open, the first one closes it.
  Statement update(db_,
                   "UPDATE updates SET ended_at = ?, result = ?, error_code = ?, note = ? "
                   "WHERE id = ? AND ended_at IS NULL");
  if (!update) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  update.Bind(1, endedAt);
  update.Bind(2, result);
  update.Bind(3, errorCode);
  update.Bind(4, note);
  update.Bind(5, id);
  if (sqlite3_step(update.get()) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::vector<HistoryRow> UpdateHistory::Select(const std::string& sql, const std::string* serial,
                                              std::size_t limit, std::string& error) {
  std::vector<HistoryRow> rows;
  Statement select(db_, sql);
  if (!select) {
    error = sqlite3_errmsg(db_);
    return rows;
  }
  int index = 1;
  if (serial != nullptr) select.Bind(index++, *serial);
  select.Bind(index, static_cast<std::int64_t>(limit));
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
    HistoryRow row;
    row.id = sqlite3_column_int64(select.get(), 0);
    row.serial = select.Text(1);
    row.task = select.Text(2);
    row.versionBefore = select.Text(3);
    row.imageVersion = select.Text(4);
    row.imageSha256 = select.Text(5);
    row.startedAt = select.Text(6);
    row.endedAt = select.Text(7);
    row.result = select.Text(8);
    if (sqlite3_column_type(select.get(), 9) != SQLITE_NULL) {
      row.errorCode = sqlite3_column_int(select.get(), 9);
    }
    row.note = select.Text(10);
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) error = sqlite3_errmsg(db_);
  return rows;
}

std::vector<HistoryRow> UpdateHistory::OpenRows(const std::string& serial, std::string& error) {
  return Select(
      std::string(kColumns) + " WHERE serial = ? AND ended_at IS NULL ORDER BY id LIMIT ?", &serial,
      1000, error);
}

std::vector<HistoryRow> UpdateHistory::List(std::size_t limit, std::string& error) {
  return Select(std::string(kColumns) + " ORDER BY id DESC LIMIT ?", nullptr, limit, error);
}

std::string UpdateHistory::Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace zentrova::fwupdate::app
