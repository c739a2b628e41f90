#include "runner/platform/linux/spawn_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace orvane::runner {

namespace {

std::vector<pid_t>& helpers() {
    static std::vector<pid_t> pids;
    return pids;
}

// close_range(2) where the kernel has it, else one close per possible descriptor.
void closeRange(unsigned first, unsigned last) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
#endif
    const long max = ::sysconf(_SC_OPEN_MAX);
    const unsigned limit = max > 0 ? static_cast<unsigned>(max) : 65536U;
    for (unsigned fd = first; fd <= last && fd < limit; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// Raises CAP_NET_ADMIN into the ambient set, so that it survives the exec of a program without
// file capabilities. It must be permitted already; the inheritable set is widened to take it.
// Only raw system calls: this runs between fork and exec.
void keepNetworkRightAcrossExec() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    const unsigned index = CAP_TO_INDEX(CAP_NET_ADMIN);
    const __u32 mask = CAP_TO_MASK(CAP_NET_ADMIN);
    if ((data[index].permitted & mask) == 0) {
        return;
    }
    data[index].inheritable |= mask;
    if (::syscall(SYS_capset, &header, data) != 0) {
        return;
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

bool rootsAlone(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & 022) == 0;
}

}  // namespace

bool runsOnlyRootsCode(const std::string& program) {
    std::error_code error;
    // Every link resolved: the place the code really comes from is what counts.
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    if (error) {
        return false;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootsAlone(st)) {
        return false;
    }
    for (std::filesystem::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootsAlone(st)) {
            return false;
        }
        if (folder == folder.root_path()) {
            return true;
        }
    }
}

std::vector<std::string> networkRightEnvironment() {
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "LANG", "LC_ALL"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + '=' + value);
        }
    }
    return environment;
}

pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
        return -1;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    // Root's children have every right anyway; a runner holding only the capability passes it
    // on to root's own programs alone.
    const bool handRight =
        options.networkRight && ::geteuid() != 0 && runsOnlyRootsCode(argv.front());
    std::vector<std::string> environmentText;
    std::vector<char*> environment;
    if (options.networkRight) {
        environmentText = networkRightEnvironment();
        for (std::string& entry : environmentText) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        if (options.dieWithRunner) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The runner may have died between fork and prctl.
            if (::getppid() != parent) {
                ::_exit(127);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        // Every descriptor above the standard three goes, except the report pipe (close-on-exec).
        const unsigned keep = static_cast<unsigned>(report[1]);
        if (keep > STDERR_FILENO + 1) {
            closeRange(STDERR_FILENO + 1, keep - 1);
        }
        closeRange(keep + 1, UINT_MAX);
        if (handRight) {
            keepNetworkRightAcrossExec();
        }
        if (options.networkRight) {
            ::execve(args[0], args.data(), environment.data());
        } else {
            ::execv(args[0], args.data());
        }
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void trackHelper(pid_t pid) {
    reapFinishedHelpers();
    if (pid > 0) {
        helpers().push_back(pid);
    }
}

void reapFinishedHelpers() {
    auto& pids = helpers();
    std::erase_if(pids, [](pid_t pid) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace orvane::runner
