/*
 * Finds this process's inbound TCP connections by walking /proc/self/fd. ListInboundConnections
 * keeps sockets whose local port matches and that have a peer, recording the peer address, the
 * port and the kernel byte counter. AbortConnectionTo picks one connection by its peer and shuts
 * it down once IsConnectedTo confirms the descriptor still belongs to that peer. Two small helpers
 * set SO_REUSEADDR and the accept backlog on a listening socket.
 */
#include "platform/connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>  // struct tcp_info with the byte counters
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zanovi {

namespace {

// Fills text and port only for IPv4 and IPv6. Any other family, such as a Unix socket, returns
// false so callers skip it.
bool AddressText(const sockaddr_storage& address, std::string& text, int& port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer) == nullptr) return false;
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer) == nullptr) return false;
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  text = buffer;
  return true;
}

}  // namespace

std::vector<InboundConnection> ListInboundConnections(int local_port) {
  std::vector<InboundConnection> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return found;
  // The directory's own descriptor appears in the listing and is skipped, and names that are not
  // whole numbers, such as . and .., fail the strtol check.
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_size) != 0)
      continue;
    std::string local_text;
    int port = 0;
    if (!AddressText(local, local_text, port) || port != local_port) continue;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      continue;  // the listening socket
    InboundConnection connection;
    connection.fd = static_cast<int>(fd);
    if (!AddressText(peer, connection.peer_address, connection.peer_port)) continue;
    tcp_info tcp{};
    socklen_t tcp_size = sizeof tcp;
    // When TCP_INFO is unavailable, the byte count stays 0.
    if (::getsockopt(connection.fd, IPPROTO_TCP, TCP_INFO, &tcp, &tcp_size) == 0)
      connection.bytes_received = tcp.tcpi_bytes_received;
    found.push_back(connection);
  }
  ::closedir(folder);
  return found;
}

void AbortConnection(int fd) { ::shutdown(fd, SHUT_RDWR); }

// Declared here because its definition comes later in the file.
bool IsConnectedTo(int fd, const std::string& peer_address, int peer_port);

bool AbortConnectionTo(int local_port, const std::string& peer_address, int peer_port) {
  for (const InboundConnection& connection : ListInboundConnections(local_port)) {
    // The descriptor may have been closed and reused between the listing and the shutdown, so its
    // peer is checked again just before shutting it down.
    if (connection.peer_port == peer_port && connection.peer_address == peer_address &&
        IsConnectedTo(connection.fd, peer_address, peer_port)) {
      AbortConnection(connection.fd);
      return true;
    }
  }
  return false;
}

}  // namespace zanovi

namespace zanovi {

void SetListeningSocketOptions(int fd) {
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void WidenListenQueue(int fd, int backlog) { ::listen(fd, backlog); }

bool IsConnectedTo(int fd, const std::string& peer_address, int peer_port) {
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
  std::string text;
  int port = 0;
  return AddressText(peer, text, port) && text == peer_address && port == peer_port;
}

}  // namespace zanovi
