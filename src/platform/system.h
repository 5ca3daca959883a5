// Operating-system facilities the program needs, behind one small interface so
// that nothing outside this folder includes an OS header.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

// Folder of the running executable, absolute, ending in "/".
std::string ExecutableFolder();

// True when a TCP connection to 127.0.0.1 on the port succeeds.
bool IsLocalPortOpen(int port);

// The value of an environment variable, or empty text when unset.
std::string GetEnv(const char* name);

// True when a graphical session is available (X11 or Wayland).
bool HasDisplay();

// Opens a URL in the desktop's default browser ("xdg-open URL", run with an
// argument vector, never through a shell). False when it could not be started.
bool OpenUrlInBrowser(const std::string& url);

// Blocks SIGINT and SIGTERM for this thread and every thread created after it,
// so that WaitForStopSignal can take them synchronously. Call first in main.
void BlockStopSignals();

// Bounds the C library's allocator to two arenas, so that the server's worker
// threads share their free memory instead of each keeping its own (on glibc
// every thread that allocates may otherwise get an arena of its own).
void LimitMemoryArenas();
// Waits up to timeout_ms for SIGINT or SIGTERM; true when one arrived.
bool WaitForStopSignal(int timeout_ms);

void SleepMs(int ms);

}  // namespace zanovi
