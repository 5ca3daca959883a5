// A fresh folder under the system's temp folder, removed with everything in it
// when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace zanovi::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as text, ending in "/".
  std::string folder() const { return path_.string() + "/"; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// A TCP port that was free a moment ago (bound to port 0 and released).
int FreePort();

}  // namespace zanovi::testing
