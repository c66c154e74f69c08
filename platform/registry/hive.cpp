/*
 * Keeps trees of keys and typed values in SQLite files, one per hive, and answers with Win32 error
 * numbers. Hive::Get hands out a cached connection for a path; a typical operation then locks the
 * hive, calls Prepare to learn whether the tables exist, opens a transaction with Begin, checks
 * its key with CheckAlive and ends in Commit or Rollback. Between BeginTransaction and
 * EndTransaction, the hives a thread reaches keep one SQLite transaction open and each call is a
 * savepoint in it. When several hives changed, one coordinator's commit decides, and the others
 * carry undo rows that SettlePending can use at a later open.
 */
#include "hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

namespace regstore {

namespace {

constexpr int kApplicationId = 0x43565247;
// Serves both as SQLite's own wait for a lock and as the limit of the retry loop in UseWal.
constexpr int kBusyTimeoutMs = 30000;

// Win32 numbers this layer answers.
enum : uint32_t {
  kOk = 0,
  kNotFound = 2,
  kAccessDenied = 5,
  kNotEnoughMemory = 14,
  kDiskFull = 112,
  kBusy = 170,
  // SubkeyAt and ValueAt answer this once the index is past the last row, which ends an
  // enumeration.
  kNoMoreItems = 259,
  kBadDb = 1009,
  kCantOpen = 1011,
  kCantRead = 1012,
  kCantWrite = 1013,
  // The id names no row any more. In a hive without tables this holds for every id but the root's.
  kKeyDeleted = 1018,
};

// Owns one prepared statement and finalizes it at the end of its scope, which also ends any read
// it still has open. After a failed prepare stmt_ is null, and Step then returns SQLITE_MISUSE, so
// a caller that doesn't ask Prepared still gets an error.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int Prepared() const { return rc_; }
  // Parameters count from 1, while the columns read by Int, Text and Blob count from 0.
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // The length is passed along, so the view needs no closing zero, and SQLITE_TRANSIENT makes
  // SQLite copy the bytes, so the view may end before Step.
  Statement& Bind(int i, std::string_view v) {
    // A null pointer would bind NULL; the empty name is a name.
    sqlite3_bind_text(stmt_, i, v.data() != nullptr ? v.data() : "", static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const void* data, uint32_t size) {
    // A null pointer would store NULL; an empty value is an empty blob.
    static const char kEmpty = 0;
    // The data column is NOT NULL, so a bound NULL would make Set fail for an empty value.
    sqlite3_bind_blob(stmt_, i, size != 0 ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  // The pointer is fetched before the byte count because fetching text may convert the value and
  // change its length. The bytes are copied out, since the pointer is good only until the next
  // Step or the finalize.
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, col))
                        : std::string();
  }
  // SQLite gives a null pointer for a blob of length zero, so an empty value comes back as an
  // empty string.
  std::string Blob(int col) {
    const void* b = sqlite3_column_blob(stmt_, col);
    return b != nullptr ? std::string(static_cast<const char*>(b), sqlite3_column_bytes(stmt_, col)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Runs one statement that returns at most one integer row; *out keeps its
// value when there is no row.
int QueryInt(sqlite3* db, const char* sql, int64_t* out) {
  Statement s(db, sql);
  if (s.Prepared() != SQLITE_OK) return s.Prepared();
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    if (out != nullptr) *out = s.Int(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Switching a new file to WAL needs it to itself for a moment, and SQLite
// answers busy at once instead of waiting while another process has it open
// (both may be setting up the same new hive): retry for the busy time-out.
int UseWal(sqlite3* db) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (int attempt = 0;; ++attempt) {
    Statement s(db, "PRAGMA journal_mode=WAL");
    int rc = s.Prepared() != SQLITE_OK ? s.Prepared() : s.Step();
    if (rc == SQLITE_ROW) {
      if (s.Text(0) == "wal") return SQLITE_OK;
      rc = SQLITE_BUSY;  // the mode did not change: somebody held it
    }
    // The low byte is the primary code; extended codes add to it in the higher bits.
    // SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xFF = 5, which is SQLITE_BUSY.
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return rc;
    // The pause grows from 1 ms by 1 ms an attempt and stays at 20 ms from the twentieth on.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 20)));
  }
}

// The caller supplies the number for the remaining errors, because only it knows whether it was
// opening or writing.
uint32_t FromErrno(int err, uint32_t otherwise) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOSPC:
      return kDiskFull;
    default:
      return otherwise;
  }
}

// Makes each folder above the last component, never that component itself: "/a/b/c" gives "/a",
// then "/a/b". The search starts at 1 to pass over the leading slash. A folder that exists already
// keeps its mode and group.
uint32_t MakeDirectories(const std::string& path, mode_t mode, gid_t group) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), mode) == 0) {
      // mkdir's mode went through the umask.
      chmod(dir.c_str(), mode);
      if (group != static_cast<gid_t>(-1)) {
        // If the group can't be set, the setgid bit has to go too, or new entries would inherit
        // the wrong group: 02775 becomes 0775.
        if (chown(dir.c_str(), static_cast<uid_t>(-1), group) != 0) chmod(dir.c_str(), mode & ~S_ISGID);
      }
    } else if (errno != EEXIST) {
      return FromErrno(errno, kCantWrite);
    }
  }
  return kOk;
}

// Guards the map. Get holds it from the lookup through the open, so two threads asking for the
// same new path end up with one connection.
std::mutex g_cacheMutex;
std::map<std::string, std::shared_ptr<Hive>>& Cache() {
  static auto* cache = [] {
    // Closing the connections at exit folds the write-ahead log back into
    // the hive file, which an administrator may then copy alone.
    atexit([] {
      std::lock_guard<std::mutex> lock(g_cacheMutex);
      // A hive that someone else still holds a shared_ptr to stays open until that pointer goes as
      // well.
      Cache().clear();
    });
    // The map object is never deleted, so the exit handler finds it whatever the order in which
    // statics are destroyed.
    return new std::map<std::string, std::shared_ptr<Hive>>;
  }();
  return *cache;
}

// The hives the calling thread's transaction has reached, in that order.
struct ThreadTransaction {
  // These references keep an enlisted hive open even if Get drops it from the cache before the
  // transaction ends.
  std::vector<std::shared_ptr<Hive>> hives;
};
// Non-null from BeginTransaction until EndTransaction on this thread. Begin looks at it to choose
// between a transaction of its own and a savepoint.
thread_local ThreadTransaction* t_transaction = nullptr;

// Called with 1 when the participants have committed but the coordinator has not, and with 2 right
// after the coordinator's commit, before the bookkeeping rows are deleted.
void (*g_commitStageHook)(int stage) = nullptr;

// Runs statements that take the transaction id as ?1 (and text as ?2).
int RunWithId(sqlite3* db, const char* const* sql, size_t count, const std::string& tx,
              const std::string& second = std::string()) {
  // Each statement is prepared only when its turn comes, because later ones may name tables that
  // earlier ones create. The first failure stops the list, and the caller has to roll back what
  // ran before it.
  for (size_t i = 0; i < count; ++i) {
    Statement s(db, sql[i]);
    if (s.Prepared() != SQLITE_OK) return s.Prepared();
    // For a statement without parameters, such as CREATE TABLE, the bind is refused with
    // SQLITE_RANGE and the step still runs normally.
    s.Bind(1, tx);
    if (!second.empty()) s.Bind(2, second);
    const int rc = s.Step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return rc;
  }
  return SQLITE_OK;
}

// A participant's undo rows and pending row of one transaction go.
int DropUndo(sqlite3* db, const std::string& tx) {
  static const char* const kSql[] = {
      "DELETE FROM undo_vals WHERE tx=?1",
      "DELETE FROM undo_keys WHERE tx=?1",
      "DELETE FROM pending WHERE tx=?1",
  };
  // The callers hold a write transaction around this, so the three deletes take effect together or
  // not at all.
  return RunWithId(db, kSql, std::size(kSql), tx);
}

// Puts back what a participant held before the transaction: the values it
// changed, made or removed, then the keys (never the root); values left
// without their key go too. Then the undo rows go.
int ApplyUndo(sqlite3* db, const std::string& tx) {
  // In the undo rows had=1 marks what existed before, with its old contents, and had=0 what the
  // transaction made. All listed rows are deleted before the old ones return. Say key 5 named "x"
  // was deleted and key 9 made under the same name: 9 goes first, so putting 5 back doesn't meet
  // UNIQUE(parent, name).
  static const char* const kSql[] = {
      "DELETE FROM vals WHERE EXISTS (SELECT 1 FROM undo_vals u WHERE u.tx=?1 AND u.key=vals.key"
      " AND u.name=vals.name COLLATE NOCASE)",
      "DELETE FROM keys WHERE id<>1 AND id IN (SELECT id FROM undo_keys WHERE tx=?1)",
      "INSERT OR REPLACE INTO keys(id, parent, name) SELECT id, parent, name FROM undo_keys WHERE tx=?1 AND had=1",
      "INSERT OR REPLACE INTO vals(key, name, type, data)"
      " SELECT key, name, type, data FROM undo_vals WHERE tx=?1 AND had=1",
      "DELETE FROM vals WHERE NOT EXISTS (SELECT 1 FROM keys WHERE keys.id=vals.key)",
  };
  const int rc = RunWithId(db, kSql, std::size(kSql), tx);
  return rc != SQLITE_OK ? rc : DropUndo(db, tx);
}

// The id ties together the rows of one transaction that lie in different files, and being random
// it needs no counter shared between processes. Four numbers of eight hex digits and the closing
// zero fill the 33 characters.
std::string NewTransactionId() {
  std::random_device random;
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
  return text;
}

}  // namespace

// Takes over db, which the destructor closes. Open passes 0 for dev and ino, and Get fills in the
// real ones.
Hive::Hive(std::string path, sqlite3* db, bool writable, dev_t dev, ino_t ino)
    : path_(std::move(path)), db_(db), writable_(writable), dev_(dev), ino_(ino) {}

Hive::~Hive() { sqlite3_close_v2(db_); }

// Reuses the cached connection only while path still leads to the same device and inode; a file
// put in its place is opened afresh. With create false a missing file is no error: the answer is
// kOk with a null hive, so callers must test the pointer.
uint32_t Hive::Get(const std::string& path, bool create, mode_t mode, gid_t group, std::shared_ptr<Hive>& hive) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto& cache = Cache();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return FromErrno(errno, kCantOpen);
    // The old connection would go on working on a file that no longer has this name.
    cache.erase(path);
    hive.reset();
    if (!create) return kOk;
    // The user's folder is private; the machine's is shared with its group.
    bool shared = (mode & 0070) != 0;
    // Mode 0660 with a group gives 02775, whose setgid bit passes the group on to new files; 0644
    // without a group gives 0755; 0600 gives 0700.
    mode_t dirMode = shared ? (group != static_cast<gid_t>(-1) ? 02775 : 0755) : 0700;
    uint32_t err = MakeDirectories(path, dirMode, group);
    if (err != kOk) return err;
    // O_EXCL lets just one process make the file; the loser gets EEXIST and goes on with the
    // winner's file. It stays empty here, which SQLite reads as an empty database, and Prepare
    // adds the tables at the first write.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return FromErrno(errno, kCantWrite);
    if (fd >= 0) {
      fchmod(fd, mode);  // past the umask
      if (group != static_cast<gid_t>(-1)) {
        if (fchown(fd, static_cast<uid_t>(-1), group) != 0) {
          // Not ours to give away: the file keeps the creator's group.
        }
      }
      close(fd);
    }
    if (stat(path.c_str(), &st) != 0) return FromErrno(errno, kCantOpen);
  }
  if (!S_ISREG(st.st_mode)) return kCantOpen;
  auto it = cache.find(path);
  if (it != cache.end() && it->second->dev_ == st.st_dev && it->second->ino_ == st.st_ino) {
    hive = it->second;
    return kOk;
  }
  std::shared_ptr<Hive> opened;
  uint32_t err = Open(path, opened);
  if (err != kOk) return err;
  opened->dev_ = st.st_dev;
  opened->ino_ = st.st_ino;
  // True if group or others have any access: 0640 & 0077 is 0040, so shared, while 0600 gives 0.
  // EndTwoHiveTransaction uses it to choose the coordinator.
  opened->shared_ = (mode & 0077) != 0;
  cache[path] = opened;
  hive = opened;
  return kOk;
}

// Falls back to a read-only connection if the file can be read but not written. A hive without
// tables still opens, with hasSchema_ left for Prepare to set.
uint32_t Hive::Open(const std::string& path, std::shared_ptr<Hive>& hive) {
  bool writable = access(path.c_str(), R_OK | W_OK) == 0;
  if (!writable && access(path.c_str(), R_OK) != 0) return FromErrno(errno, kCantOpen);
  // NOMUTEX turns off SQLite's own locking of the connection, so threads must take mutex_ before
  // using db_.
  int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails, and it has to be closed too.
    sqlite3_close_v2(db);
    return rc == SQLITE_NOMEM ? kNotEnoughMemory : kCantOpen;
  }
  // From here h owns db, so each early return below closes it.
  std::shared_ptr<Hive> h(new Hive(path, db, writable, 0, 0));
  // Result codes now carry detail above the low byte, which is why Fail and UseWal mask with 0xFF.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  // Only our own hives are used; anything else is left exactly as it is.
  // One read transaction, so that a schema another process is making is seen
  // whole or not at all.
  int64_t appId = 0, tables = 0, ours = 0;
  rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA application_id", &appId);
  if (rc == SQLITE_OK) rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", &tables);
  if (rc == SQLITE_OK)
    rc = QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')", &ours);
  // Nothing was written; this only ends the read transaction, also when one of the queries failed.
  h->Rollback();
  if (rc != SQLITE_OK) return h->Fail(rc, false);
  if (appId == kApplicationId) {
    if (ours != 2) return kBadDb;
    h->hasSchema_ = true;
  } else if (appId != 0 || tables != 0) {
    // Either another application id, or no id but tables already there. A new, empty file has 0
    // for both and passes.
    return kBadDb;
  }
  if (writable) {
    rc = UseWal(db);
    // In WAL mode FULL syncs the log at every commit, so a participant's undo rows are on disk
    // before the coordinator commits. The setting belongs to the connection and has to be made at
    // each open.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return h->Fail(rc, true);
    // Not while this thread holds hives of its own transaction: it would
    // wait for itself.
    if (h->hasSchema_ && t_transaction == nullptr) h->SettlePending();
  }
  hive = h;
  return kOk;
}

// Ends the two-hive transactions that were cut short after this hive, as a participant, had
// committed. When a step fails, the pending row stays and a later open tries again.
void Hive::SettlePending() {
  std::vector<std::pair<std::string, std::string>> pending;
  {
    // The rows are collected and the statement is closed first, because the loop below deletes
    // from this same table.
    Statement s(db_, "SELECT tx, coordinator FROM pending");
    if (s.Prepared() != SQLITE_OK) return;  // no such table: nothing ever was
    while (s.Step() == SQLITE_ROW) pending.emplace_back(s.Text(0), s.Text(1));
  }
  for (const auto& [tx, path] : pending) {
    // The coordinator's write lock: once it is ours, the transaction is
    // over, and its decision row says how.
    sqlite3* coordinator = nullptr;
    // Without SQLITE_OPEN_CREATE a coordinator that is gone is not made anew; its pending row is
    // left alone.
    if (sqlite3_open_v2(path.c_str(), &coordinator, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(coordinator);
      continue;
    }
    sqlite3_busy_timeout(coordinator, kBusyTimeoutMs);
    if (sqlite3_exec(coordinator, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      bool decided = false;
      {
        Statement s(coordinator, "SELECT 1 FROM decided WHERE tx=?");
        // If the table is missing, no decision was committed in that hive, and the transaction
        // counts as not decided.
        if (s.Prepared() == SQLITE_OK) decided = s.Bind(1, tx).Step() == SQLITE_ROW;
      }
      // Whoever holds this hive now may be waiting for the coordinator: not
      // waited for, tried again at a later open.
      sqlite3_busy_timeout(db_, 0);
      if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        // With a decision the changes stay and just their undo rows go; without one the old
        // contents are put back.
        int rc = decided ? DropUndo(db_, tx) : ApplyUndo(db_, tx);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        } else if (decided) {
          static const char* const kForget[] = {"DELETE FROM decided WHERE tx=?1"};
          RunWithId(coordinator, kForget, 1, tx);
        }
      }
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      if (sqlite3_exec(coordinator, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(coordinator, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(coordinator);
  }
}

// Only the default case looks at writing. SQLITE_IOERR_READ, 266, has the low byte 10, matches no
// case and becomes kCantRead or kCantWrite.
uint32_t Hive::Fail(int rc, bool writing) {
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
      return kBadDb;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusy;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_NOMEM:
      return kNotEnoughMemory;
    case SQLITE_CANTOPEN:
      return kCantOpen;
    default:
      return writing ? kCantWrite : kCantRead;
  }
}

// Outside a thread transaction this opens one of the kind asked for. Inside one, the hive joins at
// its first call and stays joined, and each call gets a savepoint. There immediate does not choose
// the lock: even a read takes the write lock of a writable hive. Each success must be matched by
// one Commit or Rollback.
uint32_t Hive::Begin(bool immediate) {
  if (t_transaction != nullptr) {
    if (!enlisted_) {
      // Writable hives take the write lock at once: a read snapshot that
      // has to be upgraded later fails when another writer came in between.
      int rc = sqlite3_exec(db_, writable_ ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) return Fail(rc, writable_);
      if (writable_) {
        const uint32_t err = TakeSnapshot();
        if (err != kOk) {
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          return err;
        }
      }
      // Read after TakeSnapshot, whose inserts into the temp tables count as changes too; taken
      // earlier, it would make each joined hive look changed.
      changesAtJoin_ = sqlite3_total_changes64(db_);
      // The calling method has its own hold on this recursive mutex and drops it on return. This
      // second hold keeps other threads off the connection between the calls of the transaction.
      mutex_.lock();  // released by Finish
      enlisted_ = true;
      // Finish goes back to this if tables made within the transaction are rolled back.
      schemaBefore_ = hasSchema_;
      t_transaction->hives.push_back(shared_from_this());
    }
    // A failed call can thus be undone alone, leaving the transaction's earlier calls in place.
    int rc = sqlite3_exec(db_, "SAVEPOINT call", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(rc, immediate);
    savepoint_ = true;
    return kOk;
  }
  int rc = sqlite3_exec(db_, immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? kOk : Fail(rc, immediate);
}

// With a savepoint open, the release only merges the call into the thread's transaction; nothing
// is lasting until Finish commits.
uint32_t Hive::Commit(bool wrote) {
  if (savepoint_) {
    savepoint_ = false;
    int rc = sqlite3_exec(db_, "RELEASE call", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return kOk;
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so it takes the RELEASE
    // to remove it.
    sqlite3_exec(db_, "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
    return Fail(rc, wrote);
  }
  int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return kOk;
  // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would then fail.
  Rollback();
  return Fail(rc, wrote);
}

// Also ends plain reads, which have nothing to undo. What it ends depends on the state: the
// savepoint of the current call, nothing in a joined hive without one, or else the hive's own
// transaction.
void Hive::Rollback() {
  if (savepoint_) {
    savepoint_ = false;
    sqlite3_exec(db_, "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
    return;
  }
  if (enlisted_) return;  // the thread's transaction ends it
  // After some errors, such as a full disk, SQLite may have rolled back by itself, and a second
  // ROLLBACK would be an error.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Ends the hive's part in the thread transaction and gives back the lock taken in Begin. It must
// therefore run once for each joined hive, on the thread that joined it, whether committing or
// not.
uint32_t Hive::Finish(bool commit) {
  uint32_t err = kOk;
  if (commit) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) err = Fail(rc, true);
  }
  if (!commit || err != kOk) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // A schema made inside the transaction went with it.
    hasSchema_ = schemaBefore_;
  }
  savepoint_ = false;
  enlisted_ = false;
  mutex_.unlock();
  return err;
}

bool Hive::InTransaction() { return t_transaction != nullptr; }

// No hive is touched yet; each joins at its first Begin. Calls don't nest: a second one changes
// nothing, and a single EndTransaction ends it all.
void Hive::BeginTransaction() {
  if (t_transaction == nullptr) t_transaction = new ThreadTransaction;
}

void Hive::SetCommitStageHook(void (*hook)(int stage)) { g_commitStageHook = hook; }

// Copies the whole hive into temp tables private to this connection, so joining costs more the
// larger the hive is. WriteUndo later compares them with what the hive holds by then.
uint32_t Hive::TakeSnapshot() {
  // What the hive holds as it joins, inside the transaction's write lock:
  // a file without tables yet holds nothing.
  int64_t tables = 0;
  int rc = QueryInt(db_, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')", &tables);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_,
                      "CREATE TEMP TABLE IF NOT EXISTS before_keys(id INTEGER PRIMARY KEY, parent INTEGER,"
                      " name TEXT COLLATE BINARY);"
                      "CREATE TEMP TABLE IF NOT EXISTS before_vals(key INTEGER, name TEXT COLLATE NOCASE,"
                      " type INTEGER, data BLOB, PRIMARY KEY(key, name));"
                      "DELETE FROM temp.before_keys; DELETE FROM temp.before_vals;",
                      nullptr, nullptr, nullptr);
  // The main tables can be named only if they exist; otherwise the emptied snapshot is already
  // right.
  if (rc == SQLITE_OK && tables == 2)
    rc = sqlite3_exec(db_,
                      "INSERT INTO temp.before_keys SELECT id, parent, name FROM main.keys;"
                      "INSERT INTO temp.before_vals SELECT key, name, type, data FROM main.vals;",
                      nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? kOk : Fail(rc, true);
}

// Counts touched rows, not differences: setting a value to what it already holds makes this true,
// though WriteUndo then finds nothing to record for it.
bool Hive::Changed() const { return sqlite3_total_changes64(db_) != changesAtJoin_; }

// Compares the snapshot with the present tables and stores just the differences, inside the
// transaction still open, so changes and undo rows commit together. If key 7 was made, it gets a
// row with had=0 and no contents; a value changed from 1 to 2 gets one with had=1 and the old 1.
// The BINARY comparisons make a name that changed only in case count as changed.
uint32_t Hive::WriteUndo(const std::string& tx, const std::string& coordinator) {
  static const char* const kSql[] = {
      "CREATE TABLE IF NOT EXISTS pending(tx TEXT PRIMARY KEY, coordinator TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS undo_keys(tx TEXT NOT NULL, id INTEGER NOT NULL, parent INTEGER, name TEXT,"
      " had INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS undo_vals(tx TEXT NOT NULL, key INTEGER NOT NULL, name TEXT NOT NULL,"
      " type INTEGER, data BLOB, had INTEGER NOT NULL)",
      // Keys changed or gone, and keys made.
      "INSERT INTO undo_keys SELECT ?1, id, parent, name, 1 FROM temp.before_keys b WHERE NOT EXISTS"
      " (SELECT 1 FROM main.keys k WHERE k.id=b.id AND k.parent=b.parent AND k.name=b.name COLLATE BINARY)",
      "INSERT INTO undo_keys SELECT ?1, id, NULL, NULL, 0 FROM main.keys k WHERE NOT EXISTS"
      " (SELECT 1 FROM temp.before_keys b WHERE b.id=k.id)",
      // Values changed or gone, and values made.
      "INSERT INTO undo_vals SELECT ?1, key, name, type, data, 1 FROM temp.before_vals b WHERE NOT EXISTS"
      " (SELECT 1 FROM main.vals v WHERE v.key=b.key AND v.name=b.name AND v.name=b.name COLLATE BINARY"
      " AND v.type=b.type AND v.data=b.data)",
      "INSERT INTO undo_vals SELECT ?1, key, name, NULL, NULL, 0 FROM main.vals v WHERE NOT EXISTS"
      " (SELECT 1 FROM temp.before_vals b WHERE b.key=v.key AND b.name=v.name)",
      "INSERT INTO pending(tx, coordinator) VALUES(?1, ?2)",
  };
  const int rc = RunWithId(db_, kSql, std::size(kSql), tx, coordinator);
  return rc == SQLITE_OK ? kOk : Fail(rc, true);
}

// The row is part of the coordinator's own open transaction, so it can be seen only if that commit
// succeeds. That is what makes the commit the decision.
uint32_t Hive::WriteDecision(const std::string& tx) {
  static const char* const kSql[] = {
      "CREATE TABLE IF NOT EXISTS decided(tx TEXT PRIMARY KEY)",
      "INSERT INTO decided(tx) VALUES(?1)",
  };
  const int rc = RunWithId(db_, kSql, std::size(kSql), tx);
  return rc == SQLITE_OK ? kOk : Fail(rc, true);
}

// Takes back a participant's commit after the coordinator's failed. It opens a transaction of its
// own, so Finish must have run for this hive before.
uint32_t Hive::Undo(const std::string& tx) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = ApplyUndo(db_, tx);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return kOk;
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Left pending: the next open of the hive settles it.
  return Fail(rc, true);
}

void Hive::Forget(const std::string& tx, bool participant) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  static const char* const kDecision[] = {"DELETE FROM decided WHERE tx=?1"};
  // A participant holds undo and pending rows, the coordinator a decision row.
  const int rc = participant ? DropUndo(db_, tx) : RunWithId(db_, kDecision, 1, tx);
  // Left behind, they cost a few bytes: the next open settles a pending row.
  if (rc != SQLITE_OK || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Needs at least one changed hive, which EndTransaction ensures. Say A and C changed, B was only
// read and C is shared: C becomes the coordinator, A gets undo rows, C the decision row, then A
// and B finish, and C commits last. C's write lock is held until then, so a process settling A has
// to wait for the outcome.
uint32_t Hive::EndTwoHiveTransaction(const std::vector<std::shared_ptr<Hive>>& hives) {
  std::vector<std::shared_ptr<Hive>> written;
  for (const std::shared_ptr<Hive>& hive : hives)
    if (hive->Changed()) written.push_back(hive);
  // The last changed hive, unless a shared one is among them. Another user who has to settle a
  // shared participant must be able to open the coordinator, and a private file would prevent
  // that.
  std::shared_ptr<Hive> coordinator = written.back();
  for (const std::shared_ptr<Hive>& hive : written)
    if (hive->shared_) {
      coordinator = hive;
      break;
    }
  const std::string tx = NewTransactionId();
  uint32_t err = kOk;
  for (const std::shared_ptr<Hive>& hive : written)
    if (hive != coordinator && err == kOk) err = hive->WriteUndo(tx, coordinator->path_);
  if (err == kOk) err = coordinator->WriteDecision(tx);

  // The participants first, each with its way back.
  std::vector<std::shared_ptr<Hive>> committed;
  for (const std::shared_ptr<Hive>& hive : hives) {
    if (hive == coordinator) continue;
    const bool participant = std::find(written.begin(), written.end(), hive) != written.end();
    // Runs for each hive even after a failure, since it also releases the lock; from then on it
    // rolls back.
    const uint32_t one = hive->Finish(err == kOk);
    // A hive that was only read has no undo rows and needs no way back.
    if (err == kOk && one == kOk && participant) committed.push_back(hive);
    if (err == kOk) err = one;
  }
  if (err == kOk && g_commitStageHook != nullptr) g_commitStageHook(1);
  // The coordinator's commit is the transaction's.
  const uint32_t decided = coordinator->Finish(err == kOk);
  if (err == kOk) err = decided;
  if (err != kOk) {
    // The decision row was rolled back with the coordinator, so if an Undo fails here, settling at
    // a later open comes to the same result.
    for (const std::shared_ptr<Hive>& hive : committed) hive->Undo(tx);
    return err;
  }
  if (g_commitStageHook != nullptr) g_commitStageHook(2);
  for (const std::shared_ptr<Hive>& hive : committed) hive->Forget(tx, true);
  coordinator->Forget(tx, false);
  return kOk;
}

uint32_t Hive::EndTransaction(bool commit) {
  std::unique_ptr<ThreadTransaction> ending(t_transaction);
  // Cleared first, so the thread is already outside the transaction while its hives finish.
  t_transaction = nullptr;
  if (!ending) return kOk;
  if (commit) {
    size_t changed = 0;
    for (const std::shared_ptr<Hive>& hive : ending->hives)
      if (hive->Changed()) ++changed;
    // With at most one changed hive, that hive's own commit is already all or nothing, and no undo
    // rows are needed.
    if (changed >= 2) return EndTwoHiveTransaction(ending->hives);
  }
  uint32_t err = kOk;
  for (const std::shared_ptr<Hive>& hive : ending->hives) {
    // After the first failure the remaining hives roll back, but each must still finish to release
    // its lock. The first error is the one returned.
    uint32_t one = hive->Finish(commit && err == kOk);
    if (err == kOk) err = one;
  }
  return err;
}

// Makes sure the tables are there: for a read, a file without them is an
// empty hive (another process may be about to make them); a write makes them.
uint32_t Hive::Prepare(bool forWrite) {
  if (hasSchema_) return kOk;
  int64_t appId = 0;
  int rc = QueryInt(db_, "PRAGMA application_id", &appId);
  if (rc != SQLITE_OK) return Fail(rc, false);
  if (appId == kApplicationId) {
    // Another connection has made the tables since this one was opened.
    hasSchema_ = true;
    return kOk;
  }
  // hasSchema_ stays false, and the reading methods then treat the hive as a root with nothing in
  // it.
  if (!forWrite) return kOk;
  if (!writable_) return kAccessDenied;
  uint32_t err = Begin(true);
  if (err != kOk) return err;
  // Asked again now that the write lock is held, because another process may have made the tables
  // since the first look.
  rc = QueryInt(db_, "PRAGMA application_id", &appId);
  if (rc == SQLITE_OK && appId != kApplicationId) {
    // The id is set in the same transaction as the tables, so whoever sees it sees both tables.
    // The root is row 1 with parent 0. AUTOINCREMENT doesn't give a deleted key's id to a new key,
    // so an old id held by a caller can't come to mean a different key.
    rc = sqlite3_exec(db_,
                      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                      " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
                      "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                      " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name)) WITHOUT ROWID;"
                      "INSERT INTO keys(id, parent, name) VALUES(1, 0, '');"
                      "PRAGMA application_id=1129730631;"  // kApplicationId, "CVRG"
                      "PRAGMA user_version=1;",
                      nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    Rollback();
    return Fail(rc, true);
  }
  err = Commit(true);
  if (err == kOk) hasSchema_ = true;
  return err;
}

// The root counts as present even before there are tables. Callers that go on to use the key run
// this inside their own transaction, so the key can't vanish in between.
uint32_t Hive::CheckAlive(int64_t key) {
  if (!hasSchema_) return key == kRootId ? kOk : kKeyDeleted;
  int64_t found = 0;
  Statement s(db_, "SELECT 1 FROM keys WHERE id=?");
  s.Bind(1, key);
  int rc = s.Step();
  if (rc == SQLITE_ROW)
    found = 1;
  else if (rc != SQLITE_DONE)
    return Fail(rc, false);
  return found != 0 ? kOk : kKeyDeleted;
}

// Goes down one level for each part, and the name column's NOCASE collation ignores ASCII case.
// From key 1 with {"Soft", "App"}, if "soft" is key 2 under 1 and "app" is key 5 under 2, id
// becomes 5. id is written only when every part was found, and the caller must have a transaction
// open.
uint32_t Hive::FindLocked(int64_t from, const std::vector<std::string>& parts, int64_t& id) {
  uint32_t err = CheckAlive(from);
  if (err != kOk) return err;
  int64_t current = from;
  for (const std::string& part : parts) {
    if (!hasSchema_) return kNotFound;
    Statement s(db_, "SELECT id FROM keys WHERE parent=? AND name=?");
    s.Bind(1, current).Bind(2, part);
    int rc = s.Step();
    if (rc == SQLITE_DONE) return kNotFound;
    if (rc != SQLITE_ROW) return Fail(rc, false);
    current = s.Int(0);
  }
  id = current;
  return kOk;
}

uint32_t Hive::Find(int64_t from, const std::vector<std::string>& parts, int64_t& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (parts.empty()) {
    // One statement needs no transaction of its own.
    err = CheckAlive(from);
    if (err == kOk) id = from;
    return err;
  }
  // The walk takes several statements; one read transaction makes them see the same state even if
  // another process deletes keys meanwhile.
  err = Begin(false);
  if (err != kOk) return err;
  err = FindLocked(from, parts, id);
  Rollback();
  return err;
}

// Looks first with a read and takes the write lock only if something is missing. All missing
// levels are made in one transaction, so a failure leaves no half-made path, and id is set only on
// success.
uint32_t Hive::Create(int64_t from, const std::vector<std::string>& parts, int64_t& id, bool& created) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  created = false;
  uint32_t err = Prepare(true);
  if (err != kOk) return err;
  // Opening a key that exists writes nothing, so a reader of a hive it may
  // not write can still open its keys this way.
  err = Begin(false);
  if (err != kOk) return err;
  int64_t found = 0;
  err = FindLocked(from, parts, found);
  Rollback();
  if (err == kOk) {
    id = found;
    return kOk;
  }
  if (err != kNotFound) return err;
  if (!writable_) return kAccessDenied;

  // The read transaction has ended, so another writer may have made or deleted keys since. The
  // walk starts over from the beginning under the write lock.
  err = Begin(true);
  if (err != kOk) return err;
  err = CheckAlive(from);
  int64_t current = from;
  for (size_t i = 0; err == kOk && i < parts.size(); ++i) {
    Statement s(db_, "SELECT id FROM keys WHERE parent=? AND name=?");
    s.Bind(1, current).Bind(2, parts[i]);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
      current = s.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE) {
      err = Fail(rc, false);
      break;
    }
    Statement ins(db_, "INSERT INTO keys(parent, name) VALUES(?, ?)");
    ins.Bind(1, current).Bind(2, parts[i]);
    rc = ins.Step();
    if (rc != SQLITE_DONE) {
      err = Fail(rc, true);
      break;
    }
    current = sqlite3_last_insert_rowid(db_);
    // Tells whether the last part itself was made. For {a, b, c} with a present, b sets false and
    // c sets true; if another process has made c by now, it stays false.
    created = i + 1 == parts.size();
  }
  if (err != kOk) {
    Rollback();
    created = false;
    return err;
  }
  err = Commit(true);
  if (err != kOk) {
    created = false;
    return err;
  }
  id = current;
  return kOk;
}

// value.name gets the stored spelling, which may differ in case from the name asked for. value is
// left alone unless the row is found.
uint32_t Hive::Query(int64_t key, std::string_view name, Value& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kNotFound : kKeyDeleted;
  err = Begin(false);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "SELECT name, type, data FROM vals WHERE key=? AND name=?");
    s.Bind(1, key).Bind(2, name);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
      value.name = s.Text(0);
      value.type = static_cast<uint32_t>(s.Int(1));
      value.data = s.Blob(2);
    } else {
      err = rc == SQLITE_DONE ? kNotFound : Fail(rc, false);
    }
  }
  Rollback();
  return err;
}

uint32_t Hive::Set(int64_t key, std::string_view name, uint32_t type, const void* data, uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(true);
  if (err != kOk) return err;
  if (!writable_) return kAccessDenied;
  err = Begin(true);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    // Names match without regard to ASCII case, and a conflict updates only type and data. Setting
    // "Path" and then "PATH" leaves one row, still spelled "Path".
    Statement s(db_,
                "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                " ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    s.Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).BindBlob(4, data, size);
    int rc = s.Step();
    if (rc != SQLITE_DONE) err = Fail(rc, true);
  }
  if (err != kOk) {
    Rollback();
    return err;
  }
  return Commit(true);
}

uint32_t Hive::DeleteValue(int64_t key, std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A delete makes no tables: where there are none, there is nothing to delete.
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kNotFound : kKeyDeleted;
  if (!writable_) return kAccessDenied;
  err = Begin(true);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "DELETE FROM vals WHERE key=? AND name=?");
    s.Bind(1, key).Bind(2, name);
    int rc = s.Step();
    // To SQLite a delete that matches no row is also done; the count of changed rows tells that
    // case apart.
    if (rc != SQLITE_DONE)
      err = Fail(rc, true);
    else if (sqlite3_changes(db_) == 0)
      err = kNotFound;
  }
  if (err != kOk) {
    Rollback();
    return err;
  }
  return Commit(true);
}

uint32_t Hive::DeleteKey(int64_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (key == kRootId) return kAccessDenied;
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return kKeyDeleted;
  if (!writable_) return kAccessDenied;
  err = Begin(true);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    int64_t children = 0;
    Statement s(db_, "SELECT count(*) FROM keys WHERE parent=?");
    s.Bind(1, key);
    int rc = s.Step();
    if (rc != SQLITE_ROW)
      err = Fail(rc, false);
    else
      children = s.Int(0);
    if (err == kOk && children != 0) err = kAccessDenied;  // as NT: subkeys first
  }
  if (err == kOk) {
    // The schema has no foreign keys, so the key's values must be deleted explicitly or they would
    // stay behind without a key.
    Statement v(db_, "DELETE FROM vals WHERE key=?");
    v.Bind(1, key);
    int rc = v.Step();
    if (rc == SQLITE_DONE) {
      Statement k(db_, "DELETE FROM keys WHERE id=?");
      k.Bind(1, key);
      rc = k.Step();
    }
    if (rc != SQLITE_DONE) err = Fail(rc, true);
  }
  if (err != kOk) {
    Rollback();
    return err;
  }
  return Commit(true);
}

// Deletes everything below key, and key too unless keepKey is set or it is the root. Both steps
// share one transaction, so a failure leaves the tree whole.
uint32_t Hive::DeleteTree(int64_t key, bool keepKey) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kOk : kKeyDeleted;
  if (!writable_) return kAccessDenied;
  err = Begin(true);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    // Values first: the walk needs the keys still in place.
    static const char* const kSteps[] = {
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id)"
        " DELETE FROM vals WHERE key IN (SELECT id FROM sub WHERE id<>?1 OR ?2)",
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id)"
        " DELETE FROM keys WHERE id IN (SELECT id FROM sub WHERE id<>?1 OR ?2)",
    };
    for (const char* sql : kSteps) {
      Statement s(db_, sql);
      // ?2 says whether the key itself goes. For key 5 with child 8, 0 deletes only 8, and 5 stays
      // with its own values; 1 deletes both.
      s.Bind(1, key).Bind(2, static_cast<int64_t>(!keepKey && key != kRootId));
      int rc = s.Prepared() != SQLITE_OK ? s.Prepared() : s.Step();
      if (rc != SQLITE_DONE) {
        err = Fail(rc, true);
        break;
      }
    }
  }
  if (err != kOk) {
    Rollback();
    return err;
  }
  return Commit(true);
}

// Sorted by the column's NOCASE order, the same that SubkeyAt counts in, so both agree on
// positions as long as the keys don't change.
uint32_t Hive::SubkeyNames(int64_t key, std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  names.clear();
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kOk : kKeyDeleted;
  err = Begin(false);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "SELECT name FROM keys WHERE parent=? ORDER BY name");
    s.Bind(1, key);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
    if (rc != SQLITE_DONE) err = Fail(rc, false);
  }
  Rollback();
  return err;
}

// Reads all values in one transaction, so the list shows a single state, which repeated ValueAt
// calls can't promise.
uint32_t Hive::Values(int64_t key, std::vector<Value>& values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  values.clear();
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kOk : kKeyDeleted;
  err = Begin(false);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "SELECT name, type, data FROM vals WHERE key=? ORDER BY name");
    s.Bind(1, key);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      values.push_back(Value{s.Text(0), static_cast<uint32_t>(s.Int(1)), s.Blob(2)});
    if (rc != SQLITE_DONE) err = Fail(rc, false);
  }
  Rollback();
  return err;
}

// Each call reads afresh, so positions move when keys come or go between calls. With a, b and c,
// deleting a after index 0 makes index 1 answer c and passes over b.
uint32_t Hive::SubkeyAt(int64_t key, uint32_t index, std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kNoMoreItems : kKeyDeleted;
  err = Begin(false);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "SELECT name FROM keys WHERE parent=? ORDER BY name LIMIT 1 OFFSET ?");
    s.Bind(1, key).Bind(2, static_cast<int64_t>(index));
    int rc = s.Step();
    if (rc == SQLITE_ROW)
      name = s.Text(0);
    else
      err = rc == SQLITE_DONE ? kNoMoreItems : Fail(rc, false);
  }
  Rollback();
  return err;
}

// Counts in the same name order as Values, and its positions shift between calls just as in
// SubkeyAt.
uint32_t Hive::ValueAt(int64_t key, uint32_t index, Value& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t err = Prepare(false);
  if (err != kOk) return err;
  if (!hasSchema_) return key == kRootId ? kNoMoreItems : kKeyDeleted;
  err = Begin(false);
  if (err != kOk) return err;
  err = CheckAlive(key);
  if (err == kOk) {
    Statement s(db_, "SELECT name, type, data FROM vals WHERE key=? ORDER BY name LIMIT 1 OFFSET ?");
    s.Bind(1, key).Bind(2, static_cast<int64_t>(index));
    int rc = s.Step();
    if (rc == SQLITE_ROW)
      value = Value{s.Text(0), static_cast<uint32_t>(s.Int(1)), s.Blob(2)};
    else
      err = rc == SQLITE_DONE ? kNoMoreItems : Fail(rc, false);
  }
  Rollback();
  return err;
}

// A passive checkpoint copies what it can from the log into the hive file without waiting for
// readers or writers, so kOk doesn't promise an empty log.
uint32_t Hive::Checkpoint() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!writable_) return kOk;
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_OK ? kOk : Fail(rc, true);
}

}  // namespace regstore
