/*
 * The constructor does all socket set-up on the caller's thread, so the port is settled before
 * run() starts on its own thread. From then on that thread holds the accepted sockets in one poll
 * list whose slot 0 is the listener. The destructor raises stop_, joins, and only then closes the
 * listener, so run() never polls a closed descriptor.
 */
#pragma once

// A TCP echo server on 127.0.0.1 at a random port, on its own thread so that blocking clients
// in the test (a SOCKS client through the core) need no event loop. Stops and joins when
// destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvane::test {

class LoopbackEchoServer {
  public:
    LoopbackEchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, which makes bind() pick a free port; getsockname() then reads the
        // choice back into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // Leaves port_ at 0 and thread_ not joinable, a state the destructor also handles.
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackEchoServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }

    LoopbackEchoServer(const LoopbackEchoServer&) = delete;
    LoopbackEchoServer& operator=(const LoopbackEchoServer&) = delete;

    // 0 when the server could not listen.
    [[nodiscard]] std::uint16_t port() const { return port_; }

  private:
    void run() {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        char buffer[16384];
        while (!stop_) {
            // The 50 ms limit lets an idle loop look at stop_ again, so the destructor's join does
            // not wait for traffic.
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            // Backwards, so erasing slot i moves only slots already handled, and a client added at
            // slot 0 waits for the next poll.
            for (std::size_t i = fds.size(); i-- > 0;) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                if (i == 0) {
                    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) {
                        fds.push_back({client, POLLIN, 0});
                    }
                    continue;
                }
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 ||
                    ::send(fds[i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        // Starts at 1 because the listener belongs to the destructor.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            ::close(fds[i].fd);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orvane::test
