/*
 * Makes a uniquely named folder with mkdtemp and removes it, with everything in it, when the
 * TempDir is destroyed. Alongside it are two whole-file helpers and a free-port finder, which the
 * store and server fixtures use to place their database files and HTTP listener.
 */
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zanovi::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zanovi-test-XXXXXX").string();
  // mkdtemp rewrites the six X characters in place in the string's buffer, so afterwards pattern
  // holds the name of the folder it created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened gives an empty string rather than an error.
  content << file.rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // Missing parent folders are created first, so a path such as data/x inside a new TempDir can be
  // written directly.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
}

int FreePort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, getsockname reads that choice back, and closing the
  // socket releases it, so another process may take the port before the caller binds it.
  address.sin_port = 0;
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  ::close(sock);
  return port;
}

}  // namespace zanovi::testing
