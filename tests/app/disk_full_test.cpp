// The real program on a small disk of its own: a size-limited tmpfs holds the
// data, updates and backups folders. When the disk fills up, desk writes and a
// backup must fail with their JSON error replies (no hang, no crash, no false
// success), keep every acknowledged record and an intact database, and work
// again as soon as space is freed, without a restart. A data folder on a
// read-only filesystem must end the start-up with its message.
//
// Mounting needs root (as in CI); elsewhere these tests skip with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// ---- The program as a child process ----

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    Kill();
    CloseOutput();
  }

  // Starts folder/zanovi-stay headless on a free port; its standard error goes
  // to folder/stderr.txt so the sanitizers' reports are kept.
  void Start(const TempDir& folder) {
    CloseOutput();
    stderr_path_ = folder / "stderr.txt";
    port_ = testing::FreePort();
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = (folder / "zanovi-stay").string();
    std::string headless = "--headless";
    std::vector<char*> argv = {program.data(), headless.data(), nullptr};
    std::vector<std::string> env_texts = {"ZANOVI_PORT=" + std::to_string(port_),
                                          "ZANOVI_HEADLESS=", "PATH=/usr/bin:/bin"};
    // The vendor cloud stays on a closed loopback port unless the run says otherwise.
    const char* api_base = std::getenv("ZANOVI_API_BASE");
    env_texts.push_back(std::string("ZANOVI_API_BASE=") +
                        (api_base != nullptr ? api_base : "http://127.0.0.1:9"));
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_texts.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    const int rc =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
    ASSERT_EQ(rc, 0) << std::strerror(rc);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    ASSERT_GE(pidfd_, 0) << std::strerror(errno);
  }

  // The first line the program writes: the listening notice, or empty when it
  // ended without one.
  std::string ReadNotice() {
    std::string line;
    char c;
    while (read(stdout_fd_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Sends SIGTERM and waits up to timeout_ms for the exit; the exit code, or
  // -1 when the program did not end in time (it is then killed).
  int Stop(int timeout_ms = 30000) {
    if (pid_ <= 0) return exit_code_;
    kill(pid_, SIGTERM);
    return WaitExit(timeout_ms);
  }

  // Waits for the program to end on its own; -1 when it did not in time.
  int WaitExit(int timeout_ms = 30000) {
    if (pid_ <= 0) return exit_code_;
    pollfd ended{pidfd_, POLLIN, 0};
    if (poll(&ended, 1, timeout_ms) != 1) {
      Kill();
      return -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Release();
    return exit_code_;
  }

  bool Running() const {
    if (pid_ <= 0) return false;
    pollfd ended{pidfd_, POLLIN, 0};
    return poll(&ended, 1, 0) == 0;
  }

  int port() const { return port_; }
  std::string Errors() const { return testing::ReadFile(stderr_path_); }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    // A hang on a full disk must fail the test, not stall it.
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    return client;
  }

 private:
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Release();
  }
  void Release() {
    pid_ = -1;
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
  }
  void CloseOutput() {
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdout_fd_ = -1;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  int exit_code_ = -1;
  fs::path stderr_path_;
};

// Copies the program and ui/ into folder.
void InstallProgram(const TempDir& folder) {
  fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / "zanovi-stay", folder / "zanovi-stay",
                fs::copy_options::overwrite_existing);
  fs::copy(fs::path(ZANOVI_SOURCE_DIR) / "ui", folder / "ui",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// ---- A tmpfs of our own ----

// Mounts a tmpfs at path with the given options; the empty text when it is
// mounted, else why not (the caller skips with it).
std::string MountTmpfs(const fs::path& path, const std::string& options,
                       unsigned long flags = 0) {
  if (geteuid() != 0) return "mounting a size-limited tmpfs needs root";
  fs::create_directories(path);
  if (mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  return {};
}

void Unmount(const fs::path& path) {
  if (umount2(path.c_str(), 0) != 0 && errno == EBUSY) umount2(path.c_str(), MNT_DETACH);
}

// Writes file until its filesystem is full; the bytes written.
int64_t FillDisk(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  if (fd < 0) return 0;
  const std::string chunk(64 * 1024, 'F');
  int64_t written = 0;
  size_t size = chunk.size();
  while (size > 0) {
    const ssize_t n = write(fd, chunk.data(), size);
    if (n > 0) {
      written += n;
    } else if (n < 0 && errno == ENOSPC) {
      size /= 2;  // fill the last pages too
    } else {
      ADD_FAILURE() << "filling the disk: " << std::strerror(errno);
      break;
    }
  }
  close(fd);
  return written;
}

// ---- The database, read beside the running program ----

std::string IntegrityCheck(const fs::path& database) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    return "cannot open: " + message;
  }
  sqlite3_busy_timeout(db, 5000);
  std::string result;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!result.empty()) result += "\n";
      result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
  } else {
    result = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

// The texts of one column, read with a query of the test's own.
std::set<std::string> ColumnTexts(const fs::path& database, const std::string& query) {
  std::set<std::string> texts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        texts.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    }
    sqlite3_finalize(statement);
  }
  EXPECT_NE(db, nullptr);
  sqlite3_close(db);
  return texts;
}

// ---- Replies ----

struct Answer {
  bool answered = false;
  int status = 0;
  std::string content_type;
  std::string body;
  Json json;
};

Answer Post(httplib::Client& client, const std::string& path, const Json& body) {
  Answer answer;
  auto result = client.Post(path.c_str(), body.dump(), "application/json");
  if (!result) return answer;
  answer.answered = true;
  answer.status = result->status;
  answer.content_type = result->get_header_value("Content-Type");
  answer.body = result->body;
  answer.json = Json::parse(answer.body, nullptr, false);
  return answer;
}

Answer Get(httplib::Client& client, const std::string& path) {
  Answer answer;
  auto result = client.Get(path.c_str());
  if (!result) return answer;
  answer.answered = true;
  answer.status = result->status;
  answer.content_type = result->get_header_value("Content-Type");
  answer.body = result->body;
  answer.json = Json::parse(answer.body, nullptr, false);
  return answer;
}

// A write refused for want of space: a 500 JSON error reply with a message.
void ExpectCleanFailure(const Answer& answer, const std::string& what) {
  ASSERT_TRUE(answer.answered) << what << ": no reply (a crash or a closed connection)";
  EXPECT_EQ(answer.status, 500) << what << ": " << answer.body;
  EXPECT_EQ(answer.content_type, "application/json; charset=utf-8") << what;
  ASSERT_TRUE(answer.json.is_object()) << what << ": " << answer.body;
  EXPECT_EQ(answer.json.value("ok", true), false) << what;
  EXPECT_FALSE(answer.json.value("error", std::string()).empty()) << what << ": " << answer.body;
}

Json GuestBody(int number) {
  // Long notes so that each guest takes a few pages of the write-ahead log.
  return Json{{"fullName", "Disk Guest " + std::to_string(number)},
              {"idPassportNo", "DG" + std::to_string(100000 + number)},
              {"phone", "0712 345 678"},
              {"notes", std::string(3000, 'n')}};
}

// ---- The program's folders on a small disk ----

// The program in a temp folder whose data, updates and backups folders live on
// a 2 MiB tmpfs mounted at folder/disk.
class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = MountTmpfs(disk(), "size=2m,mode=0755");
    if (!reason.empty()) GTEST_SKIP() << reason;
    mounts_.push_back(disk());
    InstallProgram(folder_);
    for (const char* name : {"data", "updates", "backups"}) {
      fs::create_directories(disk() / name);
      fs::create_directory_symlink(disk() / name, folder_ / name);
    }
    program_.Start(folder_);
    ASSERT_NE(program_.ReadNotice(), "") << program_.Errors();
    client_ = std::make_unique<httplib::Client>(program_.Client());
  }

  void TearDown() override {
    client_.reset();
    if (program_.Running()) program_.Stop();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) Unmount(*it);
  }

  fs::path disk() const { return folder_ / "disk"; }
  fs::path database() const { return folder_ / "data" / "hotel_pms.sqlite3"; }
  fs::path filler() const { return disk() / "filler.bin"; }

  // Rooms R1..R3, and a walk-in with a deposit in R1.
  void SeedDesk() {
    for (const char* room_no : {"R1", "R2", "R3"}) {
      const Answer added =
          Post(*client_, "/api/room", {{"roomNo", room_no}, {"nightlyRateKES", 5000}});
      ASSERT_EQ(added.status, 200) << added.body;
    }
    const Answer walk_in = Post(*client_, "/api/booking",
                                {{"roomId", 1},
                                 {"guestName", "Amina Otieno"},
                                 {"idPassportNo", "30111222"},
                                 {"phone", "0722 111 222"},
                                 {"nights", 2},
                                 {"depositPaidKES", 4000},
                                 {"referenceCode", "QAB12CD34E"}});
    ASSERT_EQ(walk_in.status, 200) << walk_in.body;
    ASSERT_EQ(walk_in.json.value("folioNo", std::string()).substr(8), "0001");
  }

  TempDir folder_;
  Program program_;
  std::unique_ptr<httplib::Client> client_;
  std::vector<fs::path> mounts_;  // unmounted in reverse order of mounting
};

TEST_F(DiskFull, DeskWritesFailCleanlyKeepWhatWasAcknowledgedAndResumeWhenSpaceIsFreed) {
  SeedDesk();
  // Nearly full: a few dozen guests still fit, then the disk refuses.
  const int64_t filled = FillDisk(filler());
  ASSERT_GT(filled, 256 * 1024);
  fs::resize_file(filler(), static_cast<uintmax_t>(filled - 256 * 1024));

  // The log may still have room for a few commits; keep writing until the
  // disk refuses one. Every acknowledged guest must survive.
  std::set<std::string> acknowledged = {"30111222"};
  Answer refused;
  int number = 0;
  for (; number < 2000; ++number) {
    const Answer answer = Post(*client_, "/api/guest", GuestBody(number));
    ASSERT_TRUE(answer.answered) << "guest " << number << ": no reply\n" << program_.Errors();
    if (answer.status != 200) {
      refused = answer;
      break;
    }
    acknowledged.insert(GuestBody(number)["idPassportNo"].get<std::string>());
  }
  ASSERT_LT(number, 2000) << "the full disk never refused a write";
  ExpectCleanFailure(refused, "guest on a full disk");
  RecordProperty("acknowledgedBeforeRefusal", number);
  RecordProperty("refusal", refused.body);

  // The same write again, and the other kinds of desk write, refuse the same
  // way; one that still fits in space the log already holds may succeed.
  ExpectCleanFailure(Post(*client_, "/api/guest", GuestBody(number)), "guest again");
  const Answer booking = Post(*client_, "/api/booking",
                              {{"roomId", 3},
                               {"guestName", "Brian Kiptoo"},
                               {"idPassportNo", "27333444"},
                               {"phone", "0733 333 444"},
                               {"notes", std::string(3000, 'b')}});
  ExpectCleanFailure(booking, "booking on a full disk");
  for (const auto& [path, body] : std::vector<std::pair<std::string, Json>>{
           {"/api/folio-pay",
            {{"bookingId", 1}, {"amountKES", 1000}, {"paymentMode", "Cash"}, {"notes", "cash"}}},
           {"/api/folio-charge",
            {{"bookingId", 1}, {"description", "Dinner"}, {"qty", 1}, {"unitPriceKES", 1500}}},
           {"/api/room-status", {{"roomId", 2}, {"status", "DIRTY"}}},
           {"/api/settings", {{"tagline", std::string(3000, 't')}}}}) {
    const Answer answer = Post(*client_, path, body);
    ASSERT_TRUE(answer.answered) << path << ": no reply\n" << program_.Errors();
    if (answer.status != 200) ExpectCleanFailure(answer, path);
  }

  // Reads go on; nothing acknowledged is lost and the file stays sound.
  const Answer state_full = Get(*client_, "/api/state");
  EXPECT_EQ(state_full.status, 200) << state_full.body;
  EXPECT_EQ(IntegrityCheck(database()), "ok");
  const std::set<std::string> stored_full =
      ColumnTexts(database(), "SELECT id_passport_no FROM guests;");
  for (const std::string& id_no : acknowledged) EXPECT_EQ(stored_full.count(id_no), 1u) << id_no;
  EXPECT_EQ(stored_full.count("27333444"), 0u) << "a refused booking left its guest behind";

  // Space comes back: the desk works again in the same process.
  fs::remove(filler());
  const Answer rebooked = Post(*client_, "/api/booking",
                               {{"roomId", 3},
                                {"guestName", "Brian Kiptoo"},
                                {"idPassportNo", "27333444"},
                                {"phone", "0733 333 444"}});
  ASSERT_EQ(rebooked.status, 200) << rebooked.body;
  // The refused booking drew no folio number.
  EXPECT_EQ(rebooked.json.value("folioNo", std::string()).substr(8), "0002") << rebooked.body;
  const Answer guest_after = Post(*client_, "/api/guest", GuestBody(number));
  EXPECT_EQ(guest_after.status, 200) << guest_after.body;
  const Answer state_after = Get(*client_, "/api/state");
  ASSERT_EQ(state_after.status, 200) << state_after.body;
  std::set<std::string> folios;
  for (const Json& stay : state_after.json["activeBookings"]) {
    folios.insert(stay["folioNo"].get<std::string>().substr(8));
  }
  EXPECT_EQ(folios, (std::set<std::string>{"0001", "0002"}));

  // An orderly stop, then the file on its own.
  EXPECT_EQ(program_.Stop(), 0) << program_.Errors();
  EXPECT_EQ(IntegrityCheck(database()), "ok");
  const std::set<std::string> stored =
      ColumnTexts(database(), "SELECT id_passport_no FROM guests;");
  for (const std::string& id_no : acknowledged) EXPECT_EQ(stored.count(id_no), 1u) << id_no;
  EXPECT_EQ(stored.count("27333444"), 1u);
}

TEST_F(DiskFull, BackupToAFullBackupDriveAnswersItsFailureAndRecordsIt) {
  SeedDesk();
  // A full USB stick as the backup folder; the data disk has room.
  const fs::path stick = folder_ / "stick";
  const std::string reason = MountTmpfs(stick, "size=64k,mode=0755");
  ASSERT_EQ(reason, "");
  mounts_.push_back(stick);
  ASSERT_GT(FillDisk(stick / "filler.bin"), 0);

  const Answer failed =
      Post(*client_, "/api/zanovi/backup/run-now",
           {{"passphrase", "abcd1234"}, {"localFolder", stick.string()}});
  ASSERT_TRUE(failed.answered) << "no reply\n" << program_.Errors();
  EXPECT_EQ(failed.status, 500) << failed.body;
  const std::string error = failed.json.value("error", std::string());
  EXPECT_EQ(error.rfind("Could not save backup to " + stick.string() + " (", 0), 0u) << error;
  EXPECT_TRUE(error.ends_with(").")) << error;
  EXPECT_EQ(failed.body, "{\"ok\":false,\"error\":\"" + JsonEscape(error) + "\"}");

  const Json config = Json::parse(testing::ReadFile(disk() / "data" / "zanovi_backup_config.json"));
  EXPECT_EQ(config.value("lastBackupStatus", std::string()), "error");
  EXPECT_EQ(config.value("lastBackupMessage", std::string()).rfind("Local folder write failed: ", 0),
            0u);
  for (const auto& entry : fs::directory_iterator(disk() / "updates")) {
    ADD_FAILURE() << "left in the updates folder: " << entry.path().filename();
  }
  EXPECT_EQ(IntegrityCheck(database()), "ok");
}

TEST_F(DiskFull, BackupOnAFullDiskAnswersItsFailureAndLeavesTheDatabaseIntact) {
  SeedDesk();
  ASSERT_GT(FillDisk(filler()), 0);

  const Answer failed =
      Post(*client_, "/api/zanovi/backup/run-now", {{"passphrase", "abcd1234"}});
  ASSERT_TRUE(failed.answered) << "no reply\n" << program_.Errors();
  EXPECT_EQ(failed.status, 500) << failed.body;
  ASSERT_TRUE(failed.json.is_object()) << failed.body;
  EXPECT_EQ(failed.json.value("ok", true), false);
  const std::string error = failed.json.value("error", std::string());
  const std::string local_folder = fs::canonical(folder_.path()).string() + "/backups/";
  EXPECT_EQ(error.rfind("Could not save backup to " + local_folder + " (", 0), 0u) << error;
  EXPECT_TRUE(error.ends_with(").")) << error;

  // No snapshot is left in the updates folder, no container in the backups
  // folder, and the desk's data is untouched.
  for (const char* name : {"updates", "backups"}) {
    for (const auto& entry : fs::directory_iterator(disk() / name)) {
      const std::string file = entry.path().filename().string();
      EXPECT_EQ(file.find("snap_"), std::string::npos) << name << "/" << file;
      EXPECT_FALSE(file.ends_with(".znvbkp")) << name << "/" << file;
    }
  }
  EXPECT_EQ(IntegrityCheck(database()), "ok");
  const Answer state = Get(*client_, "/api/state");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.json["activeBookings"].size(), 1u);

  // With space again the same request saves the backup.
  fs::remove(filler());
  const Answer saved =
      Post(*client_, "/api/zanovi/backup/run-now", {{"passphrase", "abcd1234"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json.value("status", std::string()), "ok") << saved.body;
  EXPECT_TRUE(fs::exists(saved.json.value("localPath", std::string()))) << saved.body;
  EXPECT_EQ(program_.Stop(), 0) << program_.Errors();
  EXPECT_EQ(IntegrityCheck(database()), "ok");
}

// ---- A read-only data folder ----

// The data folder is a read-only tmpfs, so the refusal holds for root too.
class ReadOnlyDataFolder : public ::testing::Test {
 protected:
  void TearDown() override {
    if (program_.Running()) program_.Stop();
    if (mounted_) Unmount(folder_ / "data");
  }

  TempDir folder_;
  Program program_;
  bool mounted_ = false;
};

TEST_F(ReadOnlyDataFolder, EmptyOrHoldingTheDatabaseEndsStartUpWithMessageAndNoServer) {
  const std::string reason = MountTmpfs(folder_ / "data", "size=2m,mode=0755");
  if (!reason.empty()) GTEST_SKIP() << reason;
  mounted_ = true;
  InstallProgram(folder_);

  struct Case {
    const char* name;
    bool with_database;
  };
  for (const Case& c : {Case{"empty folder", false}, Case{"existing database", true}}) {
    SCOPED_TRACE(c.name);
    if (c.with_database) {
      // A database made by a normal run, then the disk turns read-only (as a
      // filesystem does after errors).
      ASSERT_EQ(mount(nullptr, (folder_ / "data").c_str(), nullptr, MS_REMOUNT, "size=2m"), 0)
          << std::strerror(errno);
      program_.Start(folder_);
      ASSERT_NE(program_.ReadNotice(), "") << program_.Errors();
      httplib::Client client = program_.Client();
      ASSERT_EQ(Post(client, "/api/room", {{"roomNo", "101"}, {"nightlyRateKES", 5000}}).status,
                200);
      ASSERT_EQ(program_.Stop(), 0) << program_.Errors();
      ASSERT_TRUE(fs::exists(folder_ / "data" / "hotel_pms.sqlite3"));
    }
    ASSERT_EQ(mount(nullptr, (folder_ / "data").c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                    "size=2m"),
              0)
        << std::strerror(errno);

    program_.Start(folder_);
    EXPECT_EQ(program_.WaitExit(), 1);
    EXPECT_EQ(program_.ReadNotice(), "") << "a server started on a read-only data folder";
    EXPECT_NE(program_.Errors().find("Zanovi Stay cannot open its database"), std::string::npos)
        << program_.Errors();
    httplib::Client client = program_.Client();
    EXPECT_FALSE(client.Get("/"));
  }
}

}  // namespace
}  // namespace zanovi
