/*
 * Sets up each fuzz process and gives its targets small shared tools. PrepareProcess runs once,
 * before any input: it installs a fixed clock and random source and rewrites environment variables
 * so outbound calls go to a closed loopback port. ScratchFolder makes one temporary folder per
 * process, which ResetFolder empties and WriteBytes fills. SplitFields cuts an input into views
 * that point into the caller's bytes, so those bytes must outlive the views. Fail prints a message
 * and aborts, so libFuzzer keeps the input as a crash.
 */
#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/random.h"

namespace zanovi::fuzzing {

namespace {
constexpr std::string_view kSeparator = "\n==\n";
// Nothing listens on the discard port of loopback: a call that reaches it
// fails at once.
constexpr char kClosedLoopback[] = "http://127.0.0.1:9";
}  // namespace

void PrepareProcess() {
  // Static, so the objects handed to SetCurrentClock and SetCurrentRandom live for the whole
  // process.
  static FakeClock clock;
  static SequenceRandomSource random;
  SetCurrentClock(&clock);
  SetCurrentRandom(&random);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
    ::unsetenv(name);
  // libcurl honours these for every scheme: a URL a fuzzed reply names
  // (a download link, a redirect) goes to the closed port, never outside.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    ::setenv(name, kClosedLoopback, 1);
  // libcurl skips its proxy for hosts listed here; clearing both spellings leaves no host exempt.
  for (const char* name : {"no_proxy", "NO_PROXY"}) ::unsetenv(name);
  ::setenv("ZANOVI_API_BASE", kClosedLoopback, 1);
}

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zanovi-fuzz-XXXXXX").string();
    // mkdtemp writes the random suffix into the buffer, hence the mutable data(). A throw here
    // leaves the static uninitialised, so the next call tries again.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern + "/";
  }();
  return folder;
}

void ResetFolder(const std::string& folder) {
  std::error_code ignored;
  // The error_code overload makes a missing folder harmless; create_directories still throws if it
  // cannot create the folder.
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string_view> SplitFields(const uint8_t* data, size_t size, size_t max_fields) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  // Stops one short of max_fields, so the rest always fits as the last field. With 8, at most 7
  // splits plus the rest; input with no separator, even an empty one, gives one field.
  while (fields.size() + 1 < max_fields) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    fields.push_back(rest.substr(0, at));
    // A trailing separator leaves an empty last field.
    rest.remove_prefix(at + kSeparator.size());
  }
  fields.push_back(rest);
  return fields;
}

void Fail(const std::string& message) {
  std::fprintf(stderr, "\n*** fuzz check failed: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zanovi::fuzzing
