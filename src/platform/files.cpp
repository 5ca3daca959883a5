/*
 * Writes and reads whole files. WriteFileAtomically creates a uniquely named temporary file beside
 * the target, writes it, sets its mode, syncs it and renames it over the target, then syncs the
 * folder so the rename survives a power cut. Each failing step removes the temporary file and
 * throws with the system error. ReadWholeFile does one read sized to the file and then appends any
 * remainder, and FileMode reports permission bits.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/random.h"

namespace zanovi {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  static const char kHex[] = "0123456789abcdef";
  std::string suffix;
  // Six random bytes become twelve hex characters, and O_EXCL below makes creation fail rather
  // than reuse a file that already has the name.
  for (unsigned char byte : RandomBytes(6)) {
    suffix.push_back(kHex[byte >> 4]);
    suffix.push_back(kHex[byte & 0x0F]);
  }
  const std::string temp =
      (folder / ("." + target.filename().string() + ".tmp-" + suffix)).string();

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) ThrowErrno("Could not create", temp);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // A write interrupted by a signal is retried, and short writes loop until every byte is out.
      if (errno == EINTR) continue;
      // errno is saved because close and unlink may overwrite it before ThrowErrno reads it.
      const int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      ThrowErrno("Could not write", path);
    }
    written += static_cast<size_t>(n);
  }
  // The umask may have narrowed the mode; set it exactly.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    ThrowErrno("Could not write", path);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    ThrowErrno("Could not replace", path);
  }
  SyncFolder(folder.string());
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Read straight into a buffer of the file's size (a database or a backup
  // may be hundreds of megabytes); a file that grows meanwhile is read on to
  // its end.
  std::string data;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size > 0) {
    data.resize(static_cast<size_t>(size));
    file.read(data.data(), size);
    data.resize(static_cast<size_t>(file.gcount()));
    if (file.bad()) return false;
  }
  // A file that reports size 0, or one that grew after the sized read, is read to its end through
  // the stream buffer here.
  if (file.good()) {
    std::ostringstream rest;
    rest << file.rdbuf();
    data += rest.str();
  }
  if (file.bad()) return false;
  bytes = std::move(data);
  return true;
}

int FileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  // The 07777 mask keeps the setuid, setgid and sticky bits along with the read, write and execute
  // bits.
  return static_cast<int>(info.st_mode & 07777);
}

}  // namespace zanovi
