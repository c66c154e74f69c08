// One hive file: a SQLite database of keys and values.
//
// Layout (application_id 0x43565247, user_version 1):
//   keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name TEXT COLLATE NOCASE,
//        UNIQUE(parent, name))   -- the hive's root is id 1, parent 0, name ''
//   vals(key INTEGER, name TEXT COLLATE NOCASE, type INTEGER, data BLOB,
//        PRIMARY KEY(key, name)) WITHOUT ROWID
// Key ids are never reused, so a handle to a deleted key cannot reach a new
// key that happens to get its id.
//
// The file is in WAL mode with synchronous=FULL and a busy timeout; every
// change runs in a BEGIN IMMEDIATE transaction, so writers in several
// processes queue instead of losing each other's changes. One connection per
// file and process, used under the hive's mutex.
//
// A thread may also run a transaction of its own over several calls: each
// hive it reaches then stays in one open transaction, held by that thread,
// until EndTransaction; every call in it is a savepoint, so a failing call
// undoes only itself until the whole transaction ends.
//
// Such a transaction that changed two hives commits them as one, although
// SQLite commits each file on its own. One of them, the coordinator (a hive
// shared with a group, the machine's, else the last one reached), decides:
// the others (participants) commit first, each with the way back to what it
// held (its undo) and a pending row that names the coordinator; then the
// coordinator commits with a row saying the transaction happened. Whoever
// opens a participant later and finds a pending row takes the
// coordinator's write lock (so the transaction is over, committed or dead)
// and keeps the changes if the coordinator says so, else undoes them. A
// participant is private to its user, who can reach the shared hive; the
// shared hive never needs undoing, so its readers (the service) need nothing
// of the user's. The same undo is applied at once when the coordinator's
// commit fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace regstore {

constexpr int64_t kRootId = 1;

struct Value {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

class Hive : public std::enable_shared_from_this<Hive> {
 public:
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // The hive in `path`, shared by every handle of this process. Without
  // `create` a missing file is no error: `hive` is then null and stands for
  // an empty hive. A new file gets `mode`, and `group` when it is not -1.
  static uint32_t Get(const std::string& path, bool create, mode_t mode, gid_t group, std::shared_ptr<Hive>& hive);

  const std::string& Path() const { return path_; }

  // The key below `from` that the components name (none: `from`).
  uint32_t Find(int64_t from, const std::vector<std::string>& parts, int64_t& id);
  // The same, creating what is missing; `created` tells whether the last
  // component was new.
  uint32_t Create(int64_t from, const std::vector<std::string>& parts, int64_t& id, bool& created);

  uint32_t Query(int64_t key, std::string_view name, Value& value);
  uint32_t Set(int64_t key, std::string_view name, uint32_t type, const void* data, uint32_t size);
  uint32_t DeleteValue(int64_t key, std::string_view name);
  // A key without subkeys (5 when it has some); the root stays.
  uint32_t DeleteKey(int64_t key);
  // Everything below the key, and the key itself unless keepKey.
  uint32_t DeleteTree(int64_t key, bool keepKey);

  // Names in case-insensitive order.
  uint32_t SubkeyNames(int64_t key, std::vector<std::string>& names);
  uint32_t Values(int64_t key, std::vector<Value>& values);
  uint32_t SubkeyAt(int64_t key, uint32_t index, std::string& name);
  uint32_t ValueAt(int64_t key, uint32_t index, Value& value);

  uint32_t Checkpoint();

  // For tests: called inside EndTransaction of a transaction that changed two
  // hives, with stage 1 when the participants have committed and the
  // coordinator has not, and stage 2 when the coordinator has committed and
  // the pending rows are not yet removed.
  static void SetCommitStageHook(void (*hook)(int stage));

  // The calling thread's transaction (one at a time per thread).
  static bool InTransaction();
  static void BeginTransaction();
  // Commits every hive the transaction reached (one after the other), or
  // rolls them all back; the first error is returned.
  static uint32_t EndTransaction(bool commit);

 private:
  Hive(std::string path, sqlite3* db, bool writable, dev_t dev, ino_t ino);
  static uint32_t Open(const std::string& path, std::shared_ptr<Hive>& hive);

  // With the mutex held.
  uint32_t Prepare(bool forWrite);
  uint32_t CheckAlive(int64_t key);
  uint32_t FindLocked(int64_t from, const std::vector<std::string>& parts, int64_t& id);
  uint32_t Begin(bool immediate);
  uint32_t Commit(bool wrote);
  void Rollback();
  uint32_t Fail(int rc, bool writing);
  uint32_t Finish(bool commit);

  // Two hives in one transaction (see the top of this file). With the mutex
  // held, inside the thread's transaction: what the hive held when it
  // joined, the undo and pending rows, the decision row.
  uint32_t TakeSnapshot();
  bool Changed() const;
  uint32_t WriteUndo(const std::string& tx, const std::string& coordinator);
  uint32_t WriteDecision(const std::string& tx);
  // After the transaction, each in a transaction of its own.
  uint32_t Undo(const std::string& tx);
  void Forget(const std::string& tx, bool participant);
  // At open: settles what dead transactions left pending.
  void SettlePending();
  static uint32_t EndTwoHiveTransaction(const std::vector<std::shared_ptr<Hive>>& hives);

  std::string path_;
  sqlite3* db_;
  bool writable_;
  bool hasSchema_ = false;
  dev_t dev_;
  ino_t ino_;
  // Recursive: a thread's transaction keeps it for its whole length.
  std::recursive_mutex mutex_;
  // With the mutex held: in the thread's transaction, and a call's savepoint
  // in it is open; the schema state to restore when it rolls back.
  bool enlisted_ = false;
  bool savepoint_ = false;
  bool schemaBefore_ = false;
  // A file other users may write (the machine's hive): a coordinator.
  bool shared_ = false;
  // The connection's change count once the snapshot was taken.
  int64_t changesAtJoin_ = 0;
};

}  // namespace regstore
