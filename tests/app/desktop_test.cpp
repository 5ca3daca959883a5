// Runs the real program on a virtual display (Xvfb): the web view companion
// shows the page, hands outside links to the browser and prints through the GTK
// print dialog; without the companion the browser opens beside the controller
// window, whose buttons reopen the page and end the program in order. Skipped
// when the build has no desktop host or Xvfb/xdotool are not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/desktop/desktop_host.h"
#include "app/launcher.h"
#include "common/text.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Generous: a sanitizer build starting WebKit on a busy two-core machine.
constexpr int kWindowWaitMs = 120000;
constexpr int kExitWaitMs = 60000;

std::string FindOnPath(const std::string& name) {
  std::istringstream path(GetEnv("PATH") + ":/usr/bin:/bin");
  for (std::string folder; std::getline(path, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
      return folder + "/" + name;
  }
  return "";
}

bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    SleepMs(100);
  }
  return done();
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            int stdout_fd = -1, int stderr_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  std::vector<std::string> args = arguments;
  std::vector<std::string> env = environment;
  std::vector<char*> argv, envp;
  for (auto& text : args) argv.push_back(text.data());
  for (auto& text : env) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Exit code, 128 + signal, or -1 while the process still runs after timeout_ms.
int WaitExit(pid_t pid, int timeout_ms) {
  int status = 0;
  int code = -1;
  PollUntil(
      [&] {
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout_ms);
  return code;
}

// A private X server on the first free display number.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    const int null_fd = open("/dev/null", O_WRONLY);
    pid_ = Spawn({FindOnPath("Xvfb"), "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                  "1600x1000x24", "-nolisten", "tcp"},
                 {"PATH=/usr/bin:/bin"}, null_fd, null_fd);
    close(pipe_fds[1]);
    close(null_fd);
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(pipe_fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (WaitExit(pid_, 10000) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct ToolResult {
  int code = -1;
  std::string output;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZANOVI_DESKTOP_GTK_BUILD) GTEST_SKIP() << "built without GTK";
    for (const char* tool : {"Xvfb", "xdotool", "python3"})
      if (FindOnPath(tool).empty()) GTEST_SKIP() << tool << " not installed";
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    // A stand-in browser that records what it was asked to open.
    fs::create_directories(folder_ / "bin");
    testing::WriteFile(
        folder_ / "bin" / "xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (folder_ / "browser.log").string() + "'\n");
    fs::permissions(folder_ / "bin" / "xdg-open", fs::perms::owner_all);
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / "zanovi-stay", folder_ / "zanovi-stay");
    fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / kControllerLibraryName,
                  folder_ / kControllerLibraryName);
    fs::copy(fs::path(ZANOVI_SOURCE_DIR) / "ui", folder_ / "ui", fs::copy_options::recursive);
    port_ = testing::FreePort();
    url_ = LocalUrl(port_);
  }

  void TearDown() override {
    if (pid_ > 0 && WaitExit(pid_, 0) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::vector<std::string> Environment(bool check_leaks) const {
    return {"DISPLAY=" + display_->name(), "PATH=" + (folder_ / "bin").string() + ":/usr/bin:/bin",
            "HOME=" + (folder_ / "home").string(), "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
            "ZANOVI_PORT=" + std::to_string(port_), "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
            "LANG=C.UTF-8",
            // A stand-in companion, where a test puts one, declines to run.
            "ZANOVI_FAKE_WEBVIEW_RESULT=0",
            "ZANOVI_FAKE_WEBVIEW_LOG=" + (folder_ / "companion.log").string(),
            // The toolkit libraries keep caches until exit; LeakSanitizer's own
            // tracer cannot stop WebKit's threads, so the web view runs without it.
            std::string("LSAN_OPTIONS=suppressions=") + ZANOVI_SOURCE_DIR +
                "/tests/app/desktop/lsan.supp",
            check_leaks ? "ASAN_OPTIONS=detect_leaks=1" : "ASAN_OPTIONS=detect_leaks=0"};
  }

  void StartProgram(bool check_leaks) {
    const int log_fd = open((folder_ / "program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = Spawn({(folder_ / "zanovi-stay").string()}, Environment(check_leaks), log_fd, log_fd);
    close(log_fd);
    ASSERT_GT(pid_, 0);
  }

  ToolResult Tool(std::vector<std::string> arguments) {
    arguments[0] = FindOnPath(arguments[0]);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = Spawn(arguments, Environment(false), pipe_fds[1]);
    close(pipe_fds[1]);
    ToolResult result;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      result.output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    result.code = pid > 0 ? WaitExit(pid, 30000) : -1;
    return result;
  }

  // The id of the first window whose title matches the pattern; "" when none.
  std::string FindWindow(const std::string& pattern) {
    const ToolResult found = Tool({"xdotool", "search", "--name", pattern});
    return found.output.substr(0, found.output.find('\n'));
  }
  std::string WaitForWindow(const std::string& pattern) {
    std::string id;
    PollUntil([&] { return !(id = FindWindow(pattern)).empty() || WaitExit(pid_, 0) >= 0; },
              kWindowWaitMs);
    return id;
  }

  std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  std::string WindowName(const std::string& id) {
    return Trimmed(Tool({"xdotool", "getwindowname", id}).output);
  }
  void Click(const std::string& id, int x, int y) {
    Tool({"xdotool", "mousemove", "--sync", "--window", id, std::to_string(x), std::to_string(y)});
    Tool({"xdotool", "click", "1"});
  }
  // The window manager's close box: a WM_DELETE_WINDOW request.
  void CloseWindow(const std::string& id) {
    EXPECT_EQ(
        Tool({"python3", std::string(ZANOVI_SOURCE_DIR) + "/tests/app/desktop/close-window", id})
            .code,
        0);
  }

  std::vector<std::string> BrowserLog() {
    std::istringstream text(testing::ReadFile(folder_ / "browser.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  bool WaitForBrowserLines(size_t count) {
    return PollUntil([&] { return BrowserLog().size() >= count; }, kWindowWaitMs);
  }

  std::string ProgramLog() { return testing::ReadFile(folder_ / "program.log"); }

  TempDir folder_;
  std::unique_ptr<VirtualDisplay> display_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
};

// The page reports from inside the web view: once it has the program's state it
// follows a link to another site (which must reach the browser, not the window)
// and then prints (which must open the GTK print dialog).
constexpr const char* kPageProbe = R"(<script>
fetch('/api/state').then(r => r.json()).then(state => {
  location.href = 'https://example.invalid/desk-loaded?' + encodeURIComponent(Object.keys(state).join(','));
  setTimeout(() => window.print(), 200);
});
</script>
</head>)";

TEST_F(DesktopTest, WebViewShowsThePageAndEndsInOrderWhenClosed) {
  if (!ZANOVI_WEBVIEW_BUILD) GTEST_SKIP() << "built without WebKitGTK";
  fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / kWebViewLibraryName, folder_ / kWebViewLibraryName);
  std::string page = testing::ReadFile(folder_ / "ui" / "index.html");
  const size_t head_end = page.find("</head>");
  ASSERT_NE(head_end, std::string::npos);
  page.replace(head_end, 7, kPageProbe);
  testing::WriteFile(folder_ / "ui" / "index.html", page);

  StartProgram(false);
  const std::string window = WaitForWindow("^" + std::string(kApplicationTitle) + "$");
  ASSERT_FALSE(window.empty()) << ProgramLog();
  EXPECT_EQ(WindowName(window), kApplicationTitle);

  // The page fetched the state; its outside link went to the browser. The
  // program's own page never did: the web view showed it.
  ASSERT_TRUE(WaitForBrowserLines(1)) << ProgramLog();
  const std::vector<std::string> opened = BrowserLog();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(StartsWith(opened[0], "https://example.invalid/desk-loaded?")) << opened[0];
  EXPECT_NE(opened[0].find("settings"), std::string::npos) << opened[0];

  // window.print() brings up the print dialog; Escape cancels it.
  std::string dialog;
  ASSERT_TRUE(PollUntil([&] { return !(dialog = FindWindow("^Print$")).empty(); }, kWindowWaitMs))
      << ProgramLog();
  Tool({"xdotool", "windowfocus", "--sync", dialog});
  Tool({"xdotool", "key", "--window", dialog, "Escape"});
  EXPECT_TRUE(PollUntil([&] { return FindWindow("^Print$").empty(); }, kExitWaitMs));

  CloseWindow(window);
  EXPECT_EQ(WaitExit(pid_, kExitWaitMs), 0) << ProgramLog();
  EXPECT_EQ(BrowserLog().size(), 1u);  // no controller window, no browser for the page
  const fs::path wal = folder_ / "data" / "hotel_pms.sqlite3-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

// How the controller window is ended; each must shut the program down in order.
enum class Ending { kQuitButton, kCloseBox, kStopSignal };

class ControllerWindowTest : public DesktopTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ControllerWindowTest, OpensTheBrowserFirstReopensAndEndsInOrder) {
  // A companion that declines (as when its runtime is missing) is not retried.
  fs::copy_file(ZANOVI_FAKE_WEBVIEW, folder_ / kWebViewLibraryName);
  StartProgram(true);

  const std::string window = WaitForWindow("Engine Running$");
  ASSERT_FALSE(window.empty()) << ProgramLog();
  EXPECT_EQ(WindowName(window), ControllerWindowTitle(kApplicationTitle));
  const std::string geometry = Tool({"xdotool", "getwindowgeometry", window}).output;
  EXPECT_NE(geometry.find("Position: 180,180"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 480x190"), std::string::npos) << geometry;
  EXPECT_EQ(Trimmed(Tool({"xdotool", "search", "--classname", kControllerWindowClass}).output),
            window);
  ASSERT_TRUE(WaitForBrowserLines(1));
  EXPECT_EQ(BrowserLog(), std::vector<std::string>{url_});
  EXPECT_NE(testing::ReadFile(folder_ / "companion.log").find(url_), std::string::npos);

  // "Open Application Window" opens the page again, each time it is pressed.
  Click(window, 18 + 105, 98 + 18);
  ASSERT_TRUE(WaitForBrowserLines(2)) << ProgramLog();
  Click(window, 18 + 105, 98 + 18);
  ASSERT_TRUE(WaitForBrowserLines(3)) << ProgramLog();
  EXPECT_EQ(BrowserLog(), (std::vector<std::string>{url_, url_, url_}));

  switch (GetParam()) {
    case Ending::kQuitButton:
      Click(window, 244 + 100, 98 + 18);
      break;
    case Ending::kCloseBox:
      CloseWindow(window);
      break;
    case Ending::kStopSignal:
      kill(pid_, SIGTERM);
      break;
  }
  EXPECT_EQ(WaitExit(pid_, kExitWaitMs), 0) << ProgramLog();
  const fs::path wal = folder_ / "data" / "hotel_pms.sqlite3-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, ControllerWindowTest,
                         ::testing::Values(Ending::kQuitButton, Ending::kCloseBox,
                                           Ending::kStopSignal),
                         [](const ::testing::TestParamInfo<Ending>& ending) {
                           switch (ending.param) {
                             case Ending::kQuitButton:
                               return "QuitButton";
                             case Ending::kCloseBox:
                               return "CloseBox";
                             default:
                               return "StopSignal";
                           }
                         });

TEST(DesktopWithoutDisplay, ServesLikeHeadlessUntilStopped) {
  TempDir folder;
  fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / "zanovi-stay", folder / "zanovi-stay");
  fs::copy(fs::path(ZANOVI_SOURCE_DIR) / "ui", folder / "ui", fs::copy_options::recursive);
  for (const char* library : {kWebViewLibraryName, kControllerLibraryName}) {
    if (fs::exists(fs::path(ZANOVI_BINARY_DIR) / library))
      fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / library, folder / library);
  }
  const int port = testing::FreePort();
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  const pid_t pid =
      Spawn({(folder / "zanovi-stay").string()},
            {"PATH=/usr/bin:/bin", "ZANOVI_PORT=" + std::to_string(port)}, out_pipe[1]);
  close(out_pipe[1]);
  ASSERT_GT(pid, 0);
  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out_pipe[0]);
  EXPECT_EQ(line, "[ZanoviCode] Local engine listening at " + LocalUrl(port));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, kExitWaitMs), 0);
}

}  // namespace
}  // namespace zanovi
