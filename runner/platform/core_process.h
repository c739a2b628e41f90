#pragma once

// A running core program (the tunnel core or the latency core), owned by the channel handler.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "runner/platform/io_counters.h"

namespace orvane::runner {

class CoreProcess {
  public:
    // Starts `exe run -config <config>` by its absolute path, without a window, input or captured
    // output. The process dies with the runner. Null when it could not be started. With
    // `networkRight` the tunnel core keeps the runner's right to change the network where the
    // system hands rights on by process (Linux: CAP_NET_ADMIN of a runner that is not root).
    static std::unique_ptr<CoreProcess> start(const std::filesystem::path& exe,
                                              const std::filesystem::path& config,
                                              bool networkRight = false);

    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;
    // Releases the handles without ending the process.
    ~CoreProcess();

    // Ends the process at once (exit code 0 where the system lets the caller choose it).
    void terminate();
    // The same, without waiting while the system takes the process down, which for a core with
    // thousands of sockets takes a while: for a core whose ports nothing takes again. Where the
    // process's files stay locked until it is gone (Windows), the same as terminate().
    void terminateWithoutWaiting();
    // True once the process is known to have ended; a failed query counts as still running.
    bool hasExited();
    // Every byte the process has read and written since it started (files, pipes and sockets).
    std::optional<IoCounters> ioCounters() const;
    [[nodiscard]] std::int64_t pid() const;

    struct Native;

  private:
    explicit CoreProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace orvane::runner
