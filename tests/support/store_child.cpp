// A second process for the store tests: it opens a store the way the program does and either holds
// it until told to stop or writes batches until it is killed.
//
//   store_child hold FOLDER NAME [--key-base64 K]
//       Opens the store, prints "open <entry count>" and keeps it open until stdin ends or a line
//       arrives, then closes it and exits 0. A store held elsewhere prints "locked: <message>".
//   store_child write FOLDER NAME SEED KEYS FIRST [--key-base64 K]
//       Opens the store, prints "ready", then writes batch FIRST, FIRST+1, ... forever, printing
//       "done <i>" once batch i has returned; even batches go through the prepared commit and
//       the compaction in steps. The batches come from childBatch() below; the
//       crash test has its own copy of that function to know what the store holds after batch k,
//       so the two must change together.
//
// Any other failure prints "error: <message>" and exits 1.

#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/support/store_batches.h"

namespace {

using namespace orvane;
using test::Batch;
using test::childBatch;

// Straight to the descriptor: once this returns the line is in the pipe, so the parent sees it
// even when this process is killed the next instant.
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

std::shared_ptr<const StoreCipher> cipherFrom(QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--key-base64"));
    if (at < 0) {
        return nullptr;
    }
    if (at + 1 >= args.size()) {
        throw RangeError("--key-base64 needs a value.");
    }
    const auto key = decodeBase64(QStringView(args[at + 1]));
    args.remove(at, 2);
    if (!key) {
        throw FormatError("The key is not Base64.");
    }
    return std::make_shared<const StoreCipher>(*key);
}

int hold(const QString& folder, const QString& name, std::shared_ptr<const StoreCipher> cipher) {
    auto store = KvStore::open({name, folder, std::move(cipher)});
    say("open " + std::to_string(store->size()));
    char ignored[64];
    (void)::read(STDIN_FILENO, ignored, sizeof ignored);
    store->close();
    return 0;
}

[[noreturn]] void writeForever(const QString& folder, const QString& name, std::uint64_t seed,
                               std::uint64_t keys, std::uint64_t first,
                               std::shared_ptr<const StoreCipher> cipher) {
    auto store = KvStore::open({name, folder, std::move(cipher)});
    say("ready");
    for (std::uint64_t i = first;; ++i) {
        Batch batch = childBatch(seed, keys, i);
        if (i % 2 == 0) {
            // Every other batch takes the prepared path, and its compaction the three steps.
            store->commitReplace(batch.deletes,
                                 KvStore::preparePuts(store->cipher(), std::move(batch.puts)),
                                 KvStore::AutoCompaction::deferred);
            if (auto pending = store->beginCompaction()) {
                KvStore::writeCompaction(*pending);
                store->finishCompaction(std::move(*pending));
            }
        } else if (batch.deletes.empty()) {
            store->putAll(std::move(batch.puts));
        } else {
            store->deleteAll(batch.deletes);
        }
        say("done " + std::to_string(i));
    }
}

int run(QStringList args) {
    auto cipher = cipherFrom(args);
    if (args.size() == 3 && args[0] == QLatin1String("hold")) {
        return hold(args[1], args[2], std::move(cipher));
    }
    if (args.size() == 6 && args[0] == QLatin1String("write")) {
        bool seedOk = false;
        bool keysOk = false;
        bool firstOk = false;
        const std::uint64_t seed = args[3].toULongLong(&seedOk);
        const std::uint64_t keys = args[4].toULongLong(&keysOk);
        const std::uint64_t first = args[5].toULongLong(&firstOk);
        if (seedOk && keysOk && firstOk && keys > 0 && keys <= 480000 && first > 0) {
            writeForever(args[1], args[2], seed, keys, first, std::move(cipher));
        }
    }
    say("error: usage: store_child hold FOLDER NAME | write FOLDER NAME SEED KEYS FIRST "
        "[--key-base64 K]");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        return run(std::move(args));
    } catch (const StoreLockedError& e) {
        say(std::string("locked: ") + e.what());
    } catch (const std::exception& e) {
        say(std::string("error: ") + e.what());
    }
    return 1;
}
