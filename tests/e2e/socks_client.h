#pragma once

// A blocking SOCKS5 client for end-to-end tests: connects through a core's SOCKS inbound on
// 127.0.0.1 to a loopback target and moves bytes without an event loop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvane::test {

inline bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool receiveAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A SOCKS5 connection through the core to 127.0.0.1:`target`; -1 when the core does not answer.
// A read that waits longer than `receiveTimeout` fails, so a stalled core cannot hang the test.
inline int socksConnect(std::uint16_t socksPort, std::uint16_t target,
                        std::chrono::seconds receiveTimeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{static_cast<time_t>(receiveTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(socksPort);
    char reply[10];
    const char hello[] = {5, 1, 0};
    const char request[] = {
        5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(target >> 8), static_cast<char>(target & 0xff)};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !sendAll(fd, hello, sizeof hello) || !receiveAll(fd, reply, 2) || reply[1] != 0 ||
        !sendAll(fd, request, sizeof request) || !receiveAll(fd, reply, 10) || reply[1] != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace orvane::test
