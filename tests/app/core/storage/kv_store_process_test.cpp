// The store against a second, real process (tests/support/store_child.cpp): the lock keeps one
// process out while another has the store open, and a writer killed at any instant leaves a file
// that opens with exactly the batches that completed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/support/store_batches.h"

namespace orvane {
namespace {

QString childPath() {
#ifdef STORE_CHILD_PATH
    return QStringLiteral(STORE_CHILD_PATH);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/store_child");
#endif
}

const QByteArray kKey(32, '\x5a');

QString keyArgument() {
    return QString::fromStdString(encodeBase64(kKey));
}

std::shared_ptr<const StoreCipher> testCipher() {
    return std::make_shared<StoreCipher>(kKey);
}

// A store_child process. Killed by its id if a test leaves it running.
class Child {
  public:
    explicit Child(const QStringList& args) {
        process_.setProgram(childPath());
        process_.setArguments(args);
        process_.start();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool started() { return process_.waitForStarted(10000); }

    // The next line of its output, or an empty text when none came in time.
    QString readLine(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired() ||
                !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                if (!process_.canReadLine()) {
                    return QString::fromUtf8(process_.readAll()).trimmed();
                }
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // Ends it with SIGKILL and gives everything it had written to its output.
    QString killAndCollect() {
        process_.kill();
        process_.waitForFinished(10000);
        return QString::fromUtf8(process_.readAllStandardOutput());
    }

    // Lets a holder close its store and returns its exit code.
    int release() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    int waitForExit() {
        if (!process_.waitForFinished(10000)) {
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

  private:
    QProcess process_;
};

class KvStoreProcessTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(childPath()).isExecutable()) << childPath().toStdString();
    }
    QString folder() const { return dir_.path(); }
    QStringList holdArgs(const QString& name, bool encrypted) const {
        QStringList args{QStringLiteral("hold"), folder(), name};
        if (encrypted) {
            args << QStringLiteral("--key-base64") << keyArgument();
        }
        return args;
    }

    QTemporaryDir dir_;
};

TEST_F(KvStoreProcessTest, AnotherProcessCannotOpenAStoreOpenHere) {
    auto store = KvStore::open({QStringLiteral("shared"), folder(), testCipher()});
    store->put(QStringLiteral("a"), 1);
    {
        Child child(holdArgs(QStringLiteral("shared"), true));
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.readLine(),
                  QStringLiteral("locked: The store \"shared\" is open in another process."));
        EXPECT_EQ(child.waitForExit(), 1);
    }
    // The refused process took nothing with it: the lock and the store still work here.
    EXPECT_TRUE(QFileInfo::exists(KvStore::lockFilePath(folder(), QStringLiteral("shared"))));
    store->put(QStringLiteral("b"), 2);
    store->close();

    Child child(holdArgs(QStringLiteral("shared"), true));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.readLine(), QStringLiteral("open 2"));
    EXPECT_EQ(child.release(), 0);
    EXPECT_FALSE(QFileInfo::exists(KvStore::lockFilePath(folder(), QStringLiteral("shared"))));
}

// How the other process lets go of the store: by closing it, or by dying.
class KvStoreProcessHolderTest : public KvStoreProcessTest,
                                 public testing::WithParamInterface<bool> {};

TEST_P(KvStoreProcessHolderTest, StoreHeldElsewhereOpensHereOnlyAfterItIsLetGo) {
    const bool killed = GetParam();
    const QString name = QStringLiteral("Held");
    Child child(holdArgs(name, true));
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), QStringLiteral("open 0"));

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            KvStore::open({name, folder(), testCipher()});
            ADD_FAILURE() << "opened a store another process holds";
        } catch (const StoreLockedError& e) {
            EXPECT_STREQ(e.what(), "The store \"held\" is open in another process.");
        }
        EXPECT_EQ(KvStore::find(name), nullptr);
    }

    if (killed) {
        child.killAndCollect();
        // The dead holder could not delete its lock file; the lock itself died with it.
        EXPECT_TRUE(QFileInfo::exists(KvStore::lockFilePath(folder(), name)));
    } else {
        EXPECT_EQ(child.release(), 0);
    }
    auto store = KvStore::open({name, folder(), testCipher()});
    store->put(QStringLiteral("mine"), true);
    EXPECT_EQ(store->size(), 1u);
    store->close();
}

INSTANTIATE_TEST_SUITE_P(HowItLetsGo, KvStoreProcessHolderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Killed" : "Closed";
                         });

// -------------------------------------------------------------------------------------------
// The crash test.

using test::Batch;
using test::childBatch;

// What a store holds after a run of batches, in store order.
using Model = std::map<StoreKey, Json>;

void apply(Model& model, std::uint64_t seed, std::uint64_t keys, std::uint64_t i) {
    Batch batch = childBatch(seed, keys, i);
    for (auto& [key, value] : batch.puts) {
        model[key] = std::move(value);
    }
    for (const auto& key : batch.deletes) {
        model.erase(key);
    }
}

bool holds(const KvStore& store, const Model& model) {
    const auto entries = store.entries();
    if (entries.size() != model.size()) {
        return false;
    }
    auto it = model.begin();
    for (const auto& [key, value] : entries) {
        if (!(key == it->first) || toCompactJson(value) != toCompactJson(it->second)) {
            return false;
        }
        ++it;
    }
    return true;
}

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    bool ok = false;
    const std::uint64_t value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// One store written over many rounds: its child is killed, the store reopened and checked, and
// the next child carries on from the batch after the last one found in the file.
struct CrashedStore {
    QString name;
    bool encrypted;
    std::uint64_t dataSeed;
    std::uint64_t keys;
    Model model;
    std::uint64_t batches = 0;  // in the model, all of them found in the file
};

TEST_F(KvStoreProcessTest, WriterKilledAtRandomLeavesExactlyTheCompletedBatches) {
    // ORVANE_STORE_CRASH_SEED repeats a failing run; ORVANE_STORE_CRASH_KILLS sets its length.
    const std::uint64_t seed = envNumber("ORVANE_STORE_CRASH_SEED", 20240611);
    const std::uint64_t kills = envNumber("ORVANE_STORE_CRASH_KILLS", 300);
    std::mt19937_64 random(seed);
    SCOPED_TRACE("ORVANE_STORE_CRASH_SEED=" + std::to_string(seed));

    // Few large values compact often; many small ones mostly append.
    CrashedStore stores[] = {{QStringLiteral("plain"), false, 3, 24, {}, 0},
                             {QStringLiteral("secret"), true, 11, 24, {}, 0},
                             {QStringLiteral("wide"), false, 5, 600, {}, 0},
                             {QStringLiteral("widesecret"), true, 7, 600, {}, 0}};
    std::uint64_t survived = 0;
    std::uint64_t tornTails = 0;
    std::uint64_t compactionLeftovers = 0;
    std::uint64_t unannounced = 0;
    std::uint64_t batchesWritten = 0;

    for (std::uint64_t round = 0; round < kills; ++round) {
        CrashedStore& target = stores[(round / 10) % std::size(stores)];
        // An eighth of the kills may hit the open itself. Of the rest, half come within the
        // first batches, before dead frames have piled up: later on the writer spends most of
        // its time in compaction, whose flush to disk takes far longer than an append.
        const std::uint64_t kind = random() % 8;
        const bool duringStartUp = kind == 0;
        const auto delay = std::chrono::microseconds(
            duringStartUp ? random() % 25000 : (kind < 5 ? random() % 1500 : random() % 15000));
        const std::string where =
            "round " + std::to_string(round) + ", store " + target.name.toStdString() + ", kill " +
            std::to_string(delay.count()) + " us after " + (duringStartUp ? "start" : "ready");
        SCOPED_TRACE(where);

        QStringList args{QStringLiteral("write"),
                         folder(),
                         target.name,
                         QString::number(target.dataSeed),
                         QString::number(target.keys),
                         QString::number(target.batches + 1)};
        if (target.encrypted) {
            args << QStringLiteral("--key-base64") << keyArgument();
        }
        Child child(args);
        ASSERT_TRUE(child.started());
        if (!duringStartUp) {
            ASSERT_EQ(child.readLine(), QStringLiteral("ready"));
        }
        std::this_thread::sleep_for(delay);
        const QStringList lines =
            child.killAndCollect().split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        std::uint64_t announced = target.batches;
        for (const QString& line : lines) {
            ASSERT_FALSE(line.startsWith(QLatin1String("error")) ||
                         line.startsWith(QLatin1String("locked")))
                << line.toStdString();
            if (line.startsWith(QLatin1String("done "))) {
                announced = line.mid(5).toULongLong();
            }
        }
        ASSERT_GE(announced, target.batches);

        const QString storePath = KvStore::storeFilePath(folder(), target.name);
        const QString compactionPath = KvStore::compactionFilePath(folder(), target.name);
        const qint64 sizeBefore = QFileInfo(storePath).size();
        compactionLeftovers += QFileInfo::exists(compactionPath) ? 1 : 0;

        std::shared_ptr<KvStore> store;
        try {
            store =
                KvStore::open({target.name, folder(), target.encrypted ? testCipher() : nullptr});
        } catch (const std::exception& e) {
            FAIL() << "reopen failed: " << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(compactionPath));
        // What a kill leaves is cut without a copy: a copy here means a crash was taken for
        // damage.
        ASSERT_EQ(QDir(folder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
                  QStringList());
        tornTails += QFileInfo(storePath).size() < sizeBefore ? 1 : 0;

        for (std::uint64_t i = target.batches + 1; i <= announced; ++i) {
            apply(target.model, target.dataSeed, target.keys, i);
        }
        if (holds(*store, target.model)) {
            target.batches = announced;
        } else {
            // The batch after the last announced one may have completed before the kill.
            apply(target.model, target.dataSeed, target.keys, announced + 1);
            ASSERT_TRUE(holds(*store, target.model))
                << "the store holds neither batches 1.." << announced << " nor 1.." << announced + 1
                << " (" << store->size() << " entries, " << target.model.size() << " expected)";
            target.batches = announced + 1;
            ++unannounced;
        }
        // A kill during compaction leaves the dead frames behind, and the next writer would
        // begin by compacting again; catching up here lets the next kill land in appends too.
        if (store->deadEntries() > KvStore::kCompactionMinDead) {
            store->compact();
        }
        store->close();
        ++survived;
    }
    for (const CrashedStore& s : stores) {
        batchesWritten += s.batches;
    }

    // Reported with the test's output.
    std::printf(
        "store crash test: survived %llu kills (seed %llu): %llu batches written, %llu torn tails "
        "cut, %llu compaction files left behind, %llu batches found complete but unannounced\n",
        static_cast<unsigned long long>(survived), static_cast<unsigned long long>(seed),
        static_cast<unsigned long long>(batchesWritten), static_cast<unsigned long long>(tornTails),
        static_cast<unsigned long long>(compactionLeftovers),
        static_cast<unsigned long long>(unannounced));
    RecordProperty("kills_survived", std::to_string(survived));
    EXPECT_EQ(survived, kills);
}

}  // namespace
}  // namespace orvane
