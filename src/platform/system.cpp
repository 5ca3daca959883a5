/*
 * Thin wrappers over POSIX and glibc calls: locating the executable, probing a loopback TCP port,
 * reading the environment, starting the browser, tuning malloc and handling the stop signals.
 * BlockStopSignals has to run before other threads start, so that WaitForStopSignal can take
 * SIGINT and SIGTERM synchronously.
 */
#include "platform/system.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace zanovi {

std::string ExecutableFolder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, the folder falls back to the current directory.
  if (error) exe = std::filesystem::current_path() / "zanovi-stay";
  std::string folder = exe.parent_path().string();
  // A root parent "/" already ends in a slash, so it is not doubled.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsLocalPortOpen(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only an accepted connection counts; a refusal or any other failure gives false.
  const bool open = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return open;
}

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool HasDisplay() { return !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty(); }

bool OpenUrlInBrowser(const std::string& url) {
  // xdg-open hands the URL to the browser and exits; it is reaped off the caller's path.
  return SpawnDetached("xdg-open", {url});
}

namespace {
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void LimitMemoryArenas() { mallopt(M_ARENA_MAX, 2); }

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  // Only the calling thread's mask changes, but threads created afterwards inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForStopSignal(int timeout_ms) {
  const sigset_t set = StopSignals();
  // Example: 2500 ms becomes {2 s, 500000000 ns}. sigtimedwait consumes the signal it returns.
  timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  return sigtimedwait(&set, nullptr, &timeout) > 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace zanovi
