#include "support/power_cut_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zanovi::testing {

namespace {

namespace fs = std::filesystem;

// The files whose content must survive a crash; temp and statement files and
// the -shm (which SQLite opens itself, not through xOpen) are not tracked.
constexpr int kTrackedTypes =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
constexpr int64_t kSectorBytes = 512;

// One change of a file's content since its last sync.
struct Change {
  enum Kind { kWrite, kResize };
  Kind kind = kWrite;
  int64_t offset = 0;  // kWrite: where the bytes go; kResize: the new size
  std::string bytes;   // kWrite only
};

// A file's data, apart from the name that points at it (a deleted and
// re-created -wal is a new inode; until the directory is synced, the disk may
// still name the old one).
struct Inode {
  std::string synced;            // content as of its last xSync
  std::vector<Change> unsynced;  // in the order they were made
};

// What one path names.
struct Name {
  Inode* current = nullptr;  // now (nullptr: no such file)
  Inode* durable = nullptr;  // as of the last sync of its directory
};

void WriteAt(std::string& content, int64_t offset, const char* bytes, size_t count) {
  if (count == 0) return;
  const size_t at = static_cast<size_t>(offset);
  if (content.size() < at + count) content.resize(at + count, '\0');
  std::memcpy(content.data() + at, bytes, count);
}

void Apply(std::string& content, const Change& change) {
  if (change.kind == Change::kWrite) {
    WriteAt(content, change.offset, change.bytes.data(), change.bytes.size());
  } else {
    content.resize(static_cast<size_t>(change.offset), '\0');
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

struct PowerCutVfs::State {
  // The shim's file object; SQLite allocates vfs.szOsFile bytes, so the real
  // VFS's file object follows it in the same block.
  struct File {
    sqlite3_file base;
    State* state;
    Inode* inode;             // nullptr for files that are not tracked
    const std::string* path;  // the key of its Name
    bool syncs_directory;     // the real VFS syncs the folder at the first xSync
    sqlite3_file* real;
  };

  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  std::mutex mutex;
  std::map<std::string, Name> names;  // by the name SQLite opens them with
  std::vector<std::unique_ptr<Inode>> inodes;
  uint64_t writes = 0;
  uint64_t syncs = 0;
  uint64_t cut_before = 0;
  bool cut = false;

  Inode* NewInode(std::string content) {
    inodes.push_back(std::make_unique<Inode>());
    inodes.back()->synced = std::move(content);
    return inodes.back().get();
  }

  // A sync of `folder` makes what each of its names points at durable.
  void SyncDirectory(const fs::path& folder) {
    for (auto& [path, name] : names)
      if (fs::path(path).parent_path() == folder) name.durable = name.current;
  }

  static State& Of(sqlite3_vfs* vfs) { return *static_cast<State*>(vfs->pAppData); }
  static File& Of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file).real; }
  static const sqlite3_io_methods& RealMethods(sqlite3_file* file) { return *Real(file)->pMethods; }

  // ---- VFS methods ----

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    State& state = Of(vfs);
    File& shim = Of(file);
    shim.base.pMethods = nullptr;
    shim.state = &state;
    shim.inode = nullptr;
    shim.path = nullptr;
    shim.syncs_directory = false;
    shim.real = reinterpret_cast<sqlite3_file*>(&shim + 1);
    std::memset(shim.real, 0, static_cast<size_t>(state.real->szOsFile));
    const bool tracked = name != nullptr && (flags & kTrackedTypes) != 0;
    std::error_code ignored;
    const bool existed = tracked && fs::exists(name, ignored);
    std::lock_guard<std::mutex> lock(state.mutex);
    // With the power gone, no new file appears.
    if (state.cut && tracked && !existed) return SQLITE_CANTOPEN;
    const int rc = state.real->xOpen(state.real, name, shim.real, flags, out_flags);
    if (rc != SQLITE_OK) {
      if (shim.real->pMethods != nullptr) shim.real->pMethods->xClose(shim.real);
      return rc;
    }
    shim.base.pMethods = &kMethods;
    if (tracked) {
      auto [entry, added] = state.names.try_emplace(name);
      Name& named = entry->second;
      if (!existed) {
        named.current = state.NewInode({});
      } else if (named.current == nullptr) {  // a file made before this VFS came
        named.current = state.NewInode(ReadWhole(name));
        named.durable = named.current;
      }
      shim.inode = named.current;
      shim.path = &entry->first;
      // The unix VFS syncs the folder after the first sync of a log or journal
      // it opened with SQLITE_OPEN_CREATE (SQLite relies on that for the
      // database's own name too).
      shim.syncs_directory =
          (flags & SQLITE_OPEN_CREATE) != 0 &&
          (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL)) != 0;
    }
    return SQLITE_OK;
  }

  static int Delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    State& state = Of(vfs);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cut) return SQLITE_IOERR_DELETE;
    const int rc = state.real->xDelete(state.real, name, sync_dir);
    if (rc != SQLITE_OK) return rc;
    auto entry = state.names.find(name);
    if (entry != state.names.end()) entry->second.current = nullptr;
    if (sync_dir != 0) state.SyncDirectory(fs::path(name).parent_path());
    return SQLITE_OK;
  }

  static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xAccess(real, name, flags, result);
  }
  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xFullPathname(real, name, size, out);
  }
  static void* DlOpen(sqlite3_vfs* vfs, const char* path) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xDlOpen(real, path);
  }
  static void DlError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* real = Of(vfs).real;
    real->xDlError(real, size, out);
  }
  static void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xDlSym(real, handle, symbol);
  }
  static void DlClose(sqlite3_vfs* vfs, void* handle) {
    sqlite3_vfs* real = Of(vfs).real;
    real->xDlClose(real, handle);
  }
  static int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xRandomness(real, size, out);
  }
  static int Sleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xSleep(real, microseconds);
  }
  static int CurrentTime(sqlite3_vfs* vfs, double* now) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xCurrentTime(real, now);
  }
  static int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xGetLastError(real, size, out);
  }
  static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xCurrentTimeInt64(real, now);
  }
  static int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xSetSystemCall(real, name, call);
  }
  static sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xGetSystemCall(real, name);
  }
  static const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* real = Of(vfs).real;
    return real->xNextSystemCall(real, name);
  }

  // ---- File methods ----

  static int Close(sqlite3_file* file) { return RealMethods(file).xClose(Real(file)); }

  static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return RealMethods(file).xRead(Real(file), buffer, amount, offset);
  }

  static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File& shim = Of(file);
    State& state = *shim.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cut) return SQLITE_IOERR_WRITE;
    if (shim.inode == nullptr) return RealMethods(file).xWrite(shim.real, data, amount, offset);
    if (state.cut_before != 0 && state.writes + 1 >= state.cut_before) {
      state.cut = true;
      return SQLITE_IOERR_WRITE;
    }
    const int rc = RealMethods(file).xWrite(shim.real, data, amount, offset);
    if (rc != SQLITE_OK) return rc;
    ++state.writes;
    shim.inode->unsynced.push_back(
        {Change::kWrite, offset,
         std::string(static_cast<const char*>(data), static_cast<size_t>(amount))});
    return SQLITE_OK;
  }

  static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    File& shim = Of(file);
    State& state = *shim.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cut) return SQLITE_IOERR_TRUNCATE;
    const int rc = RealMethods(file).xTruncate(shim.real, size);
    if (rc == SQLITE_OK && shim.inode != nullptr)
      shim.inode->unsynced.push_back({Change::kResize, size, {}});
    return rc;
  }

  // Makes the file's content and name durable in the model; the real fsync
  // is skipped (see the header).
  static int Sync(sqlite3_file* file, int /*flags*/) {
    File& shim = Of(file);
    State& state = *shim.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cut) return SQLITE_IOERR_FSYNC;
    if (shim.inode == nullptr) return SQLITE_OK;
    for (const Change& change : shim.inode->unsynced) Apply(shim.inode->synced, change);
    shim.inode->unsynced.clear();
    if (shim.syncs_directory) {
      state.SyncDirectory(fs::path(*shim.path).parent_path());
      shim.syncs_directory = false;
    }
    ++state.syncs;
    return SQLITE_OK;
  }

  static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return RealMethods(file).xFileSize(Real(file), size);
  }
  static int Lock(sqlite3_file* file, int level) {
    return RealMethods(file).xLock(Real(file), level);
  }
  static int Unlock(sqlite3_file* file, int level) {
    return RealMethods(file).xUnlock(Real(file), level);
  }
  static int CheckReservedLock(sqlite3_file* file, int* result) {
    return RealMethods(file).xCheckReservedLock(Real(file), result);
  }

  // Some controls change a file's size behind xTruncate (the size hint grows a
  // memory-mapped file with ftruncate): any size change is an unsynced change.
  static int FileControl(sqlite3_file* file, int op, void* arg) {
    File& shim = Of(file);
    if (shim.inode == nullptr) return RealMethods(file).xFileControl(shim.real, op, arg);
    State& state = *shim.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cut && op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_IOERR_TRUNCATE;
    sqlite3_int64 before = 0;
    const bool sized = RealMethods(file).xFileSize(shim.real, &before) == SQLITE_OK;
    const int rc = RealMethods(file).xFileControl(shim.real, op, arg);
    sqlite3_int64 after = 0;
    if (sized && RealMethods(file).xFileSize(shim.real, &after) == SQLITE_OK && after != before)
      shim.inode->unsynced.push_back({Change::kResize, after, {}});
    return rc;
  }

  static int SectorSize(sqlite3_file* file) { return RealMethods(file).xSectorSize(Real(file)); }
  static int DeviceCharacteristics(sqlite3_file* file) {
    return RealMethods(file).xDeviceCharacteristics(Real(file));
  }

  static int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    if (RealMethods(file).iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return RealMethods(file).xShmMap(Real(file), region, size, extend, out);
  }
  static int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    if (RealMethods(file).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return RealMethods(file).xShmLock(Real(file), offset, count, flags);
  }
  static void ShmBarrier(sqlite3_file* file) {
    if (RealMethods(file).iVersion >= 2) RealMethods(file).xShmBarrier(Real(file));
  }
  static int ShmUnmap(sqlite3_file* file, int delete_flag) {
    if (RealMethods(file).iVersion < 2) return SQLITE_OK;
    return RealMethods(file).xShmUnmap(Real(file), delete_flag);
  }
  static int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    if (RealMethods(file).iVersion < 3) {
      *out = nullptr;
      return SQLITE_OK;
    }
    return RealMethods(file).xFetch(Real(file), offset, amount, out);
  }
  static int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    if (RealMethods(file).iVersion < 3) return SQLITE_OK;
    return RealMethods(file).xUnfetch(Real(file), offset, page);
  }

  static const sqlite3_io_methods kMethods;
};

const sqlite3_io_methods PowerCutVfs::State::kMethods = {
    3,
    &State::Close,
    &State::Read,
    &State::Write,
    &State::Truncate,
    &State::Sync,
    &State::FileSize,
    &State::Lock,
    &State::Unlock,
    &State::CheckReservedLock,
    &State::FileControl,
    &State::SectorSize,
    &State::DeviceCharacteristics,
    &State::ShmMap,
    &State::ShmLock,
    &State::ShmBarrier,
    &State::ShmUnmap,
    &State::Fetch,
    &State::Unfetch,
};

PowerCutVfs::PowerCutVfs() : state_(std::make_unique<State>()) {
  sqlite3_vfs* real = sqlite3_vfs_find("unix");
  if (real == nullptr || real->iVersion < 3) throw std::runtime_error("no unix VFS to wrap");
  state_->real = real;
  sqlite3_vfs& vfs = state_->vfs;
  vfs.iVersion = 3;
  vfs.szOsFile = static_cast<int>(sizeof(State::File)) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = kName;
  vfs.pAppData = state_.get();
  vfs.xOpen = &State::Open;
  vfs.xDelete = &State::Delete;
  vfs.xAccess = &State::Access;
  vfs.xFullPathname = &State::FullPathname;
  vfs.xDlOpen = &State::DlOpen;
  vfs.xDlError = &State::DlError;
  vfs.xDlSym = &State::DlSym;
  vfs.xDlClose = &State::DlClose;
  vfs.xRandomness = &State::Randomness;
  vfs.xSleep = &State::Sleep;
  vfs.xCurrentTime = &State::CurrentTime;
  vfs.xGetLastError = &State::GetLastError;
  vfs.xCurrentTimeInt64 = &State::CurrentTimeInt64;
  vfs.xSetSystemCall = &State::SetSystemCall;
  vfs.xGetSystemCall = &State::GetSystemCall;
  vfs.xNextSystemCall = &State::NextSystemCall;
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK)
    throw std::runtime_error("cannot register the power-cut VFS");
}

PowerCutVfs::~PowerCutVfs() { sqlite3_vfs_unregister(&state_->vfs); }

void PowerCutVfs::CutBeforeWrite(uint64_t write_number) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cut_before = write_number;
}

void PowerCutVfs::CutNow() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cut = true;
}

bool PowerCutVfs::cut() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->cut;
}

uint64_t PowerCutVfs::writes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->writes;
}

uint64_t PowerCutVfs::syncs() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->syncs;
}

PowerCutVfs::CutReport PowerCutVfs::ApplyCut(CutMode mode, uint64_t seed) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cut = true;
  std::mt19937_64 random(seed);
  auto pick = [&](uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(random);
  };
  CutReport report;
  for (auto& [path, name] : state_->names) {
    ++report.files;
    Inode* named = name.durable;
    if (name.current != name.durable) {
      ++report.name_changes;
      // The folder's journal may or may not have committed the change.
      if (mode == CutMode::kTorn && pick(0, 1) == 1) named = name.current;
    }
    std::error_code ignored;
    if (named == nullptr) {
      fs::remove(path, ignored);
      name.current = name.durable = nullptr;
      continue;
    }
    std::string content = named->synced;
    report.unsynced_changes += static_cast<int>(named->unsynced.size());
    // A disk may finish the unsynced writes in any order; what it keeps of
    // them here is an in-order prefix, each write of which survives whole, in
    // part or not at all.
    const size_t considered =
        mode == CutMode::kTorn ? static_cast<size_t>(pick(0, named->unsynced.size())) : 0;
    for (size_t i = 0; i < considered; ++i) {
      const Change& change = named->unsynced[i];
      const size_t length = change.bytes.size();
      switch (change.kind == Change::kResize ? 0 : pick(0, 3)) {
        case 0:
          Apply(content, change);
          ++report.kept_whole;
          break;
        case 1:  // lost
          break;
        case 2:  // the first bytes reached the platter
          WriteAt(content, change.offset, change.bytes.data(),
                  static_cast<size_t>(pick(0, length)));
          ++report.torn;
          break;
        default:  // some sectors reached it, in no particular order
          for (size_t at = 0; at < length;) {
            const int64_t position = change.offset + static_cast<int64_t>(at);
            const size_t piece =
                std::min(length - at, static_cast<size_t>(kSectorBytes - position % kSectorBytes));
            if (pick(0, 1) == 1) WriteAt(content, position, change.bytes.data() + at, piece);
            at += piece;
          }
          ++report.torn;
          break;
      }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot rewrite " + path);
    named->synced = std::move(content);
    named->unsynced.clear();
    name.current = name.durable = named;
  }
  return report;
}

}  // namespace zanovi::testing
