// Child programs: exit codes, the joined and trimmed output, a pipe drained
// while the child runs, time-outs, programs that cannot start, arguments that
// no shell interprets, and detached launches. /bin/sh serves only as a
// scriptable child here.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zanovi {
namespace {

ProcessResult RunShell(const std::string& script, int timeout_ms = 10000) {
  return RunProcess("/bin/sh", {"-c", script}, timeout_ms);
}

// Polls a condition that another process brings about, up to 10 s.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(RunProcessTest, SucceedsOnExitCodeZeroWithOutputJoinedAndTrimmed) {
  struct Case {
    const char* script;
    bool ok;
    const char* output;
  };
  const Case kCases[] = {
      {"exit 0", true, ""},
      {"echo done", true, "done"},
      {"echo partial; exit 3", false, "partial"},
      {"kill -9 $$", false, ""},
      // Standard error shares the pipe with standard output, in order.
      {"echo one; echo two >&2; echo three", true, "one\ntwo\nthree"},
      {"echo failed >&2; exit 1", false, "failed"},
      // Bytes up to and including the space go at both ends, not inside.
      {"printf '\\t \\n  a  b \\r\\n\\n'", true, "a  b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = RunShell(c.script);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(RunProcessTest, DrainsOutputLargerThanThePipeWhileTheChildRuns) {
  // 256 KiB is four times a Linux pipe's buffer: an undrained pipe would
  // stall the child until the time-out.
  const ProcessResult result = RunShell("head -c 262144 /dev/zero | tr '\\0' x", 60000);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.output, std::string(262144, 'x'));
}

TEST(RunProcessTest, TimeOutKillsTheChildAndWhatItStartedKeepingItsOutput) {
  // The shell reports the pid of a child of its own and waits for it.
  const ProcessResult result = RunShell("sleep 60 & echo $!; wait", 300);
  EXPECT_FALSE(result.ok);
  ASSERT_FALSE(result.output.empty());
  const std::filesystem::path stat = "/proc/" + result.output + "/stat";
  // Gone, or a zombie waiting for the system to reap it.
  EXPECT_TRUE(Eventually([&] {
    const std::string text = testing::ReadFile(stat);
    const size_t paren = text.rfind(") ");
    return text.empty() || (paren != std::string::npos && text[paren + 2] == 'Z');
  }));
}

TEST(RunProcessTest, NoTimeOutWhenZeroOrLess) {
  EXPECT_TRUE(RunShell("sleep 0.1; echo late", 0).ok);
  EXPECT_EQ(RunShell("sleep 0.1; echo late", -1).output, "late");
}

TEST(RunProcessTest, ProgramThatCannotStartGivesFalseAndNoOutput) {
  for (const char* program : {"/nonexistent/zanovi-missing-program", "zanovi-missing-program"}) {
    SCOPED_TRACE(program);
    const ProcessResult result = RunProcess(program, {"--version"}, 1000);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.output, "");
  }
}

TEST(RunProcessTest, ArgumentsReachTheChildUninterpreted) {
  const ProcessResult result = RunProcess(
      "/bin/sh", {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "$HOME", "'q'", "`id`;|&", ""}, 10000);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.output, "[a b][$HOME]['q'][`id`;|&][]");
}

TEST(RunProcessTest, ConcurrentChildrenSeeOnlyTheirOwnPipe) {
  // A pipe of a call running at the same time, inherited by mistake, would
  // show up among the child's descriptors.
  constexpr int kThreads = 6;
  std::vector<ProcessResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // One line per descriptor: "<fd> -> <target>".
      results[i] = RunShell(
          "sleep 0.05; cd /proc/self/fd && exec find . -maxdepth 1 -type l -printf '%f -> %l\\n'");
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::map<int, std::string>> descriptors(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(results[i].output);
    ASSERT_TRUE(results[i].ok);
    std::istringstream lines(results[i].output);
    for (std::string line; std::getline(lines, line);) {
      const size_t arrow = line.find(" -> ");
      ASSERT_NE(arrow, std::string::npos);
      descriptors[i][std::stoi(line.substr(0, arrow))] = line.substr(arrow + 4);
    }
    EXPECT_EQ(descriptors[i][0], "/dev/null");
    EXPECT_EQ(descriptors[i][1].rfind("pipe:", 0), 0u);
    EXPECT_EQ(descriptors[i][2], descriptors[i][1]);
  }
  // No child holds the output pipe of another.
  for (int i = 0; i < kThreads; ++i) {
    for (int j = 0; j < kThreads; ++j) {
      if (i == j) continue;
      for (const auto& [fd, target] : descriptors[i])
        EXPECT_NE(target, descriptors[j][1]) << "child " << i << " fd " << fd;
    }
  }
}

TEST(SpawnDetachedTest, StartsTheProgramWithoutWaitingForIt) {
  testing::TempDir folder;
  const std::filesystem::path marker = folder / "started";
  ASSERT_TRUE(
      SpawnDetached("/bin/sh", {"-c", "echo \"$1\" > \"$2\"", "sh", "it ran", marker.string()}));
  EXPECT_TRUE(Eventually([&] { return testing::ReadFile(marker) == "it ran\n"; }));
}

TEST(SpawnDetachedTest, ProgramThatCannotStartGivesFalse) {
  EXPECT_FALSE(SpawnDetached("/nonexistent/zanovi-missing-program", {}));
}

}  // namespace
}  // namespace zanovi
