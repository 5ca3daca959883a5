/*
 * Tests the update check, staging, the shell swap script and the restart route, with the fake
 * vendor serving the manifest and the download, and a shell script in a temp folder playing the
 * running program. The fixture's update hooks hand the code program_ (executable, arguments,
 * working folder, pid) and count stop calls. RunUpdateCheck reads the manifest, compares versions,
 * downloads and checks the digest, then writes the download and apply_update.sh into the updates
 * folder. Run by /bin/sh, the staged script waits for the pid to end, swaps the file in keeping a
 * .bak copy and restarts it with the same arguments and folder.
 */
#include "suite/support/updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "suite/integrations/business.h"
#include "suite/suite_routes.h"
#include "support_fixture.h"

namespace zanovi::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kManifestPath[] = "/api/suite/zanovi-hotel-pms/update-manifest";
constexpr char kDownloadPath[] = "/files/zanovi-stay-1.3.0";
// The download's content; manifests quote its SHA-256, and the swap tests compare the installed
// program with it.
constexpr char kNewProgram[] = "#!/bin/sh\necho new version\n";

// A stand-in for the program: a shell script that writes its name tag, its
// working folder and its arguments (one a line) to ran.txt beside itself.
std::string StandIn(const fs::path& folder, const std::string& tag) {
  // ran.txt tells which version started, in which folder and with which arguments; printf writes
  // one argument a line, so quotes and spaces show whether each argument arrived intact.
  return "#!/bin/sh\n{ echo " + tag + "; pwd; printf '%s\\n' \"$@\"; } > '" +
         (folder / "ran.txt").string() + "'\n";
}

// The id of a process that has already ended.
long long EndedPid() {
  long long pid = 0;
  // The shell prints its own pid and exits before RunProcess returns, so the pid names a finished
  // process and the swap script's wait ends at once; if parsing fails the pid stays 0.
  ParseInt(RunProcess("/bin/sh", {"-c", "echo $$"}, 5000).output, pid);
  return pid;
}

class UpdateTest : public SupportFixture {
 protected:
  UpdateTest() {
    fs::create_directories(program_dir_.path() / "work");
    WriteFile(program_dir_ / "zanovi-stay", StandIn(program_dir_.path(), "old"));
    fs::permissions(program_dir_ / "zanovi-stay", fs::perms(0755));
    program_.executable = (program_dir_ / "zanovi-stay").string();
    // The second argument mixes an apostrophe, double quotes and $HOME, so the script must pass it
    // on unexpanded.
    program_.arguments = {"--headless", "it's a \"test\" $HOME"};
    program_.working_folder = (program_dir_.path() / "work").string();
    program_.pid = EndedPid();
    // The first hook reports program_, the second counts stops; the destructor clears both so no
    // later code calls into a destroyed fixture.
    SetUpdateHooks({[this] { return program_; }, [this] { ++stops_; }});
  }
  ~UpdateTest() override { SetUpdateHooks({}); }

  void Manifest(const std::string& version, const std::string& digest,
                const std::string& url_path = kDownloadPath) {
    Json manifest = {{"latest_version", version},
                     {"release_notes", "Faster check-out"},
                     {"binary_update_url", url_path.empty() ? "" : vendor_.BaseUrl() + url_path},
                     {"binary_sha256", digest}};
    vendor_.Reply("GET", kManifestPath, FakeReply::Json(200, manifest.dump()));
    // The download is always served at kDownloadPath, so a manifest pointing elsewhere gets no
    // file.
    vendor_.Reply("GET", kDownloadPath, FakeReply::Text(200, kNewProgram));
  }

  UpdateState State() {
    // The state is copied under the manager's lock, since the check and the background job change
    // it.
    std::lock_guard<std::mutex> guard(manager_.Lock());
    return manager_.Update();
  }

  size_t RequestsTo(const std::string& path) const {
    size_t count = 0;
    for (const RecordedRequest& request : vendor_.Requests()) count += request.path == path;
    return count;
  }

  fs::path Download(const std::string& version = "1.3.0") const {
    // Named as UpdateFileName gives, e.g. version 1.3.0 becomes
    // zanovi-hotel-pms_1.3.0_linux64.bin.
    return dir_ / "updates" / ("zanovi-hotel-pms_" + version + "_linux64.bin");
  }
  fs::path Script() const { return dir_ / "updates" / "apply_update.sh"; }

  TempDir program_dir_;
  RunningProgram program_;
  std::atomic<int> stops_{0};
};

TEST(CompareVersionsTest, ComparesThreeNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Only three numeric parts count: surrounding spaces and one leading v or V are dropped, missing
  // parts are 0, text after a number and a fourth part are ignored. Text that does not parse reads
  // as 0.0.0, so "abc" against 0.0.1 gives -1, and "vv1.3" loses just one v and loses to 1.2.0.
  const Case kCases[] = {
      {"v1.10.0", "1.9.9", 1},    {"1.9.9", "V1.10.0", -1}, {"1.2", "1.2.0", 0},
      {"1.2.0-beta", "1.2.0", 0}, {" 1.2.1 ", "1.2.0", 1},  {"2", "1.99.99", 1},
      {"1.2.0.9", "1.2.0", 0},    {"", "0.0.0", 0},         {"abc", "0.0.1", -1},
      {"vv1.3", "1.2.0", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
  }
}

TEST(UpdateFileNameTest, KeepsTheDownloadInsideTheUpdatesFolder) {
  EXPECT_EQ(UpdateFileName("zanovi-hotel-pms", "1.3.0"), "zanovi-hotel-pms_1.3.0_linux64.bin");
  // Slashes and spaces become underscores while dots stay, so no path separator reaches the file
  // name.
  EXPECT_EQ(UpdateFileName("zanovi-hotel-pms", "../../bin/x y"),
            "zanovi-hotel-pms_.._.._bin_x_y_linux64.bin");
}

TEST_F(UpdateTest, ManifestCases) {
  const std::string good = Sha256Hex(kNewProgram);
  struct Case {
    const char* name;
    std::string version;
    std::string digest;
    std::string url_path;
    const char* status;
    int downloads;
  };
  // Versions not newer than 1.2.0 skip the download; a wrong digest downloads once and is
  // discarded; an empty digest refuses without downloading; an empty link leaves "checking"; a
  // missing file counts one attempt. No case leaves a file or script.
  const Case kCases[] = {
      {"same version", "1.2.0", good, kDownloadPath, "up_to_date", 0},
      {"older version", "1.1.9", good, kDownloadPath, "up_to_date", 0},
      {"wrong digest", "1.3.0", std::string(64, 'a'), kDownloadPath, "up_to_date", 1},
      {"no digest", "1.3.0", "", kDownloadPath, "up_to_date", 0},
      {"no download link", "1.3.0", good, "", "checking", 0},
      {"download missing", "1.3.0", good, "/files/none", "up_to_date", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vendor_.ClearRequests();
    Manifest(c.version, c.digest, c.url_path);
    RunUpdateCheck(manager_);
    const UpdateState state = State();
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.latest_version, c.version);
    EXPECT_EQ(state.release_notes, "Faster check-out");
    EXPECT_TRUE(state.staged_update_file.empty());
    EXPECT_EQ(RequestsTo(kDownloadPath) + RequestsTo("/files/none"), size_t(c.downloads));
    EXPECT_FALSE(fs::exists(Download(c.version)));
    EXPECT_FALSE(fs::exists(Script()));
  }
  // The first recorded request is the manifest fetch, carrying os and current version in the query
  // and a User-Agent header.
  const RecordedRequest manifest = vendor_.Requests().front();
  EXPECT_EQ(manifest.target, std::string(kManifestPath) + "?os=linux64&current=1.2.0");
  EXPECT_EQ(manifest.Header("User-Agent"), "ZanoviSuite/1.2.0 (linux64)");
}

TEST_F(UpdateTest, ManifestThatIsNotAnObjectLeavesChecking) {
  vendor_.Reply("GET", kManifestPath, FakeReply::Text(200, "<html>maintenance</html>"));
  RunUpdateCheck(manager_);
  // A manifest that is not an object, HTML or a JSON array, leaves "checking", unlike a failed
  // connection, which gives "offline".
  EXPECT_EQ(State().status, "checking");
  vendor_.Reply("GET", kManifestPath, FakeReply::Json(200, "[]"));
  RunUpdateCheck(manager_);
  EXPECT_EQ(State().status, "checking");
}

TEST_F(UpdateTest, UnreachableServiceIsOffline) {
  VendorDown();
  RunUpdateCheck(manager_);
  EXPECT_EQ(State().status, "offline");
  // Without a manifest the latest version stays the current 1.2.0.
  EXPECT_EQ(State().latest_version, "1.2.0");
}

TEST_F(UpdateTest, VerifiedDownloadIsStagedOnceAndAnnounced) {
  // A padded version and an upper-case digest are both accepted: the version is trimmed to 1.3.0
  // and the digest matches.
  Manifest(" 1.3.0 ", UpperAscii(Sha256Hex(kNewProgram)));
  RunUpdateCheck(manager_);

  const UpdateState state = State();
  EXPECT_EQ(state.status, "ready_to_restart");
  EXPECT_EQ(state.latest_version, "1.3.0");
  EXPECT_EQ(state.staged_update_file, Script().string());
  EXPECT_EQ(ReadFile(Download()), kNewProgram);
  // The script is owner-only 0700 and its text equals UpdateScriptText, so the swap tests run the
  // same text.
  EXPECT_EQ(FileMode(Script().string()), 0700);
  EXPECT_EQ(ReadFile(Script()), UpdateScriptText(program_, Download().string(), Script().string()));

  const Json info = Json::parse(manager_.BuildSuiteInfo());
  EXPECT_EQ(info["update"]["readyToRestart"], true);
  const Json notifications = LoadNotifications(manager_);
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications[0]["title"], "Zanovi Stay: Hotel & Lodge Update Ready (v1.3.0)");
  EXPECT_EQ(notifications[0]["body"],
            "Verified update downloaded in background. Restart anytime to apply.");

  // Later runs of the job skip the check while the update waits.
  vendor_.ClearRequests();
  // While an update waits as ready_to_restart, the job requests neither manifest nor download.
  manager_.RunBackgroundJob();
  EXPECT_EQ(RequestsTo(kManifestPath), 0u);
  EXPECT_EQ(RequestsTo(kDownloadPath), 0u);
}

TEST_F(UpdateTest, OnlyOneBackgroundJobRunsAtATime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> arrived;
  std::atomic<int> manifests{0};
  // Only the first manifest request blocks, holding the first job inside the check; later requests
  // would answer at once, so the count shows none came.
  vendor_.Respond("GET", kManifestPath, [&](const RecordedRequest&) {
    if (manifests++ == 0) {
      arrived.set_value();
      released.wait();
    }
    return FakeReply::Json(200, R"({"latest_version":"1.2.0"})");
  });

  std::thread first([this] { manager_.RunBackgroundJob(); });
  // The other jobs start only once the first is inside the manifest fetch.
  arrived.get_future().wait();
  // While the first run waits for the manifest, the others return at once.
  std::vector<std::thread> others;
  for (int i = 0; i < 3; ++i) others.emplace_back([this] { manager_.RunBackgroundJob(); });
  for (std::thread& other : others) other.join();
  // While the first job is held, the status stays "checking".
  EXPECT_EQ(State().status, "checking");
  release.set_value();
  first.join();

  EXPECT_EQ(manifests.load(), 1);
  // Jobs that returned at once are not counted as runs.
  EXPECT_EQ(manager_.BackgroundJobRuns(), 1);
  EXPECT_EQ(State().status, "up_to_date");
}

// ---- The swap ----

class SwapTest : public UpdateTest {
 protected:
  fs::path Program() const { return program_dir_ / "zanovi-stay"; }
  std::string Ran() const { return ReadFile(program_dir_ / "ran.txt"); }
  std::string RanAs(const std::string& tag) const {
    // Expected ran.txt: the tag, the working folder from pwd, then each argument on its own line.
    return tag + "\n" + program_.working_folder + "\n--headless\nit's a \"test\" $HOME\n";
  }
  // Stages a download of the new stand-in and returns the script's path.
  std::string Stage() {
    // The script takes the download path from UpdateScriptText, so any name in the updates folder
    // works; the digest is not checked here.
    const std::string download = (dir_ / "updates" / "new.bin").string();
    WriteFile(download, StandIn(program_dir_.path(), "new"));
    const std::string script = Script().string();
    WriteFileAtomically(script, UpdateScriptText(program_, download, script), 0700);
    return script;
  }
};

TEST_F(SwapTest, ScriptSwapsKeepsTheOldOneAndStartsTheNewWithTheSameArguments) {
  const std::string old_program = ReadFile(Program());
  const std::string script = Stage();
  // program_.pid has ended, so the script starts the swap without waiting.
  ASSERT_TRUE(RunProcess("/bin/sh", {script}, 20000).ok);

  EXPECT_EQ(Ran(), RanAs("new"));
  // The old program is kept as .bak, the new file gets execute bits, and the script deletes
  // itself, the download and the .new file.
  EXPECT_EQ(ReadFile(Program().string() + ".bak"), old_program);
  EXPECT_EQ(ReadFile(Program()), StandIn(program_dir_.path(), "new"));
  EXPECT_EQ(FileMode(Program().string()) & 0111, 0111);
  EXPECT_FALSE(fs::exists(script));
  EXPECT_FALSE(fs::exists(dir_ / "updates" / "new.bin"));
  EXPECT_FALSE(fs::exists(Program().string() + ".new"));
}

TEST_F(SwapTest, ScriptWaitsForTheProgramToEnd) {
  // The "program" writes its id, lives a second and leaves a mark as it ends.
  const fs::path pid_file = dir_ / "pid.txt", ended = dir_ / "ended.txt";
  // The background shell writes its pid, sleeps one second, then leaves the ended mark.
  std::thread running([&] {
    RunProcess(
        "/bin/sh",
        {"-c", "echo $$ > '" + pid_file.string() + "'; sleep 1; echo > '" + ended.string() + "'"},
        20000);
  });
  long long pid = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until the pid file holds a number, bounded at 20 seconds.
  while (!ParseInt(ReadFile(pid_file), pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  program_.pid = pid;
  const std::string script = Stage();
  EXPECT_TRUE(RunProcess("/bin/sh", {script}, 20000).ok);
  // The mark exists when the script returns, so the swap waited for the pid to end.
  EXPECT_TRUE(fs::exists(ended));  // the swap came after the program's end
  EXPECT_EQ(Ran(), RanAs("new"));
  running.join();
}

TEST_F(SwapTest, FailedSwapLeavesTheOldProgramInPlaceAndRunning) {
  struct Case {
    const char* name;
    std::function<void()> break_swap;
  };
  // Each case breaks the staged swap before the script runs: the download removed, or a folder at
  // the .new path.
  const Case kCases[] = {
      {"download gone", [this] { fs::remove(dir_ / "updates" / "new.bin"); }},
      // A folder in the way of the new file: the final move cannot replace the program.
      {"move refused", [this] { fs::create_directories(Program().string() + ".new"); }},
  };
  const std::string old_program = ReadFile(Program());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string script = Stage();
    c.break_swap();
    RunProcess("/bin/sh", {script}, 20000);
    // On failure the old file stays, the old program is started again and the script still removes
    // itself.
    EXPECT_EQ(ReadFile(Program()), old_program);
    EXPECT_EQ(Ran(), RanAs("old"));
    EXPECT_FALSE(fs::exists(script));
  }
}

TEST_F(SwapTest, RestartRouteStartsTheStagedScriptOnceAndStopsTheProgram) {
  Manifest("1.3.0", Sha256Hex(kNewProgram));
  RunUpdateCheck(manager_);
  ASSERT_EQ(State().status, "ready_to_restart");

  int status = 0;
  std::string body;
  const SuiteRequest restart{"POST", "/api/zanovi/restart-update", "", "", "127.0.0.1"};
  // The route calls the stop hook once and clears staged_update_file before answering.
  ASSERT_TRUE(HandleSupportRoute(manager_, restart, status, body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"restarting":true})");
  EXPECT_EQ(stops_.load(), 1);
  EXPECT_TRUE(State().staged_update_file.empty());

  // The detached script swaps in the download, which prints and ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The script runs detached, so the test waits up to 20 seconds for it to remove itself and for
  // the program file to hold kNewProgram.
  while (fs::exists(Script()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(fs::exists(Script()));
  while (ReadFile(Program()) != kNewProgram && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(ReadFile(Program()), kNewProgram);

  // Nothing staged any more: the route only stops the program.
  ASSERT_TRUE(HandleSupportRoute(manager_, restart, status, body));
  // With nothing staged, the route still answers and calls the stop hook, but starts no script.
  EXPECT_EQ(stops_.load(), 2);
}

TEST_F(UpdateTest, CheckUpdateRouteStartsTheJob) {
  int status = 0;
  std::string body;
  // The route answers at once and the check runs in the background, so the test waits up to 20
  // seconds for the manifest request.
  ASSERT_TRUE(
      HandleSupportRoute(manager_, {"POST", "/api/zanovi/check-update", "", "", ""}, status, body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(
      body,
      R"({"ok":true,"message":"Checking zanovi.co.ke for the latest updates in the background."})");
  EXPECT_TRUE(vendor_.WaitForRequests(1, std::chrono::seconds(20)));
  EXPECT_EQ(vendor_.Requests().back().path, kManifestPath);
}

}  // namespace
}  // namespace zanovi::testing
