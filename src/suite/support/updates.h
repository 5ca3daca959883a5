// Software updates: the manifest check of the background job, the verified
// download into the updates folder, and the swap script that puts the new
// executable in place once this process has ended.
//
// Thread-safety: the update state lives in TZanoviManager::Update() and is
// read and written only under the manager lock; web calls, the download and
// the digest run without it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "suite/zanovi_manager.h"

namespace zanovi {

// The swap script in the updates folder.
inline constexpr char kUpdateScriptName[] = "apply_update.sh";
// How long the swap script waits for this process to end, in seconds; a
// program still running after that is left alone and nothing is swapped.
inline constexpr int kSwapWaitSeconds = 60;

// 1 when version a is newer than b, -1 when older, 0 when equal. Blanks and
// one leading "v" or "V" are ignored; the first three dot-separated parts
// count as integers, a missing part or one that is not a number as 0
// ("1.2" equals "1.2.0", and so does "1.2.0-beta").
int CompareVersions(const std::string& a, const std::string& b);

// The downloaded file's name: app slug + "_" + version + "_linux64.bin". Any
// character of the version other than letters, digits, ".", "-" and "_"
// becomes "_", so a manifest cannot steer the file out of the updates folder.
std::string UpdateFileName(const std::string& app_slug, const std::string& version);

// The running program as the swap script restarts it.
struct RunningProgram {
  std::string executable;              // absolute path of the executable
  std::vector<std::string> arguments;  // the command line without the program name
  std::string working_folder;
  long long pid = 0;
};

// This process, read from /proc/self.
RunningProgram ThisProgram();

// The POSIX shell script that applies a download: waits for the program's
// process to end (at most kSwapWaitSeconds), copies the download beside the
// executable with its run bit, keeps the old executable as "<executable>.bak",
// renames the new one over the old in one step, deletes the download and
// itself, and starts the executable in place with the same arguments from the
// same working folder. When any step of the swap fails, the old executable
// stays in place and is the one started. Every path and argument is
// single-quoted, so none is interpreted by the shell.
std::string UpdateScriptText(const RunningProgram& program, const std::string& download,
                             const std::string& script_path);

// Starts the staged swap script, if any, as its own detached process
// ("/bin/sh" and the script's path) and clears it from the update state, so
// it runs once. A script whose file has disappeared is ignored. Takes the
// manager lock.
void RunStagedUpdate(TZanoviManager& manager);

// Asks this process for its orderly shutdown: SIGTERM to itself (sent by
// "kill" with an argument vector), which the main thread waits for. The
// server finishes the replies in progress before it stops, so the
// restart-update route calls this before its reply is written. Exit code 0.
void StopThisProgram();

// Seams for tests: the program a staged script restarts, and what ending the
// program does. An empty member restores the default (ThisProgram,
// StopThisProgram).
struct UpdateHooks {
  std::function<RunningProgram()> running_program;
  std::function<void()> stop_program;
};
void SetUpdateHooks(UpdateHooks hooks);

}  // namespace zanovi
