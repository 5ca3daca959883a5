// Inbound TCP connections of this process, seen from outside the HTTP
// library: the server uses them to end a connection that dawdles before its
// request is read, and to close one without any reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zanovi {

struct InboundConnection {
  int fd = -1;
  std::string peer_address;  // dotted IPv4 (or IPv6 text)
  int peer_port = 0;
  uint64_t bytes_received = 0;  // from the kernel's TCP statistics
};

// The connected (not listening) TCP sockets of this process whose local port
// is the given one.
std::vector<InboundConnection> ListInboundConnections(int local_port);

// Shuts the socket down in both directions: the thread serving it sees the
// connection end and the peer gets no further byte. The descriptor stays
// owned (and later closed) by whoever opened it.
void AbortConnection(int fd);

// Finds the socket of one connection by its peer and shuts it down; false
// when no such connection is open.
bool AbortConnectionTo(int local_port, const std::string& peer_address, int peer_port);

}  // namespace zanovi

namespace zanovi {

// Options of a listening socket: SO_REUSEADDR only, so a restart binds at
// once while old connections time out. Never SO_REUSEPORT: with it a second
// program binds the same port and the kernel splits connections between two
// databases.
void SetListeningSocketOptions(int fd);

// Widens the queue of connections waiting for accept.
void WidenListenQueue(int fd, int backlog);

// True when the socket is still connected to the given peer (used before
// shutting down a descriptor that may have been reused).
bool IsConnectedTo(int fd, const std::string& peer_address, int peer_port);

}  // namespace zanovi
