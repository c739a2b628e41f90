#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "runner/platform/core_process.h"
#include "runner/platform/linux/spawn_linux.h"

namespace orvane::runner {

struct CoreProcess::Native {
    pid_t pid = -1;
    // Once reaped the id may belong to another process: nothing may be sent to it any more.
    bool reaped = false;
};

CoreProcess::CoreProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

CoreProcess::~CoreProcess() = default;

std::unique_ptr<CoreProcess> CoreProcess::start(const std::filesystem::path& exe,
                                                const std::filesystem::path& config,
                                                bool networkRight) {
    if (!exe.is_absolute()) {
        return nullptr;
    }
    const pid_t pid = spawnProgram({exe.string(), "run", "-config", config.string()},
                                   {.dieWithRunner = true, .networkRight = networkRight});
    if (pid < 0) {
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    native->pid = pid;
    return std::unique_ptr<CoreProcess>(new CoreProcess(std::move(native)));
}

void CoreProcess::terminate() {
    if (native_->reaped) {
        return;
    }
    // The whole group: whatever the core started goes with it.
    ::kill(-native_->pid, SIGKILL);
    ::kill(native_->pid, SIGKILL);
    pid_t r = 0;
    do {
        r = ::waitpid(native_->pid, nullptr, 0);
    } while (r < 0 && errno == EINTR);
    native_->reaped = true;
}

void CoreProcess::terminateWithoutWaiting() {
    if (native_->reaped) {
        return;
    }
    ::kill(-native_->pid, SIGKILL);
    ::kill(native_->pid, SIGKILL);
    // Collected with the helpers once it is gone; nothing is sent to it any more.
    trackHelper(native_->pid);
    native_->reaped = true;
}

bool CoreProcess::hasExited() {
    if (native_->reaped) {
        return true;
    }
    const pid_t r = ::waitpid(native_->pid, nullptr, WNOHANG);
    if (r == native_->pid || (r < 0 && errno == ECHILD)) {
        native_->reaped = true;
        return true;
    }
    return false;
}

std::optional<IoCounters> CoreProcess::ioCounters() const {
    if (native_->reaped) {
        return std::nullopt;
    }
    // rchar and wchar count every read and write (sockets included), like the transfer counts
    // of the other platform; read_bytes would count only what reached the disk.
    std::ifstream in("/proc/" + std::to_string(native_->pid) + "/io");
    if (!in) {
        return std::nullopt;
    }
    IoCounters counters;
    bool haveRead = false;
    bool haveWrite = false;
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") {
            counters.readBytes = value;
            haveRead = true;
        } else if (key == "wchar:") {
            counters.writeBytes = value;
            haveWrite = true;
        }
    }
    if (!haveRead || !haveWrite) {
        return std::nullopt;
    }
    return counters;
}

std::int64_t CoreProcess::pid() const {
    return native_->pid;
}

}  // namespace orvane::runner
