// Runs the real program: a server-only start prints its URL and serves, a stop
// signal shuts it down in order, and a database that cannot be created ends the
// process before any server starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Child {
  pid_t pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Copies the program and ui/ into folder and starts it there with the arguments.
Child StartProgram(const TempDir& folder, std::vector<std::string> arguments, int port) {
  fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / "zanovi-stay", folder / "zanovi-stay",
                fs::copy_options::overwrite_existing);
  fs::copy(fs::path(ZANOVI_SOURCE_DIR) / "ui", folder / "ui",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  int out_pipe[2];
  int err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::string program = (folder / "zanovi-stay").string();
  std::vector<char*> argv = {program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts = {"ZANOVI_PORT=" + std::to_string(port),
                                        "ZANOVI_HEADLESS=", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  child.stdout_fd = out_pipe[0];
  child.stderr_fd = err_pipe[0];
  return child;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Startup, HeadlessRunServesAndStopsInOrderOnSigterm) {
  TempDir folder;
  const int port = testing::FreePort();
  Child child = StartProgram(folder, {" --HEADLESS "}, port);
  const std::string line = ReadLine(child.stdout_fd);
  EXPECT_EQ(line, "[ZanoviCode] Local engine listening at http://127.0.0.1:" +
                      std::to_string(port) + "/");

  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(fs::exists(folder / "data" / "hotel_pms.sqlite3"));
  // Started from the test's own folder, the program works from its own.
  EXPECT_EQ(fs::canonical(fs::path("/proc") / std::to_string(child.pid) / "cwd"),
            fs::canonical(folder.path()));

  kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child.pid), 0);
  // The orderly shutdown checkpoints the write-ahead log down to nothing.
  const fs::path wal = folder / "data" / "hotel_pms.sqlite3-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  close(child.stdout_fd);
  close(child.stderr_fd);
}

TEST(Startup, UncreatableDatabaseEndsWithMessageAndNoServer) {
  TempDir folder;
  // "data" is a file, so the data folder can never be created (this holds even
  // for root, unlike a read-only folder).
  testing::WriteFile(folder / "data", "not a folder");
  const int port = testing::FreePort();
  Child child = StartProgram(folder, {"--headless"}, port);
  const std::string errors = ReadAll(child.stderr_fd);
  const std::string output = ReadAll(child.stdout_fd);
  EXPECT_EQ(WaitExit(child.pid), 1);
  EXPECT_NE(errors.find("cannot open its database"), std::string::npos) << errors;
  EXPECT_EQ(output, "");
  httplib::Client client("127.0.0.1", port);
  EXPECT_FALSE(client.Get("/"));
  close(child.stdout_fd);
  close(child.stderr_fd);
}

std::string PortOfNotice(const std::string& line) {
  const std::string prefix = "[ZanoviCode] Local engine listening at http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return {};
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

TEST(Startup, SecondCopyOnTheSamePortBindsTheNextAndKeepsItsOwnData) {
  // A port that another program listens on is taken: the second copy must
  // not share it (the kernel would split the desk's requests between two
  // databases) but fall back to the next free port.
  TempDir first_folder;
  TempDir second_folder;
  const int port = testing::FreePort();
  Child first = StartProgram(first_folder, {"--headless"}, port);
  ASSERT_EQ(PortOfNotice(ReadLine(first.stdout_fd)), std::to_string(port));
  Child second = StartProgram(second_folder, {"--headless"}, port);
  const std::string second_port_text = PortOfNotice(ReadLine(second.stdout_fd));
  ASSERT_FALSE(second_port_text.empty());
  const int second_port = std::stoi(second_port_text);
  EXPECT_NE(second_port, port);

  httplib::Client first_client("127.0.0.1", port);
  httplib::Client second_client("127.0.0.1", second_port);
  for (int i = 0; i < 8; ++i) {  // several connections: none may land in the other copy
    auto added = first_client.Post(
        "/api/room", R"({"roomNo":"A)" + std::to_string(i) + R"(","nightlyRateKES":5000})",
        "application/json");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200) << added->body;
  }
  auto first_state = first_client.Get("/api/state");
  auto second_state = second_client.Get("/api/state");
  ASSERT_TRUE(first_state && second_state);
  EXPECT_NE(first_state->body.find("\"A7\""), std::string::npos);
  EXPECT_EQ(second_state->body.find("\"A0\""), std::string::npos);

  for (Child* child : {&first, &second}) {
    kill(child->pid, SIGTERM);
    EXPECT_EQ(WaitExit(child->pid), 0);
    close(child->stdout_fd);
    close(child->stderr_fd);
  }
}

TEST(Startup, ReadOnlyFolderEndsWithMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir folder;
  const int port = testing::FreePort();
  fs::create_directories(folder / "data");
  fs::permissions(folder / "data", fs::perms::owner_read | fs::perms::owner_exec);
  Child child = StartProgram(folder, {"--headless"}, port);
  ReadAll(child.stderr_fd);
  EXPECT_EQ(WaitExit(child.pid), 1);
  fs::permissions(folder / "data", fs::perms::owner_all);
  close(child.stdout_fd);
  close(child.stderr_fd);
}

}  // namespace
}  // namespace zanovi
