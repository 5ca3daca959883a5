#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/clock.h"

extern char** environ;

namespace zanovi {
namespace {

constexpr size_t kReadChunkBytes = 4096;
constexpr int kPollIntervalMs = 25;

// Closes a descriptor once, on every path out of a call.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no blocked signals and default dispositions for
  // the ones the program itself blocks or ignores (the main thread blocks
  // SIGINT and SIGTERM to take them synchronously), plus the given flags.
  void CleanSignals(short extra_flags) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
      sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(
        &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

std::vector<char*> ArgumentVector(const std::string& executable,
                                  const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Appends whatever the non-blocking pipe holds, in reads of up to 4096 bytes.
// True once the pipe reports its end (every writer closed) or fails.
bool DrainPipe(int fd, std::string& buffer) {
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// Waits for the child's end; false when it cannot be waited for.
bool WaitForExit(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

std::string TrimControl(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

ProcessResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                         int timeout_ms) {
  ProcessResult result;
  int fds[2];
  // Close-on-exec, so a child started at the same time by another thread
  // does not inherit this call's pipe and keep it open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), STDERR_FILENO);
  posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its own process group, so a time-out kills what the child started too
  // (a shell's children would otherwise keep the pipe open).
  setup.CleanSignals(POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(setup.attr(), 0);

  std::vector<char*> argv = ArgumentVector(executable, args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, executable.c_str(), setup.actions(), setup.attr(), argv.data(), environ) !=
      0) {
    return result;
  }
  write_end.Close();

  // Real elapsed time, whatever clock the program's "now" comes from.
  const SystemClock clock;
  const int64_t start_ms = clock.SteadyMs();
  std::string buffer;
  bool pipe_ended = false;
  int status = 0;
  bool exited = false;
  for (;;) {
    if (!pipe_ended) pipe_ended = DrainPipe(read_end.get(), buffer);
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      exited = true;
      break;
    }
    if (waited < 0 && errno != EINTR) break;
    if (timeout_ms >= 1 && clock.SteadyMs() - start_ms > timeout_ms) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      WaitForExit(pid, status);
      break;
    }
    pollfd wait_for_output{read_end.get(), POLLIN, 0};
    ::poll(&wait_for_output, pipe_ended ? 0 : 1, kPollIntervalMs);
  }
  if (!pipe_ended) DrainPipe(read_end.get(), buffer);

  result.output = TrimControl(buffer);
  result.ok = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

bool SpawnDetached(const std::string& executable, const std::vector<std::string>& args) {
  SpawnSetup setup;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  setup.CleanSignals(POSIX_SPAWN_SETSID);

  std::vector<char*> argv = ArgumentVector(executable, args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, executable.c_str(), setup.actions(), setup.attr(), argv.data(), environ) !=
      0) {
    return false;
  }
  try {
    std::thread([pid] {
      int status = 0;
      WaitForExit(pid, status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the child still runs; it stays a zombie
    // until the program ends.
  }
  return true;
}

}  // namespace zanovi
