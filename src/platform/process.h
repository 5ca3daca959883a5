// Child programs: run one to its end and capture what it prints, or start one
// and leave it running. Programs get an argument vector, never a shell command
// line, so no character of an argument is interpreted by a shell.
//
// Thread-safe: called at the same time from the HTTP server's connection
// threads and the suite's worker threads; calls share no state.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

struct ProcessResult {
  bool ok = false;     // the child ran and exited with code 0
  std::string output;  // standard output and standard error, interleaved
};

// Runs the program (a bare name is searched in PATH) with the arguments in
// order; standard input reads nothing. Standard output and standard error
// share one pipe that is drained while the child runs, so a child printing
// more than the pipe holds never blocks. timeout_ms >= 1 bounds the run: a
// child still running after it is killed (with everything it started) and
// the result is false with what it printed so far; 0 or less means no limit.
// The output loses leading and trailing bytes up to and including the space.
// A program that cannot be started gives false and empty output.
ProcessResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                         int timeout_ms);

// Starts the program with the arguments and does not wait for it: its input
// and output go to /dev/null, it runs in its own session, and it is reaped
// by a background thread when it ends. False when it could not be started.
bool SpawnDetached(const std::string& executable, const std::vector<std::string>& args);

}  // namespace zanovi
