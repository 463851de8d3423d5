/*
 * Keeps text values by text key in one SQLite table, through a single file-scope connection and
 * four statements prepared once by localStorageInit. Every other call first checks that the
 * connection is open and does nothing otherwise, so calls before init or after free are harmless.
 * Each operation binds its key (and value), steps its statement, then resets it and clears its
 * bindings, so the statement is ready for the next call. localStorageFree finalizes the statements
 * before closing the connection. Errors are logged with SQLite's message and are never returned
 * from the write calls.
 */
#include "engine/storage/LocalStorage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine2d {
namespace {

// Keys and values only ever reach SQLite as bound parameters.
constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT)";
constexpr const char* kSelect = "SELECT value FROM data WHERE key=?1";
constexpr const char* kReplace = "REPLACE INTO data (key, value) VALUES (?1, ?2)";
constexpr const char* kRemove = "DELETE FROM data WHERE key=?1";
constexpr const char* kClear = "DELETE FROM data";
// Another process may hold the write lock for a moment: wait for it rather than fail.
constexpr int kBusyTimeoutMs = 10000;

// The one connection and its prepared statements: all null while the store is closed, all set once
// init succeeds, and path is set only then.
struct Store {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* replace = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* clear = nullptr;
  std::string path;
};
Store gStore;

// Adds SQLite's last error message for the connection, or "not open" when there is no connection,
// so it can be called after a failed open.
void logError(const char* what) {
  log("localStorage: %s: %s", what, gStore.db ? sqlite3_errmsg(gStore.db) : "not open");
}

bool prepare(const char* sql, sqlite3_stmt** out) {
  // The persistent flag tells SQLite these statements are kept and reused for the life of the
  // connection.
  if (sqlite3_prepare_v3(gStore.db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK) return true;
  logError(sql);
  return false;
}

bool exec(const char* sql) {
  if (sqlite3_exec(gStore.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  logError(sql);
  return false;
}

bool bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away right after binding.
  // The explicit byte count keeps embedded zero bytes that a C-string bind would cut off.
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs a statement that returns no rows, then resets it for the next use.
void runWrite(sqlite3_stmt* stmt, const char* what) {
  // The reset and the clearing run on failure too, so one failed write never leaves the statement
  // mid-step for the next caller.
  if (sqlite3_step(stmt) != SQLITE_DONE) logError(what);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// Creates the file owner-only when missing; an existing file keeps its mode.
bool createPrivateFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component. Mode 0600 applies only when
  // O_CREAT actually creates the file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log("localStorage: cannot open %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool localStorageInit(const std::string& fullpath) {
  // Re-initializing closes any store already open, so at most one connection exists.
  localStorageFree();
  std::string path = fullpath.empty() ? FileUtils::getInstance()->getWritablePath() + "localStorage.sqlite" : fullpath;
  if (!createPrivateFile(path)) return false;
  // No SQLITE_OPEN_CREATE: the file must already exist, which is why createPrivateFile runs first
  // and sets its mode.
  if (sqlite3_open_v2(path.c_str(), &gStore.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    logError("open");
    localStorageFree();
    return false;
  }
  // Makes a locked database wait up to kBusyTimeoutMs before a call returns SQLITE_BUSY.
  sqlite3_busy_timeout(gStore.db, kBusyTimeoutMs);
  // WAL: readers never block the writer, and a crash mid-write leaves the last commit intact.
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kCreateTable) ||
      !prepare(kSelect, &gStore.select) || !prepare(kReplace, &gStore.replace) ||
      !prepare(kRemove, &gStore.remove) || !prepare(kClear, &gStore.clear)) {
    // Any failed step closes the connection and the statements prepared so far, so the store is
    // either fully set up or closed.
    localStorageFree();
    return false;
  }
  gStore.path = path;
  return true;
}

void localStorageFree() {
  // sqlite3_finalize accepts a null statement, so a partly prepared store frees cleanly.
  // Statements go before the connection they belong to.
  for (sqlite3_stmt** stmt : {&gStore.select, &gStore.replace, &gStore.remove, &gStore.clear}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (gStore.db) sqlite3_close(gStore.db);
  gStore.db = nullptr;
  gStore.path.clear();
}

bool localStorageIsOpen() { return gStore.db != nullptr; }

std::string localStorageFilePath() { return gStore.path; }

void localStorageSetItem(const std::string& key, const std::string& value) {
  if (!gStore.db) return;
  // After a failed bind the statement is reset and its bindings cleared, so a half-bound key or
  // value never reaches the next call.
  if (!bindText(gStore.replace, 1, key) || !bindText(gStore.replace, 2, value)) {
    logError("setItem");
    sqlite3_reset(gStore.replace);
    sqlite3_clear_bindings(gStore.replace);
    return;
  }
  // REPLACE inserts the pair, or overwrites the value when the key (the primary key) is already
  // there.
  runWrite(gStore.replace, "setItem");
}

bool localStorageGetItem(const std::string& key, std::string* outItem) {
  if (!gStore.db) return false;
  bool found = false;
  if (bindText(gStore.select, 1, key)) {
    int rc = sqlite3_step(gStore.select);
    if (rc == SQLITE_ROW) {
      // Read as a blob so the bytes come back whole, zero bytes included. A zero-length value can
      // give a null pointer, which becomes an empty string.
      const auto* text = static_cast<const char*>(sqlite3_column_blob(gStore.select, 0));
      const int size = sqlite3_column_bytes(gStore.select, 0);
      if (outItem) outItem->assign(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
      found = true;
    } else if (rc != SQLITE_DONE) {
      logError("getItem");
    }
  }
  // Runs even when the bind failed or a row was found: a statement that is not reset keeps its
  // read transaction open.
  sqlite3_reset(gStore.select);
  sqlite3_clear_bindings(gStore.select);
  return found;
}

void localStorageRemoveItem(const std::string& key) {
  if (!gStore.db) return;
  if (!bindText(gStore.remove, 1, key)) {
    logError("removeItem");
    sqlite3_reset(gStore.remove);
    // The statement is reset, and nothing is stepped.
    return;
  }
  runWrite(gStore.remove, "removeItem");
}

void localStorageClear() {
  if (!gStore.db) return;
  // The clear statement has no parameters, so it goes straight to runWrite.
  runWrite(gStore.clear, "clear");
}

}  // namespace engine2d
