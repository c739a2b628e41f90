#pragma once

// Ports for tests that need one nobody listens on: for a server or a core inbound to bind, or
// for a connection that must be refused.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace orvane::test {

// A port that was free on `address` a moment ago: the kernel picks it, the socket is closed again.
inline std::uint16_t freeLoopbackPort(const char* address = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    socklen_t length = sizeof in;
    ::bind(fd, reinterpret_cast<sockaddr*>(&in), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    ::close(fd);
    return ntohs(in.sin_port);
}

}  // namespace orvane::test
