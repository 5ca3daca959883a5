// A test-only SQLite VFS that models what a disk holds after a power cut.
//
// It wraps the default "unix" VFS and, while an object lives, is the process's
// default VFS, so a store opened without naming a VFS goes through it. Writes
// reach the real files at once (reads, the memory map and the -shm behave as
// usual); for each database, -wal and rollback-journal file it keeps the
// content as of that file's last xSync plus the changes since, and for each
// name the file it pointed at when its folder was last synced. At a simulated
// cut every later write, truncation, sync and delete fails, so no operation
// can succeed after it; once the connections are closed, ApplyCut() rewrites
// each file as the disk would hold it:
//   - discard: each name as of its folder's last sync, each file's content
//     as of its last sync (every unsynced change lost);
//   - torn: each unsynced name change kept or not, and each file's synced
//     content plus an in-order prefix of its unsynced changes, each write of
//     which is kept whole, dropped, cut to a random prefix, or kept as a random
//     subset of its 512-byte sectors (bytes outside a write are never touched:
//     SQLite's powersafe-overwrite assumption).
//
// What is modelled, and what is not:
//   - xTruncate, and size changes made by file controls (the size hint grows a
//     memory-mapped file with ftruncate), are unsynced changes like writes.
//   - Names follow POSIX: creating or deleting a file is durable only once its
//     folder is synced, which the unix VFS does after the first xSync of a log
//     or journal it created, and on xDelete with the directory-sync flag. A
//     deleted and re-created -wal is a new file; until the folder is synced
//     the disk may still name the old one, with its old synced content.
//   - The -shm is shared memory, rebuilt from the -wal when the first
//     connection opens the database; it goes through the real VFS unchanged.
//   - Temp and statement files are not tracked (they do not outlive a crash).
//   - Files that exist when first opened count as synced, name and content.
//   - xSync does not call fsync on the real file: durability is what this
//     model says, and the tests run much faster without real syncs.
//   - One folder sync covers every tracked name in that folder.
//
// One cut per object. A mutex guards the model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zanovi::testing {

class PowerCutVfs {
 public:
  enum class CutMode { kDiscard, kTorn };

  // Registers this VFS as the process default. Throws when SQLite refuses.
  PowerCutVfs();
  // Unregisters it; every connection opened through it must be closed first.
  ~PowerCutVfs();
  PowerCutVfs(const PowerCutVfs&) = delete;
  PowerCutVfs& operator=(const PowerCutVfs&) = delete;

  static constexpr const char* kName = "zanovi-power-cut";

  // The power goes just before the write with this number (1-based, counted
  // over the tracked files since this object was made) reaches its file; that
  // write fails. 0 disarms.
  void CutBeforeWrite(uint64_t write_number);
  // The power goes now.
  void CutNow();
  bool cut() const;
  // Writes (and syncs) of tracked files that completed before the cut.
  uint64_t writes() const;
  uint64_t syncs() const;

  // What ApplyCut did, for the test's log.
  struct CutReport {
    int files = 0;             // tracked names rewritten or removed
    int name_changes = 0;      // creates and deletes not yet durable
    int unsynced_changes = 0;  // content changes since the files' last syncs
    int kept_whole = 0;        // of those, applied as written
    int torn = 0;              // writes kept in part
  };
  // After every connection on the tracked files is closed: rewrites (or
  // removes) each tracked file as the disk holds it after the cut. In torn
  // mode `seed` chooses what survives. Cuts now if no cut happened yet.
  CutReport ApplyCut(CutMode mode, uint64_t seed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zanovi::testing
