// A second process for the app-lock kill test: it changes the PIN of a real "settings" store over
// and over until it is killed, or until it kills itself in the middle of a chosen store write.
//
//   lock_child set-pins FOLDER FIRST [--crash-in-write N BYTES]
//       Opens FOLDER's settings store, prints "ready", then sets lockChildPin(FIRST),
//       lockChildPin(FIRST+1), ... printing "set <i>" once PIN i's setPin has returned. With
//       --crash-in-write it writes only the first BYTES bytes of its Nth store write (counted
//       from "ready") and then ends itself with SIGKILL.
//
// Any failure prints "error: <message>" and exits 1.

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/support/forwarding_store_file.h"
#include "tests/support/lock_child_pins.h"

namespace {

using namespace orvane;

// Straight to the descriptor, so the parent has the line even if this process dies next.
void say(const std::string& line) {
    const std::string text = line + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) {
            std::_Exit(3);
        }
        written += static_cast<std::size_t>(n);
    }
}

struct CrashPlan {
    bool armed = false;
    long long writes = 0;
    long long crashAt = 0;  // 0: never
    qint64 bytes = 0;
};

CrashPlan& plan() {
    static CrashPlan p;
    return p;
}

// The local file, which dies half-way through the planned write.
class CrashingFile final : public test::ForwardingStoreFile {
  public:
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        CrashPlan& p = plan();
        if (p.armed && p.crashAt > 0 && ++p.writes == p.crashAt) {
            const qint64 part = std::min(p.bytes, length);
            if (part > 0) {
                real().writeAt(offset, data, part);
            }
            ::kill(::getpid(), SIGKILL);
        }
        return real().writeAt(offset, data, length);
    }
};

QCoro::Task<void> setPinsForever(std::shared_ptr<KvStore> settings, std::uint64_t first) {
    test::FakeProtectedStore protectedStore;
    test::FakeLocalAuth localAuth;
    QtScheduler clock;
    AppLockService service(settings, protectedStore, localAuth, clock);
    say("ready");
    plan().armed = true;
    for (std::uint64_t i = first;; ++i) {
        co_await service.setPin(test::lockChildPin(i));
        say("set " + std::to_string(i));
    }
}

int run(const QStringList& args) {
    const bool crashing = args.size() == 6 && args[3] == QLatin1String("--crash-in-write");
    bool numberOk = false;
    const std::uint64_t first = args.size() >= 3 ? args[2].toULongLong(&numberOk) : 0;
    if ((args.size() != 3 && !crashing) || args[0] != QLatin1String("set-pins") || !numberOk) {
        say("error: usage: lock_child set-pins FOLDER FIRST [--crash-in-write N BYTES]");
        return 2;
    }
    if (crashing) {
        plan().crashAt = args[4].toLongLong();
        plan().bytes = args[5].toLongLong();
    }
    KvStoreOptions options;
    options.name = QStringLiteral("settings");
    options.folder = args[1];
    options.fileFactory = [] { return std::make_unique<CrashingFile>(); };
    auto settings = KvStore::open(options);
    setEscapedErrorHandler([](const std::string&, const std::string& error) {
        say("error: " + error);
        std::_Exit(1);
    });
    spawn(setPinsForever(settings, first), "lock_child");
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        return run(args);
    } catch (const std::exception& e) {
        say(std::string("error: ") + e.what());
    }
    return 1;
}
