/*
 * Runs a private cupsd for tests. The constructor points CUPS_SERVER at a socket in the object's
 * temp folder and sets aside HOME, LPDEST and PRINTER. Start() writes both configuration files and
 * the pass-through PPD, spawns cupsd under timeout, and polls until lpstat -r reports it running,
 * so it must come before the printer calls. Each printer call runs one admin tool through RunTool,
 * which leaves the tool's output in error() on failure. The destructor signals the process and
 * puts the saved environment back.
 */
#include "support/cups_scheduler.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"

// Handed to posix_spawn so cupsd inherits the CUPS_SERVER and HOME values the constructor set.
extern char** environ;

namespace zanovi::testing {
namespace {

// kToolTimeoutMs bounds each client tool run, kStartLimit bounds both Start and WaitUntilIdle, and
// kPollStep is the sleep between polls.
constexpr int kToolTimeoutMs = 15000;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// The tool's full path: PATH first, then the system folders, where the
// administration tools live even when PATH leaves them out.
std::string FindTool(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    // The <= lets a trailing colon yield an empty last entry: for "a:", start 0 finds end 1 and
    // gives "a", then start 2 finds nothing and gives "", and start 3 ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) folders.push_back(folder);
  for (const std::string& folder : folders) {
    // Empty PATH entries are skipped, not read as the current folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // An empty result means not found, which Installed() checks.
  return {};
}

// A driver that hands every document to the device unchanged: gziptoany
// copies its input (the scheduler writes a file: device only through a
// filter, so a queue without any filter would print nothing there).
constexpr char kPassThroughPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASSTHRU.PPD"
*Manufacturer: "Test"
*Product: "(Pass-through)"
*ModelName: "Pass-through file printer"
*ShortNickName: "Pass-through file printer"
*NickName: "Pass-through file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "text/plain 0 gziptoany"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*cupsFilter: "application/octet-stream 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

}  // namespace

bool CupsScheduler::Installed() {
  for (const char* tool : {"cupsd", "lp", "lpstat", "lpadmin", "cupsdisable", "cupsreject"})
    if (FindTool(tool).empty()) return false;
  // The PPD's cupsFilter lines name gziptoany, so without it no queue made here could print.
  return std::filesystem::exists("/usr/lib/cups/filter/gziptoany");
}

CupsScheduler::CupsScheduler() {
  for (const char* name : {"CUPS_SERVER", "HOME", "LPDEST", "PRINTER"}) {
    const char* value = getenv(name);
    // nullopt records that the variable was unset, so the destructor unsets it instead of setting
    // it to an empty string.
    saved_environment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  // Set before Start, so the lpstat poll there and every later tool reach this socket.
  setenv("CUPS_SERVER", SocketPath().c_str(), 1);
  setenv("HOME", dir_.path().c_str(), 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
}

CupsScheduler::~CupsScheduler() {
  // pid_ is still -1 when Start never spawned or cupsd ended during start, so nothing is signalled
  // then.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid returns 0 while the child still runs; any other result ends the wait.
    while (::waitpid(pid_, &wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &wait_status, 0);
        break;
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }
  for (const auto& [name, value] : saved_environment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

bool CupsScheduler::Start() {
  const std::filesystem::path& root = dir_.path();
  // When run as root the scheduler's filters run as the "lp" user, who must
  // reach the spool folder inside this one.
  const bool as_root = ::geteuid() == 0;
  // 0755 lets the lp user traverse the temp folder to reach the spool.
  if (as_root) ::chmod(root.c_str(), 0755);
  for (const char* folder : {"spool/temp", "state", "cache", "log", "ppd"})
    std::filesystem::create_directories(root / folder);

  std::string account;
  if (!as_root) {
    const passwd* user = ::getpwuid(::geteuid());
    const group* user_group = ::getgrgid(::getegid());
    if (user == nullptr || user_group == nullptr) {
      error_ = "cannot name the current user and group";
      return false;
    }
    // The User and Group lines are written only when not root, and they name the account the tests
    // run as.
    account = std::string("User ") + user->pw_name + "\nGroup " + user_group->gr_name + "\n";
  }
  const std::string base = root.string();
  // Every path is absolute under the temp folder. FileDevice Yes allows the file: URIs that
  // AddFilePrinter uses.
  WriteFile(root / "cups-files.conf",
            "FileDevice Yes\n" + account + "ServerRoot " + base + "\nStateDir " + base +
                "/state\nCacheDir " + base + "/cache\nRequestRoot " + base + "/spool\nTempDir " +
                base + "/spool/temp\nAccessLog " + base + "/log/access_log\nErrorLog " + base +
                "/log/error_log\nPageLog " + base + "/log/page_log\n");
  // The scheduler listens only on the socket, with browsing, sharing and the web interface off.
  WriteFile(root / "cupsd.conf",
            "Listen " + SocketPath() +
                "\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                "LogLevel warn\nMaxLogSize 0\nPreserveJobHistory No\nPreserveJobFiles No\n"
                "<Policy default>\n"
                "JobPrivateAccess all\nJobPrivateValues none\n"
                "SubscriptionPrivateAccess all\nSubscriptionPrivateValues none\n"
                "<Limit All>\nOrder Allow,Deny\n</Limit>\n</Policy>\n");
  WriteFile(root / "passthru.ppd", kPassThroughPpd);

  // coreutils' timeout bounds the scheduler's life should the test die
  // before stopping it.
  const std::string timeout_tool = FindTool("timeout");
  const std::string cupsd = FindTool("cupsd");
  const std::string conf = (root / "cupsd.conf").string();
  const std::string files = (root / "cups-files.conf").string();
  // timeout ends cupsd after 600 s, and kills it 5 s later if it is still alive; -f keeps cupsd in
  // the foreground under it. pid_ therefore names the timeout process, not cupsd.
  std::vector<std::string> args = {
      timeout_tool, "--kill-after=5", "600", cupsd, "-f", "-c", conf, "-s", files};
  std::vector<char*> argv;
  // The pointers stay valid because args is not changed before the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = (root / "log/cupsd.out").string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // stderr is a copy of stdout, so both streams land in cupsd.out, which is read back when cupsd
  // ends early.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error_ = "cupsd could not be started";
    return false;
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int wait_status = 0;
    // The child ended before answering: it is reaped here, and pid_ is cleared so the destructor
    // sends no signal.
    if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "cupsd ended at start: " + ReadFile(root / "log/cupsd.out") +
               ReadFile(root / "log/error_log");
      return false;
    }
    // The socket can exist before the scheduler answers, so lpstat -r confirms it.
    if (std::filesystem::exists(SocketPath())) {
      // env sets LC_ALL=C only for lpstat, so its message is in a fixed language and the exact
      // comparison below can hold.
      const ProcessResult answer =
          RunProcess("env", {"LC_ALL=C", FindTool("lpstat"), "-r"}, kToolTimeoutMs);
      if (answer.ok && answer.output == "scheduler is running") return true;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  error_ = "cupsd did not answer in time: " + ReadFile(root / "log/error_log");
  return false;
}

bool CupsScheduler::RunTool(const std::string& tool, const std::vector<std::string>& args) {
  const ProcessResult result = RunProcess(FindTool(tool), args, kToolTimeoutMs);
  // error_ is overwritten only on failure, so an earlier reason stays after later successes.
  if (!result.ok) error_ = tool + ": " + result.output;
  return result.ok;
}

bool CupsScheduler::AddFilePrinter(const std::string& name, const std::filesystem::path& output) {
  // -P installs the pass-through driver, and -E enables the queue and makes it accept jobs.
  return RunTool("lpadmin", {"-p", name, "-v", "file://" + output.string(), "-P",
                             (dir_.path() / "passthru.ppd").string(), "-E"});
}

bool CupsScheduler::SetDefault(const std::string& name) { return RunTool("lpadmin", {"-d", name}); }

bool CupsScheduler::Stop(const std::string& name) { return RunTool("cupsdisable", {name}); }

bool CupsScheduler::Refuse(const std::string& name) { return RunTool("cupsreject", {name}); }

bool CupsScheduler::WaitUntilIdle() {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const ProcessResult jobs = RunProcess(FindTool("lpstat"), {"-o"}, kToolTimeoutMs);
    // lpstat -o lists pending jobs, so empty output is taken as idle.
    if (jobs.output.empty()) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  // The error log is attached to explain why the jobs did not finish.
  error_ = "jobs still pending: " + ReadFile(dir_.path() / "log/error_log");
  return false;
}

}  // namespace zanovi::testing
