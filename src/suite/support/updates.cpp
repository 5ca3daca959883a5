// Software updates: the background job's update step, the swap script and
// its launch.
#include "suite/support/updates.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/request_values.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "suite/integrations/business.h"
#include "suite/integrations/outbound_http.h"
#include "suite/suite_routes.h"
#include "suite/suite_text.h"

namespace zanovi {

namespace {

constexpr char kUpdateReadyBody[] =
    "Verified update downloaded in background. Restart anytime to apply.";
// The swap script polls for the old process this often, in tenths of a second.
constexpr int kSwapPollTenths = 2;

std::mutex hooks_mutex;
UpdateHooks& Hooks() {
  static UpdateHooks hooks;
  return hooks;
}

RunningProgram ProgramToRestart() {
  std::function<RunningProgram()> running_program;
  {
    std::lock_guard<std::mutex> guard(hooks_mutex);
    running_program = Hooks().running_program;
  }
  // Without a hook the current process is restarted. The hook is copied out under hooks_mutex and
  // called after the lock is released, so a hook may call SetUpdateHooks without deadlocking.
  return running_program ? running_program() : ThisProgram();
}

// One version part as an integer; 0 when it is not a number.
long long VersionPart(const std::vector<std::string>& parts, size_t index) {
  long long value = 0;
  // A missing part, an empty one (as in "1..2") or text such as "0-beta" all count as 0.
  if (index >= parts.size() || !ParseInt(parts[index], value)) return 0;
  return value;
}

std::vector<std::string> VersionParts(const std::string& version) {
  std::string text = Trim(version);
  // Splitting never yields an empty list: "" gives one empty part, and "v1.2" gives "1" and "2".
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text) {
  // An embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

std::string TrimmedMember(const Json& object, std::string_view key) {
  const std::optional<std::string> text = TextMember(object, key);
  return text ? Trim(*text) : "";
}

void SetStatus(TZanoviManager& manager, const char* status) {
  std::lock_guard<std::mutex> guard(manager.Lock());
  manager.Update().status = status;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  const std::vector<std::string> left = VersionParts(a);
  const std::vector<std::string> right = VersionParts(b);
  // Only the first three parts are compared: "v1.10" against "1.9.5" compares 1 with 1, then 10
  // with 9, and returns 1. A fourth part never matters.
  for (size_t i = 0; i < 3; ++i) {
    const long long l = VersionPart(left, i);
    const long long r = VersionPart(right, i);
    if (l != r) return l > r ? 1 : -1;
  }
  return 0;
}

std::string UpdateFileName(const std::string& app_slug, const std::string& version) {
  std::string safe_version = version;
  for (char& c : safe_version) {
    // The dot is kept, but with "/" replaced, ".." can no longer form a path segment: "1.2/../x"
    // becomes "1.2_.._x".
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return app_slug + "_" + safe_version + "_" + kPlatformToken + ".bin";
}

RunningProgram ThisProgram() {
  RunningProgram program;
  std::error_code error;
  program.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  program.working_folder = std::filesystem::current_path(error).string();
  // The /proc/self link names this process's pid. If the text does not parse, pid stays 0.
  ParseInt(std::filesystem::read_symlink("/proc/self", error).string(), program.pid);
  std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(command_line)),
                        std::istreambuf_iterator<char>());
  // NUL-separated, the program name first.
  size_t start = raw.find('\0');
  // /proc/self/cmdline ends each argument with a NUL. For "prog\0-a\0b\0", the loop reads "-a" and
  // "b" and stops at the final NUL, so no empty trailing argument is added.
  while (start != std::string::npos && start + 1 < raw.size()) {
    const size_t end = raw.find('\0', start + 1);
    program.arguments.push_back(raw.substr(start + 1, end - start - 1));
    start = end;
  }
  return program;
}

std::string UpdateScriptText(const RunningProgram& program, const std::string& download,
                             const std::string& script_path) {
  std::string arguments;
  for (const std::string& argument : program.arguments) arguments += " " + ShellQuote(argument);
  // With 60 seconds and 0.2-second polls this is 300 polls. After the last one the script deletes
  // itself and exits without swapping.
  const int max_polls = kSwapWaitSeconds * 10 / kSwapPollTenths;
  std::string script;
  script += "#!/bin/sh\n";
  script += "# Applies a verified update once the running program has ended: the old\n";
  script += "# executable is kept as .bak, the new one renamed into place in one step and\n";
  script += "# started with the same arguments. A failed swap leaves the old one in place.\n";
  script += "pid=" + std::to_string(program.pid) + "\n";
  script += "program=" + ShellQuote(program.executable) + "\n";
  script += "download=" + ShellQuote(download) + "\n";
  script += "folder=" + ShellQuote(program.working_folder) + "\n";
  script += "script=" + ShellQuote(script_path) + "\n";
  // A process that has ended but not yet been collected by its parent counts as ended.
  script += "running() {\n";
  script += "  kill -0 \"$pid\" 2>/dev/null || return 1\n";
  // The process state is the first character after the ") " that closes the command name in
  // /proc/<pid>/stat; stripping up to that point keeps a name containing spaces from shifting the
  // field.
  script += "  state=$(sed 's/.*) //' \"/proc/$pid/stat\" 2>/dev/null | cut -c1)\n";
  script += "  [ \"$state\" != Z ]\n";
  script += "}\n";
  script += "polls=0\n";
  script += "while running; do\n";
  script += "  if [ \"$polls\" -ge " + std::to_string(max_polls) + " ]; then\n";
  script += "    rm -f \"$script\"\n";
  script += "    exit 1\n";
  script += "  fi\n";
  script += "  sleep 0." + std::to_string(kSwapPollTenths) + "\n";
  script += "  polls=$((polls + 1))\n";
  script += "done\n";
  // The new file is built as "$program.new" beside the executable, so the final mv stays within
  // one folder and replaces the executable in a single rename. Any failing step removes the
  // partial copy and keeps the download.
  script += "if cp \"$download\" \"$program.new\" && chmod 0755 \"$program.new\" &&\n";
  script += "   cp -p \"$program\" \"$program.bak\" && mv -f \"$program.new\" \"$program\"; then\n";
  script += "  rm -f \"$download\"\n";
  script += "else\n";
  script += "  rm -f \"$program.new\" 2>/dev/null\n";
  script += "fi\n";
  script += "rm -f \"$script\"\n";
  script += "cd \"$folder\" 2>/dev/null || cd /\n";
  script += "exec \"$program\"" + arguments + "\n";
  return script;
}

void RunStagedUpdate(TZanoviManager& manager) {
  std::string script_path;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // The path is taken and cleared under the lock, so a second call finds it empty and the script
    // is started at most once.
    script_path = std::move(manager.Update().staged_update_file);
    manager.Update().staged_update_file.clear();
  }
  std::error_code error;
  if (script_path.empty() || !std::filesystem::is_regular_file(script_path, error)) return;
  SpawnDetached("/bin/sh", {script_path});
}

void StopThisProgram() {
  std::function<void()> stop_program;
  {
    std::lock_guard<std::mutex> guard(hooks_mutex);
    stop_program = Hooks().stop_program;
  }
  if (stop_program) {
    stop_program();
    return;
  }
  // The main thread takes SIGTERM as its signal for the orderly shutdown; a
  // process-directed signal reaches it whichever thread asks.
  RunProcess("kill", {"-TERM", std::to_string(ThisProgram().pid)}, 5000);
}

void SetUpdateHooks(UpdateHooks hooks) {
  std::lock_guard<std::mutex> guard(hooks_mutex);
  Hooks() = std::move(hooks);
}

void RunUpdateCheck(TZanoviManager& manager) {
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    UpdateState& update = manager.Update();
    // An update that is already staged and waiting for a restart is not checked or downloaded
    // again.
    if (update.status == "ready_to_restart" && !update.staged_update_file.empty()) return;
    update.status = "checking";
  }

  const std::string manifest_url = Format(
      "%s/api/suite/%s/update-manifest?os=%s&current=%s", TZanoviManager::ApiBaseUrl().c_str(),
      UrlEncode(manager.AppSlug()).c_str(), kPlatformToken, kSuiteVersion);
  const HttpResult answer = JsonRequest("GET", manifest_url, "");
  if (!answer.ok) {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // The status becomes "offline" only if it is still "checking", so a status set meanwhile by
    // another path is not overwritten.
    if (manager.Update().status == "checking") manager.Update().status = "offline";
    return;
  }
  const Json manifest = Json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object()) return;  // stays "checking"; the next run starts over

  std::string latest = TrimmedMember(manifest, "latest_version");
  // A manifest without a version compares equal to the running one and ends as "up_to_date".
  if (latest.empty()) latest = kSuiteVersion;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    manager.Update().latest_version = latest;
    manager.Update().release_notes = TextMember(manifest, "release_notes").value_or("");
  }
  if (CompareVersions(latest, kSuiteVersion) <= 0) {
    SetStatus(manager, "up_to_date");
    return;
  }

  const std::string url = TrimmedMember(manifest, "binary_update_url");
  // The manifest's digest is lowercased before the exact string comparison with the file's hex
  // digest.
  const std::string expected = LowerAscii(TrimmedMember(manifest, "binary_sha256"));
  if (url.empty()) return;  // stays "checking"
  // Nothing is staged without a digest to check it against.
  if (expected.empty()) {
    SetStatus(manager, "up_to_date");
    return;
  }

  SetStatus(manager, "downloading");
  const std::string download = manager.UpdatesFolder() + UpdateFileName(manager.AppSlug(), latest);
  if (!DownloadFile(url, download)) {
    SetStatus(manager, "up_to_date");
    return;
  }
  // A download that fails the digest check is deleted, so no unverified file is left in the
  // updates folder.
  if (FileSha256Hex(download) != expected) {
    std::error_code error;
    std::filesystem::remove(download, error);
    SetStatus(manager, "up_to_date");
    return;
  }

  const RunningProgram program = ProgramToRestart();
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    const std::string script_path = manager.UpdatesFolder() + kUpdateScriptName;
    // The script is written, and its path and the new status set, under one lock. Readers never
    // see "ready_to_restart" without a script to run, and RunStagedUpdate finds a complete file.
    WriteFileAtomically(script_path, UpdateScriptText(program, download, script_path), 0700);
    manager.Update().staged_update_file = script_path;
    manager.Update().status = "ready_to_restart";
  }
  try {
    Notify(manager, manager.ProductName() + " Update Ready (v" + latest + ")", kUpdateReadyBody,
           /*force=*/false, "update");
  } catch (...) {
    // The update is staged; a notification that could not be logged changes nothing.
  }
}

}  // namespace zanovi
