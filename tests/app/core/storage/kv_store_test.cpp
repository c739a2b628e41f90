/*
 * Exercises KvStore, an append-only key-value file, through its public calls and through the raw
 * bytes it leaves on disk. A typical test opens a store in a temporary folder, writes to it,
 * compares the file with expected frames, then closes and opens again to see what a fresh read
 * makes of those bytes. Faults come from two sides: tests rewrite the closed file themselves, or
 * hand the store a FlakyFile whose shared Plan makes a chosen write or truncate fail. Open stores
 * are found by name across the process, so a store has to be closed before its file is altered or
 * opened afresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "app/core/log/log_service.h"
#include "app/core/storage/kv_store.h"
#include "tests/support/forwarding_store_file.h"

namespace orvane {
namespace {

// A file that is missing or cannot be opened reads as empty, just like one of length zero. Tests
// that must tell the two apart ask QFile::exists as well.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs a function without a result. The bytes are flushed when
// the QFile goes out of scope, so a store opened after the call sees the whole content.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The key is 32 copies of one character. Two calls with the same fill give separate objects with
// equal keys, which is how a test opens its encrypted store again; another fill stands for a wrong
// key.
std::shared_ptr<const StoreCipher> cipherOf(char fill) {
    return std::make_shared<StoreCipher>(QByteArray(32, fill));
}

// A file that fails the write or truncate calls chosen by the test.
class FlakyFile final : public test::ForwardingStoreFile {
  public:
    // Held through a shared pointer by the test and by each file its factory makes, so the test
    // can arm a failure after the store has opened its file, and the count runs on across a
    // reopen.
    struct Plan {
        // The count starts at 1, so -1 matches no write. Tests set it relative to the writes done
        // so far: with 5 done, writes + 2 lets write 6 through and fails write 7.
        int failWriteNumber = -1;  // 1-based count of writeAt calls that fails
        bool failTruncate = false;
        int writes = 0;
    };
    explicit FlakyFile(std::shared_ptr<Plan> plan) : plan_(std::move(plan)) {}
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        // Counts before comparing, and compares for equality, so one setting fails one write. Once
        // the count has passed that number, later writes go through without a reset.
        if (++plan_->writes == plan_->failWriteNumber) {
            // Half of it lands, as when the disk fills up mid-write.
            real().writeAt(offset, data, length / 2);
            return false;
        }
        return real().writeAt(offset, data, length);
    }
    // When told to fail, the real file is not touched, so the bytes the store wanted cut off stay
    // where they are.
    bool truncate(qint64 size) override { return !plan_->failTruncate && real().truncate(size); }

  private:
    std::shared_ptr<Plan> plan_;
};

class KvStoreTest : public testing::Test {
  protected:
    // A null cipher, the default, gives a plain store. The stores folder lies below the temporary
    // folder and does not exist yet when a test begins.
    KvStoreOptions options(const QString& name = "box",
                           std::shared_ptr<const StoreCipher> cipher = nullptr) {
        return KvStoreOptions{name, dir_.path() + "/stores", std::move(cipher), makeLocalStoreFile};
    }
    QString storePath(const QString& name = "box") {
        return KvStore::storeFilePath(dir_.path() + "/stores", name);
    }
    // Closing first is essential: opening a name that is still open returns the same store, and
    // the test would then check memory instead of what was read back from the file. The caller's
    // pointer is replaced as well.
    std::shared_ptr<KvStore> reopen(std::shared_ptr<KvStore>& store, const KvStoreOptions& opts) {
        store->close();
        store = KvStore::open(opts);
        return store;
    }

    // Each test has its own fixture and so its own folder, which is why many of them can use the
    // store name "box". The folder is removed with the fixture.
    QTemporaryDir dir_;
};

TEST_F(KvStoreTest, FramesAreTheDocumentedBytes) {
    auto store = KvStore::open(options());
    store->put(QString("a"), true);
    // Read while the store is still open: the frame has to be in the file by the time put returns,
    // not just after close.
    const QByteArray file = readFile(storePath());
    // 4 bytes of length, 1 of key type, 1 of key length, 1 of key, 2 of value and 4 of checksum
    // make 13. The length field counts the whole frame, itself and the checksum included, hence 0d
    // in the first byte.
    ASSERT_EQ(file.size(), 13);
    EXPECT_EQ(file.first(9).toHex(), QByteArray("0d00000001016103"
                                                "01"));
    // The checksum covers the 9 bytes before it, length field included. It is compared in the byte
    // order of the machine, which matches the file on a little-endian one.
    const auto crc =
        static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(file.constData()), 9));
    EXPECT_EQ(file.sliced(9).toHex(),
              QByteArray::fromRawData(reinterpret_cast<const char*>(&crc), 4).toHex());

    // A deletion is appended as a frame of its own with no value bytes, so it takes 11 bytes and
    // the earlier 13 stay in place: 24 in all.
    store->deleteKey(QString("a"));
    EXPECT_EQ(readFile(storePath()).size(), 13 + 4 + 1 + 1 + 1 + 4);
    store->close();
}

TEST_F(KvStoreTest, ValuesAndKeyOrderSurviveReopenPlainAndEncrypted) {
    const Json values = {
        {"null", nullptr},
        {"int", -7},
        {"big", (std::int64_t{1} << 53) + 1},
        {"double", 2.0},
        {"bool", false},
        {"text", "Привет \xEF\xBB\xBF"},
        {"texts", Json::array({"a", "b"})},
        {"ints", Json::array({1, 2})},
        {"doubles", Json::array({0.25})},
        {"bools", Json::array({true})},
        {"mixed", Json::array({1, "x", nullptr, Json::array({2.5})})},
        {"map", Json{{"id", "1"}, {"n", 3}, {"nested", Json{{"z", 1}, {"a", 2}}}}},
    };
    // The same values go through a plain and an encrypted store, each under its own name, so
    // neither pass opens the other's file.
    for (const auto& cipher : {std::shared_ptr<const StoreCipher>(), cipherOf('k')}) {
        SCOPED_TRACE(cipher ? "encrypted" : "plain");
        const QString name = cipher ? "secret" : "plain";
        auto store = KvStore::open(options(name, cipher));
        std::vector<std::pair<StoreKey, Json>> batch;
        for (const auto& [key, value] : values.items()) {
            batch.emplace_back(QString::fromStdString(key), value);
        }
        store->putAll(batch);
        // Written as 7 and then 3, so that the expected order of 3 before 7 can come from sorting
        // and not from the order of writing. The two string keys below are written against their
        // expected order too.
        store->put(std::uint32_t{7}, "seven");
        store->put(std::uint32_t{3}, "three");
        store->put(QString::fromUtf16(u"\uE000"), 1);
        store->put(QString::fromUtf16(u"\U0001F600"), 2);
        reopen(store, options(name, cipher));

        for (const auto& [key, value] : values.items()) {
            SCOPED_TRACE(key);
            const auto got = store->get(QString::fromStdString(key));
            ASSERT_TRUE(got.has_value());
            // 2^53 + 1 has no exact double and comes back as 2^53, the nearest even neighbour.
            // This is the one value in the list that is expected to change.
            const Json expected = key == "big" ? Json(std::int64_t{1} << 53) : value;
            EXPECT_EQ(*got, expected);
            // The dumped text also tells 2.0 from 2, which a comparison by value can let pass, and
            // it shows the members of the nested map in their order, z before a.
            EXPECT_EQ(got->dump(), expected.dump()) << "kinds and map order kept";
        }
        const auto keys = store->keys();
        // The 12 named values plus two integer keys and two single-character keys make 16. Integer
        // keys sort ahead of string keys.
        ASSERT_EQ(keys.size(), values.size() + 4);
        EXPECT_EQ(keys[0], StoreKey(std::uint32_t{3}));
        EXPECT_EQ(keys[1], StoreKey(std::uint32_t{7}));
        // UTF-16 order: the surrogate pair (D83D …) sorts before U+E000, unlike UTF-8 bytes.
        EXPECT_EQ(keys[keys.size() - 2], StoreKey(QString::fromUtf16(u"\U0001F600")));
        EXPECT_EQ(keys.back(), StoreKey(QString::fromUtf16(u"\uE000")));

        const QByteArray file = readFile(storePath(name));
        EXPECT_TRUE(file.contains("doubles")) << "keys are plain even in an encrypted store";
        // "three" was stored under the integer key 3, so it can occur in the file only as a value;
        // "doubles" above is the name of a key.
        EXPECT_EQ(file.contains("three"), !cipher) << "values are not";
        store->close();
    }
}

TEST_F(KvStoreTest, WrongKeyIsAnErrorAndNeverCutsTheFile) {
    auto store = KvStore::open(options("secret", cipherOf('k')));
    store->put(QString("token"), "abc");
    store->close();
    const QByteArray before = readFile(storePath("secret"));

    EXPECT_THROW(KvStore::open(options("secret", cipherOf('x'))), StoreKeyMismatchError);
    // Opening with the wrong key must change nothing, since the same bytes are still good under
    // the right key. Treating them as damage would cut them away.
    EXPECT_EQ(readFile(storePath("secret")), before);
    // The failed open has to give its lock back, or the open with the right key just below would
    // find a lock left behind.
    EXPECT_FALSE(QFile::exists(KvStore::lockFilePath(dir_.path() + "/stores", "secret")));
    store = KvStore::open(options("secret", cipherOf('k')));
    EXPECT_EQ(store->get(QString("token")), Json("abc"));
    store->close();
}

TEST_F(KvStoreTest, PlainStoreOverAnotherStoresFileIsCopiedAsideAndStartsEmpty) {
    auto store = KvStore::open(options("box", cipherOf('k')));
    store->put(QString("a"), 1);
    store->close();
    const QByteArray encrypted = readFile(storePath());

    appLog().clear();
    store = KvStore::open(options());
    EXPECT_EQ(store->size(), 0u);
    // Writing before looking at the copy shows that the copy is a separate file: it still holds
    // the encrypted bytes although the store file has a new frame.
    store->put(QString("b"), 2);
    const QStringList aside =
        QDir(dir_.path() + "/stores").entryList({"box.kvs.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir_.path() + "/stores/" + aside.front()), encrypted);
    ASSERT_FALSE(appLog().entries().empty());
    EXPECT_EQ(appLog().entries().back()->level, LogLevel::warning);
    store->close();
}

// What opening does with each kind of damage: what a killed writer leaves is cut without a copy;
// anything else is copied aside whole first, and the frames before the damage are kept.
TEST_F(KvStoreTest, DamageIsCutSilentlyOnlyWhenACrashCouldHaveLeftIt) {
    const QStringList names{"one", "two", "three", "four", "five"};
    for (const auto& cipher : {std::shared_ptr<const StoreCipher>(), cipherOf('d')}) {
        SCOPED_TRACE(cipher ? "encrypted" : "plain");
        // Batches: one, two, three, then four and five together.
        std::vector<qint64> starts;
        {
            auto store = KvStore::open(options("box", cipher));
            for (int i = 0; i < 3; ++i) {
                starts.push_back(readFile(storePath()).size());
                store->put(names[i], std::string(40, char('a' + i)));
            }
            starts.push_back(readFile(storePath()).size());
            store->putAll({{names[3], std::string(40, 'd')}, {names[4], std::string(40, 'e')}});
            store->close();
        }
        const QByteArray whole = readFile(storePath());
        std::uint32_t fourLength = 0;
        // The frame starts with its own total length, so adding it to the start of "four" gives
        // the start of "five". The two were written in one call, and no file size was seen between
        // them.
        std::memcpy(&fourLength, whole.constData() + starts[3], 4);  // little-endian, as here
        starts.push_back(starts[3] + fourLength);                    // five
        starts.push_back(whole.size());

        // Works on a copy of the good file, so the cases do not build on each other's damage.
        auto flipped = [&](qint64 at) {
            QByteArray bytes = whole;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
            return bytes;
        };
        auto zeroed = [&](qint64 at, qint64 count) {
            QByteArray bytes = whole;
            bytes.replace(at, count, QByteArray(count, '\0'));
            return bytes;
        };
        struct Case {
            const char* what;
            QByteArray file;
            int kept;  // frames kept, in order
            bool copied;
        };
        // A batch is written with its first length still zero, and that length is filled in last,
        // so a zero there means the batch was never finished. This is why "five", whole and with a
        // good checksum, is dropped with "four" in the zeroed cases, while a flipped bit in "five"
        // keeps "four" and counts as damage. The flip in a length adds 0x100000, which points past
        // the end of the file just as a cut tail does, yet it must be copied because more frames
        // follow.
        const Case cases[] = {
            {"torn tail inside a length field", whole.first(starts[3] + 2), 3, false},
            {"last batch cut short, its length written", whole.first(starts[3] + 20), 3, false},
            {"last batch whole, its first length still zero", zeroed(starts[3], 4), 3, false},
            {"last batch cut short, its first length still zero",
             zeroed(starts[3], 4).first(whole.size() - 7), 3, false},
            {"bit flip in frame 1", flipped(starts[0] + 12), 0, true},
            {"bit flip in frame 3", flipped(starts[2] + 12), 2, true},
            {"bit flip in the last frame", flipped(starts[4] + 12), 4, true},
            {"bad length mid-file", flipped(starts[1] + 2), 1, true},
            {"zeroed block mid-file", zeroed(starts[1], 16), 1, true},
            {"length shorter than any frame", whole + QByteArray("\x03\x00\x00\x00zz", 6), 5, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QDir folder(dir_.path() + "/stores");
            // Copies are counted per case, so those of the case before have to go first.
            for (const QString& old : folder.entryList({"box.kvs.damaged-*"}, QDir::Files)) {
                folder.remove(old);
            }
            writeFile(storePath(), c.file);
            appLog().clear();

            auto store = KvStore::open(options("box", cipher));
            std::vector<StoreKey> expected;
            for (int i = 0; i < c.kept; ++i) {
                expected.emplace_back(names[i]);
            }
            // keys() answers in key order, not in the order of writing: with three frames kept it
            // gives "one", "three", "two".
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(store->keys(), expected);
            // The file is cut back to the kept frames in both kinds of case. With kept = 2 it must
            // end at starts[2], right after "two".
            EXPECT_EQ(readFile(storePath()), whole.first(starts[c.kept]));

            const QStringList copies = folder.entryList({"box.kvs.damaged-*"}, QDir::Files);
            ASSERT_EQ(copies.size(), c.copied ? 1 : 0);
            if (c.copied) {
                EXPECT_EQ(readFile(folder.filePath(copies.front())), c.file);
                const auto entries = appLog().entries();
                EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                    return entry->level == LogLevel::warning &&
                           entry->message.contains(copies.front());
                }));
            }

            store->put(QString("six"), 6);  // appends where the kept frames end
            reopen(store, options("box", cipher));
            EXPECT_EQ(store->get(QString("six")), Json(6));
            EXPECT_EQ(store->size(), static_cast<std::size_t>(c.kept) + 1);
            store->close();
            // The second open found a sound file, so it must not have made another copy.
            EXPECT_EQ(folder.entryList({"box.kvs.damaged-*"}, QDir::Files), copies);
        }
        // The next pass uses a cipher and records its offsets from an empty store; without this it
        // would open the plain frames left by the last case.
        QFile::remove(storePath());
    }
}

// A large file is read in parts side by side: a key's frames still take effect in file order, and
// damage in a later part keeps exactly the frames before it.
TEST_F(KvStoreTest, LargeFilesAreReadInPartsAsIfFrameByFrame) {
    struct Frame {
        StoreKey key;
        std::optional<Json> value;  // none: deletion
    };
    // The fixed seed gives the same frames on each run. With 9000 frames over 3000 possible keys,
    // many keys are written, deleted and written again far apart in the file, which is where a
    // wrong order between parts would show.
    std::mt19937 random(11);
    std::vector<Frame> frames;
    for (int i = 0; i < 9000; ++i) {
        const int n = static_cast<int>(random() % 3000);
        StoreKey key = n % 3 == 0 ? StoreKey(static_cast<std::uint32_t>(n))
                                  : StoreKey(QString("key %1").arg(n));
        if (random() % 8 == 0) {
            frames.push_back({std::move(key), std::nullopt});
        } else {
            frames.push_back({std::move(key), Json{{"n", n}, {"frame", i}}});
        }
    }
    // What reading the first `count` frames one after the other leaves, and how many are dead.
    auto replay = [&](std::size_t count) {
        std::map<StoreKey, Json> held;
        std::size_t dead = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Frame& frame = frames[i];
            if (!frame.value) {
                // erase returns 1 when the key was held and 0 when it was not, so deleting an
                // absent key adds nothing. The deletion frame itself is not counted as dead: put,
                // put, delete on one key gives 1 + 1 = 2.
                dead += held.erase(frame.key);
            } else {
                dead += held.contains(frame.key) ? 1 : 0;
                held[frame.key] = *frame.value;
            }
        }
        return std::pair{std::vector<std::pair<StoreKey, Json>>(held.begin(), held.end()), dead};
    };
    for (const auto& cipher : {std::shared_ptr<const StoreCipher>(), cipherOf('p')}) {
        SCOPED_TRACE(cipher ? "encrypted" : "plain");
        QByteArray whole;
        std::vector<qint64> starts;
        for (const Frame& frame : frames) {
            starts.push_back(whole.size());
            // A null value pointer asks for a deletion frame. The file is built frame by frame
            // without a store, so no compaction can thin it out.
            whole +=
                buildStoreFrame(frame.key, frame.value ? &*frame.value : nullptr, cipher.get());
        }
        struct Case {
            const char* what;
            std::optional<std::size_t> damaged;  // the frame with a flipped bit
        };
        const Case cases[] = {
            {"whole", std::nullopt},
            {"damage in the middle of a later part", 6500},
            {"damage where a part may begin", 1125},
            {"damage in the last frame", frames.size() - 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QByteArray file = whole;
            if (c.damaged) {
                // Byte 7 lies past the length field, so the frame keeps its stated length and it
                // is the checksum that no longer fits.
                const qint64 at = starts[*c.damaged] + 7;
                file[at] = static_cast<char>(file[at] ^ 0x01);
            }
            QDir().mkpath(dir_.path() + "/stores");
            writeFile(storePath("big"), file);
            auto store = KvStore::open(options("big", cipher));
            // Damage in frame 6500 must leave what frames 0 to 6499 give, even though good frames
            // follow and other parts may have read them already. Without damage the whole list is
            // replayed.
            const auto [entries, dead] = replay(c.damaged.value_or(frames.size()));
            EXPECT_EQ(store->entries(), entries);
            EXPECT_EQ(store->deadEntries(), dead);
            store->close();
        }
    }
}

// A link planted at any file of a store must never get what it leads to written, truncated or
// zeroed: the open is refused and the other file keeps its bytes.
TEST_F(KvStoreTest, FilesBehindLinksAreRefusedAndWhatTheyLeadToIsLeftAlone) {
    const QString folder = dir_.path() + "/stores";
    const QString victim = dir_.path() + "/victim";
    const QString lockPath = KvStore::lockFilePath(folder, "box");
    const QString compactionPath = KvStore::compactionFilePath(folder, "box");
    const QByteArray victimBytes("someone else's file");
    // Neither lambda captures anything, so both convert to the plain function pointer held in the
    // case.
    auto symbolic = [](const QString& target, const QString& at) {
        return QFile::link(target, at);
    };
    // Qt's link makes a symbolic link, so the hard link goes through the system call, which
    // returns 0 on success.
    auto hard = [](const QString& target, const QString& at) {
        return ::link(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) ==
               0;
    };
    struct Case {
        const char* what;
        QString at;
        bool (*plant)(const QString&, const QString&);
        bool victimExists = true;
    };
    // The dangling case is about creation: opening the store file for writing through the link
    // would bring the victim into being. The compaction case needs the store file to be missing,
    // since that is when a leftover compaction file is taken for the store.
    const Case cases[] = {
        {"symbolic link at the store file", storePath(), symbolic},
        {"hard link at the store file", storePath(), hard},
        {"dangling link at the store file", storePath(), symbolic, false},
        {"symbolic link at the lock file", lockPath, symbolic},
        {"hard link at the lock file", lockPath, hard},
        {"symbolic link at the compaction file of a missing store", compactionPath, symbolic},
    };
    QDir().mkpath(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a symbolic link takes away the link and not its target, so the victim is listed
        // on its own.
        for (const QString& path : {storePath(), lockPath, compactionPath, victim}) {
            QFile::remove(path);
        }
        if (c.victimExists) {
            writeFile(victim, victimBytes);
        }
        ASSERT_TRUE(c.plant(victim, c.at));

        EXPECT_THROW(KvStore::open(options()), StoreIoError);
        // A refused open must not leave the name registered, or the next open would be handed a
        // store that never opened.
        EXPECT_EQ(KvStore::find("box"), nullptr);
        if (c.victimExists) {
            EXPECT_EQ(readFile(victim), victimBytes);
        } else {
            EXPECT_FALSE(QFileInfo::exists(victim)) << "nothing was created through the link";
        }
        // exists() follows a link and is false for a dangling one, so isSymLink() covers that
        // case; a hard link is not a symbolic link and is covered by exists().
        EXPECT_TRUE(QFileInfo(c.at).isSymLink() || QFileInfo::exists(c.at)) << "left in place";
    }

    // A link planted at the compaction file of an open store is replaced, not written through.
    for (const QString& path : {storePath(), lockPath, compactionPath}) {
        QFile::remove(path);
    }
    writeFile(victim, victimBytes);
    auto store = KvStore::open(options());
    store->put(QString("a"), 1);
    // The second write to the key makes the first frame dead, which gives the compaction something
    // to drop.
    store->put(QString("a"), 2);
    ASSERT_TRUE(symbolic(victim, compactionPath));
    store->compact();
    EXPECT_EQ(readFile(victim), victimBytes);
    EXPECT_EQ(store->deadEntries(), 0u);
    reopen(store, options());
    EXPECT_EQ(store->get(QString("a")), Json(2));
    store->close();
}

TEST_F(KvStoreTest, CompactionRunsAtItsThresholdAndCopiesFramesUnchanged) {
    auto store = KvStore::open(options("box", cipherOf('k')));
    store->put(QString("keep"), "same bytes");
    // With one key written so far, the file is exactly that key's frame. Its bytes are compared
    // again after the compaction.
    const QByteArray keepFrame = readFile(storePath());
    for (int i = 0; i < 61; ++i) {
        store->put(QString("counter"), i);
    }
    // 61 writes to one key leave the last one live and 60 dead, which is not yet enough to
    // compact.
    EXPECT_EQ(store->deadEntries(), 60u);
    // Integers take the same space whatever their value, so the growth of the file divided by 61
    // is the exact size of one counter frame.
    const qint64 frameSize = (readFile(storePath()).size() - keepFrame.size()) / 61;

    store->put(QString("counter"), 61);  // 61 dead against 2 live: compacted
    EXPECT_EQ(store->deadEntries(), 0u);
    const QByteArray compacted = readFile(storePath());
    EXPECT_EQ(compacted.size(), keepFrame.size() + frameSize);
    EXPECT_TRUE(compacted.startsWith(keepFrame)) << "frames are copied, not re-encrypted";

    reopen(store, options("box", cipherOf('k')));
    EXPECT_EQ(store->get(QString("counter")), Json(61));
    EXPECT_EQ(store->get(QString("keep")), Json("same bytes"));
    store->close();
}

TEST_F(KvStoreTest, SameKeyWrittenSixtyTwoTimesLeavesOneFrame) {
    auto store = KvStore::open(options());
    for (int i = 0; i < 62; ++i) {
        store->put(QString("k"), i);
    }
    const QByteArray file = readFile(storePath());
    // One integer frame: 4 of length, 1 of key type, 1 of key length, 1 of key, 9 of value and 4
    // of checksum, 20 bytes. The 62nd write makes 61 dead frames and compacts them away; without
    // that the file would hold 1240 bytes.
    EXPECT_EQ(file.size(), 4 + 1 + 1 + 1 + 9 + 4);
    store->close();
}

TEST_F(KvStoreTest, LeftoverCompactionFileIsSettledAtOpen) {
    auto store = KvStore::open(options());
    store->put(QString("a"), 1);
    store->close();
    const QString compaction = KvStore::compactionFilePath(dir_.path() + "/stores", "box");

    // While the store file exists it wins, whatever the leftover contains, and the leftover is
    // deleted.
    writeFile(compaction, "stale");
    store = KvStore::open(options());
    EXPECT_FALSE(QFile::exists(compaction));
    EXPECT_EQ(store->get(QString("a")), Json(1));
    store->close();

    // With only the compaction file there, it holds the data and has to become the store file.
    // Deleting it as in the step before would lose everything.
    ASSERT_TRUE(QFile::rename(storePath(), compaction));
    store = KvStore::open(options());
    EXPECT_FALSE(QFile::exists(compaction));
    EXPECT_EQ(store->get(QString("a")), Json(1));
    store->close();
}

TEST_F(KvStoreTest, FailedWriteLeavesMemoryAndFileAsTheyWere) {
    auto plan = std::make_shared<FlakyFile::Plan>();
    KvStoreOptions opts = options();
    // The lambda captures the shared pointer by value, so files made at a later reopen obey the
    // same plan.
    opts.fileFactory = [plan] { return std::make_unique<FlakyFile>(plan); };
    auto store = KvStore::open(opts);
    store->put(QString("a"), "first");
    const QByteArray before = readFile(storePath());

    for (int failing : {1, 2}) {  // the body of the batch, then its final length field
        SCOPED_TRACE(failing);
        // FlakyFile lets half of the failing write land. For the 4-byte length field that is 2
        // bytes, so the store has to cut the batch off again before the file can equal its earlier
        // bytes.
        plan->failWriteNumber = plan->writes + failing;
        EXPECT_THROW(store->putAll({{QString("a"), "second"}, {QString("b"), 2}}), StoreIoError);
        EXPECT_EQ(store->get(QString("a")), Json("first"));
        EXPECT_FALSE(store->containsKey(QString("b")));
        EXPECT_EQ(readFile(storePath()), before);
    }
    // The failed batches must leave the store usable: this put has to land right after the first
    // frame for the reopen to find both keys.
    store->put(QString("b"), 2);
    reopen(store, opts);
    EXPECT_EQ(store->get(QString("a")), Json("first"));
    EXPECT_EQ(store->get(QString("b")), Json(2));
    store->close();
}

TEST_F(KvStoreTest, WriteThatCannotBeUndoneStopsFurtherWritesUntilReopened) {
    auto plan = std::make_shared<FlakyFile::Plan>();
    KvStoreOptions opts = options();
    opts.fileFactory = [plan] { return std::make_unique<FlakyFile>(plan); };
    auto store = KvStore::open(opts);
    store->put(QString("a"), 1);

    // The body of the batch half lands and cannot be cut off again.
    plan->failWriteNumber = plan->writes + 1;
    plan->failTruncate = true;
    EXPECT_THROW(store->putAll({{QString("x"), 1}, {QString("y"), 2}}), StoreIoError);
    // No write is set to fail any more, yet this put must throw. A frame appended behind the
    // half-written batch would sit after bytes that the next open cuts off, and would be lost with
    // them.
    EXPECT_THROW(store->put(QString("z"), 1), StoreIoError);

    // Allowed again so that opening can cut the unfinished batch off the file.
    plan->failTruncate = false;
    reopen(store, opts);
    EXPECT_EQ(store->keys(), std::vector<StoreKey>{QString("a")})
        << "the half-written batch never counts";
    store->close();
}

TEST_F(KvStoreTest, KeysOverTwoHundredFiftyFiveBytesAreRefusedBeforeWriting) {
    auto store = KvStore::open(options());
    store->put(QString(255, QChar('k')), 1);
    const qint64 size = readFile(storePath()).size();
    // The limit counts UTF-8 bytes and not characters: U+0416 takes 2 bytes, so 128 of them make
    // 256, while the 255 ASCII letters above just fit. The good key ahead of it in the batch must
    // not be stored either.
    EXPECT_THROW(store->putAll({{QString("ok"), 1}, {QString(128, QChar(0x416)), 2}}), RangeError);
    EXPECT_EQ(readFile(storePath()).size(), size);
    EXPECT_FALSE(store->containsKey(QString("ok")));
    store->close();
}

TEST_F(KvStoreTest, DeletesSkipMissingKeysAndClearEmptiesTheFile) {
    auto store = KvStore::open(options());
    store->putAll({{QString("a"), 1}, {QString("b"), 2}});
    const qint64 size = readFile(storePath()).size();
    store->deleteAll({QString("missing")});
    EXPECT_EQ(readFile(storePath()).size(), size);
    store->deleteAll({QString("a"), QString("a"), QString("missing")});
    // One deletion frame for a one-letter key is 4 + 1 + 1 + 1 + 4 = 11 bytes. The repeated "a"
    // and the missing key add none.
    EXPECT_EQ(readFile(storePath()).size(), size + 11);
    EXPECT_EQ(store->keys(), std::vector<StoreKey>{QString("b")});

    store->clear();
    EXPECT_EQ(readFile(storePath()).size(), 0);
    EXPECT_EQ(store->size(), 0u);
    store->put(QString("c"), 3);
    reopen(store, options());
    EXPECT_EQ(store->keys(), std::vector<StoreKey>{QString("c")});
    store->close();
}

TEST_F(KvStoreTest, ReplaceAllDeletesAndPutsInOneBatch) {
    auto plan = std::make_shared<FlakyFile::Plan>();
    KvStoreOptions opts = options("box", cipherOf('r'));
    opts.fileFactory = [plan] { return std::make_unique<FlakyFile>(plan); };
    auto store = KvStore::open(opts);
    store->putAll({{QString("old1"), 1}, {QString("old2"), 2}, {QString("keep"), 3}});

    // A failed write takes back the deletions together with the puts.
    plan->failWriteNumber = plan->writes + 1;
    EXPECT_THROW(store->replaceAll({QString("old1"), QString("old2")}, {{QString("new"), 4}}),
                 StoreIoError);
    EXPECT_EQ(store->keys(),
              (std::vector<StoreKey>{QString("keep"), QString("old1"), QString("old2")}));

    const int writesBefore = plan->writes;
    // "old2" is both deleted and put. The put wins, so the key ends with 22, and the missing key
    // is passed over.
    store->replaceAll({QString("old1"), QString("old2"), QString("missing")},
                      {{QString("old2"), 22}, {QString("new"), 4}});
    EXPECT_EQ(plan->writes - writesBefore, 2) << "one append: the body, then its length field";
    reopen(store, opts);
    EXPECT_EQ(store->entries(),
              (std::vector<std::pair<StoreKey, Json>>{
                  {QString("keep"), 3}, {QString("new"), 4}, {QString("old2"), 22}}));
    store->close();
}

TEST_F(KvStoreTest, OneOpenStorePerNameAndCloseRemovesTheLock) {
    auto store = KvStore::open(options("Box"));
    // Names are compared without regard to case, and the store reports the lower-case form, which
    // is also the one the lock path is built from here.
    EXPECT_EQ(KvStore::open(options("box")), store);
    EXPECT_EQ(store->name(), "box");
    const QString lock = KvStore::lockFilePath(dir_.path() + "/stores", "box");
    EXPECT_TRUE(QFile::exists(lock));
    store->close();
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_THROW(store->put(QString("a"), 1), StateError);
    EXPECT_EQ(KvStore::find("box"), nullptr);
}

TEST_F(KvStoreTest, CraftedFramesGiveAnOpenErrorNotACrash) {
    // Builds a frame with a correct length and checksum around any body, so the reader gets past
    // its damage checks and meets the bad content itself. A 5-byte body gives a length of 4 + 5 +
    // 4 = 13.
    auto frame = [](QByteArray body) {
        QByteArray f(4, '\0');
        f += body;
        const auto length = static_cast<std::uint32_t>(f.size() + 4);
        // Has to come before the checksum, which covers the length field too.
        for (int i = 0; i < 4; ++i) {
            f[i] = static_cast<char>(length >> (8 * i));
        }
        const auto crc = crc32Seeded(0, f);
        f.append(reinterpret_cast<const char*>(&crc), 4);
        return f;
    };
    // The literals are split because a hex escape takes in every hex digit that follows: "\x01a"
    // would be the one byte 0x1a. The size is passed along since a body may contain zero bytes, at
    // which a plain C string would end.
    const QByteArray good =
        frame(QByteArray("\x01\x01"
                         "a"
                         "\x03\x01",
                         5));
    struct Case {
        const char* what;
        QByteArray file;
    };
    // Each bad frame follows a good one, so the expected error also shows that the reader does not
    // settle for the good frames. The second case claims a key of 255 bytes and supplies one; the
    // fourth claims 4294967295 elements and supplies none.
    const Case cases[] = {
        {"key type 2", good + frame(QByteArray("\x02\x01"
                                               "a"
                                               "\x00",
                                               4))},
        {"key longer than the frame", good + frame(QByteArray("\x01\xff"
                                                              "a",
                                                              3))},
        {"key not UTF-8", good + frame(QByteArray("\x01\x01\xff\x00", 4))},
        {"list count of four billion", good + frame(QByteArray("\x01\x01"
                                                               "a"
                                                               "\x0a\xff\xff\xff\xff",
                                                               8))},
        {"unknown value type", good + frame(QByteArray("\x01\x01"
                                                       "a"
                                                       "\x30",
                                                       4))},
    };
    QDir().mkpath(dir_.path() + "/stores");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(storePath(), c.file);
        EXPECT_THROW(KvStore::open(options()), StoreFormatError);
        // The checksum fits, so this is not the damage of a torn or flipped file, and opening must
        // not cut the frame off as it would there.
        EXPECT_EQ(readFile(storePath()), c.file) << "nothing is cut or repaired";
        EXPECT_EQ(KvStore::find("box"), nullptr);
    }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using Entries = std::vector<std::pair<StoreKey, Json>>;

// The prepared path must leave exactly what replaceAll leaves, in memory and after a reopen,
// whatever the deletions name: held keys, keys that are put anyway, missing keys, repeats, in
// key order or not; and a key put twice keeps its last value.
TEST_F(KvStoreTest, CommitReplaceLeavesWhatReplaceAllLeaves) {
    struct Case {
        const char* what;
        std::vector<StoreKey> deletes;
        Entries puts;
    };
    const Case cases[] = {
        {"deletions in key order", {QString("a"), QString("b")}, {{QString("n"), 1}}},
        {"deletions out of order, repeated, missing",
         {QString("b"), QString("zz"), QString("a"), QString("b")},
         {{QString("n"), 1}}},
        {"a deleted key put again", {QString("a"), QString("b")}, {{QString("a"), 9}}},
        {"a key put twice", {}, {{QString("n"), 1}, {7u, "x"}, {QString("n"), 2}}},
        {"only deletions", {QString("c")}, {}},
        {"a batch large enough to be prepared in parts",
         {QString("a")},
         [] {
             Entries puts;
             for (int i = 0; i < 9000; ++i) {
                 puts.emplace_back(QString::number(i % 8500), i);
             }
             puts.emplace_back(QString("b"), "again");
             return puts;
         }()},
    };
    // The deletions are given to the commit, or prepared with the puts.
    for (const bool preparedDeletes : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(preparedDeletes ? "deletions prepared" : "deletions at the commit");
            const auto cipher = cipherOf('p');
            const Entries before = {{QString("a"), 1}, {QString("b"), "two"}, {QString("c"), 3}};
            auto expected = KvStore::open(options("expected", cipher));
            // Both files stay on disk from one case to the next, so each store is emptied before
            // it gets its starting entries.
            expected->clear();
            expected->putAll(before);
            expected->replaceAll(c.deletes, c.puts);

            auto store = KvStore::open(options("prepared", cipher));
            store->clear();
            store->putAll(before);
            std::vector<Json> retired;
            if (preparedDeletes) {
                store->commitReplace({}, KvStore::preparePuts(cipher, c.puts, c.deletes),
                                     KvStore::AutoCompaction::now, &retired);
            } else {
                store->commitReplace(c.deletes, KvStore::preparePuts(cipher, c.puts),
                                     KvStore::AutoCompaction::now, &retired);
            }
            EXPECT_EQ(store->entries(), expected->entries());
            EXPECT_EQ(store->deadEntries(), expected->deadEntries());
            // Counts each starting key once, even when it is both deleted and put. For the case
            // that deletes "a" and "b" and puts "a" this gives 2. A value replaced within the
            // batch itself, such as the first "n" of the key put twice, is not among those handed
            // back.
            std::size_t gone = 0;
            for (const auto& [key, value] : before) {
                const bool put =
                    std::any_of(c.puts.begin(), c.puts.end(),
                                [&key](const auto& entry) { return entry.first == key; });
                gone +=
                    put || std::find(c.deletes.begin(), c.deletes.end(), key) != c.deletes.end();
            }
            EXPECT_EQ(retired.size(), gone) << "every replaced or deleted value is handed back";
            // File sizes are compared only when the deletions are given at the commit. Prepared
            // deletions have to match replaceAll in entries, dead count and values handed back.
            if (!preparedDeletes) {
                EXPECT_EQ(readFile(storePath("prepared")).size(),
                          readFile(storePath("expected")).size());
            }

            reopen(store, options("prepared", cipher));
            EXPECT_EQ(store->entries(), expected->entries());
            store->close();
            expected->close();
        }
}

// Deletions prepared ahead meet a store that changed meanwhile: a key already gone is skipped,
// one deleted at the commit as well goes once, and another key of the store stays.
TEST_F(KvStoreTest, PreparedDeletionsSkipKeysGoneMeanwhile) {
    const auto cipher = cipherOf('q');
    auto store = KvStore::open(options("box", cipher));
    store->putAll({{QString("a"), 1}, {QString("b"), 2}, {QString("c"), 3}, {QString("d"), 4}});
    PreparedPuts puts = KvStore::preparePuts(cipher, {{QString("n"), 5}},
                                             {QString("c"), QString("a"), QString("b")});
    // Comes after the preparation, so the prepared deletion of "b" finds nothing left to delete.
    store->deleteKey(QString("b"));
    std::vector<Json> retired;
    store->commitReplace({QString("c")}, std::move(puts), KvStore::AutoCompaction::deferred,
                         &retired);
    const Entries expected{{QString("d"), 4}, {QString("n"), 5}};
    EXPECT_EQ(store->entries(), expected);
    // The values of "a" and "c", each once, although "c" is named both at the commit and in the
    // preparation. The 2 of "b" went with deleteKey and is not part of this commit.
    EXPECT_EQ(retired, (std::vector<Json>{1, 3}));
    // One dead frame from deleteKey and two from the commit. A second count for "c" or "b" would
    // make it more.
    EXPECT_EQ(store->deadEntries(), 3u);
    reopen(store, options("box", cipher));
    EXPECT_EQ(store->entries(), expected);
    store->close();
}

TEST_F(KvStoreTest, PreparingRefusesAnOverlongKeyInAnyPart) {
    Entries puts;
    for (int i = 0; i < 9000; ++i) {
        puts.emplace_back(QString::number(i), i);
    }
    // 256 ASCII letters are 256 bytes, one over the limit, and the key stands last, behind 9000
    // good ones. The refusal comes from the preparation, before any store is involved.
    puts.emplace_back(QString(256, QChar('k')), 0);
    EXPECT_THROW((void)KvStore::preparePuts(cipherOf('l'), std::move(puts)), RangeError);
}

TEST_F(KvStoreTest, CommitReplaceThatFailsToWriteLeavesMemoryAndFileAsTheyWere) {
    auto plan = std::make_shared<FlakyFile::Plan>();
    KvStoreOptions opts = options("box", cipherOf('r'));
    opts.fileFactory = [plan] { return std::make_unique<FlakyFile>(plan); };
    auto store = KvStore::open(opts);
    store->putAll({{QString("old1"), 1}, {QString("old2"), 2}, {QString("keep"), 3}});
    const QByteArray file = readFile(storePath());

    // Deletions and puts are written as two pieces; a failure in either takes back both.
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        plan->failWriteNumber = plan->writes + failing;
        // Prepared anew in each round because the commit takes the puts by move.
        PreparedPuts puts = KvStore::preparePuts(store->cipher(), {{QString("new"), 4}});
        EXPECT_THROW(store->commitReplace({QString("old1"), QString("old2")}, std::move(puts)),
                     StoreIoError);
        EXPECT_EQ(store->keys(),
                  (std::vector<StoreKey>{QString("keep"), QString("old1"), QString("old2")}));
        EXPECT_EQ(readFile(storePath()), file);
    }
    plan->failWriteNumber = -1;
    store->commitReplace({QString("old1")},
                         KvStore::preparePuts(store->cipher(), {{QString("new"), 4}}));
    reopen(store, opts);
    EXPECT_EQ(store->entries(),
              (Entries{{QString("keep"), 3}, {QString("new"), 4}, {QString("old2"), 2}}));
    store->close();
}

// Puts prepared before the store was opened again under another key must not be written with
// the old key's frames.
TEST_F(KvStoreTest, PutsPreparedUnderAnotherKeyAreEncodedAgain) {
    auto store = KvStore::open(options("box", cipherOf('a')));
    store->commitReplace({}, KvStore::preparePuts(cipherOf('b'), {{QString("x"), "value"}}));
    store->commitReplace({}, KvStore::preparePuts(nullptr, {{QString("y"), 2}}));
    reopen(store, options("box", cipherOf('a')));
    // The check rests on the reopen: entries held in memory could not show under which key their
    // frames were written.
    EXPECT_EQ(store->entries(), (Entries{{QString("x"), "value"}, {QString("y"), 2}}));
    store->close();
}

// Dead frames just past the threshold, so that a compaction is due.
std::shared_ptr<KvStore> storeDueForCompaction(const KvStoreOptions& opts) {
    auto store = KvStore::open(opts);
    store->put(QString("keep"), "kept");
    // With N for the constant, i runs from 0 to N + 1. That is N + 2 writes to one key, which
    // leaves N + 1 dead frames and the counter at N + 1. The deferred mode is needed, as a write
    // that compacts at once would clear them on the way.
    for (int i = 0; i <= KvStore::kCompactionMinDead + 1; ++i) {
        store->commitReplace({}, KvStore::preparePuts(opts.cipher, {{QString("counter"), i}}),
                             KvStore::AutoCompaction::deferred);
    }
    return store;
}

TEST_F(KvStoreTest, CompactionInStepsReplacesTheFileUnlessTheStoreChangedMeanwhile) {
    const KvStoreOptions opts = options("box", cipherOf('c'));
    auto store = storeDueForCompaction(opts);
    ASSERT_GT(store->deadEntries(), std::size_t(KvStore::kCompactionMinDead));
    const qint64 sizeBefore = readFile(storePath()).size();

    // The flush runs on another thread, as the servers' data source runs it.
    std::optional<PendingCompaction> pending = store->beginCompaction();
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(store->beginCompaction().has_value()) << "one at a time";
    std::thread([&pending] { KvStore::writeCompaction(*pending); }).join();
    EXPECT_TRUE(store->finishCompaction(std::move(*pending)));
    EXPECT_EQ(store->deadEntries(), 0u);
    // Only "keep" and the last counter frame are live, out of kCompactionMinDead + 3 frames
    // written.
    EXPECT_LT(readFile(storePath()).size(), sizeBefore / 10);
    EXPECT_FALSE(QFile::exists(KvStore::compactionFilePath(opts.folder, "box")));
    store->put(QString("after"), true);  // offsets point into the new file
    reopen(store, opts);
    EXPECT_EQ(store->entries(), (Entries{{QString("after"), true},
                                         {QString("counter"), KvStore::kCompactionMinDead + 1},
                                         {QString("keep"), "kept"}}));
    store->close();
    // The next section starts without a file, so its dead frames and entries are just those that
    // storeDueForCompaction writes.
    QFile::remove(storePath());

    // A write between the steps: the prepared file no longer holds the live frames.
    store = storeDueForCompaction(opts);
    pending = store->beginCompaction();
    ASSERT_TRUE(pending.has_value());
    KvStore::writeCompaction(*pending);
    // A compaction is already due, but this put must not run one itself while another is pending:
    // the dead frames are still there below. The put makes the prepared file out of date, and
    // putting that file in place would lose "late".
    store->put(QString("late"), 1);
    EXPECT_FALSE(store->finishCompaction(std::move(*pending)));
    EXPECT_FALSE(QFile::exists(KvStore::compactionFilePath(opts.folder, "box")));
    EXPECT_GT(store->deadEntries(), 0u);
    reopen(store, opts);
    EXPECT_EQ(store->get(QString("late")), Json(1));
    EXPECT_EQ(store->get(QString("counter")), Json(KvStore::kCompactionMinDead + 1));
    store->close();
    QFile::remove(storePath());

    // Closed between the steps: nothing is put in place; the next open drops the leftover.
    store = storeDueForCompaction(opts);
    pending = store->beginCompaction();
    KvStore::writeCompaction(*pending);
    store->close();
    // The store object is still held here although it is closed, so finishing has to notice the
    // close and report false instead of replacing a file it no longer has open.
    EXPECT_FALSE(store->finishCompaction(std::move(*pending)));
    store = KvStore::open(opts);
    EXPECT_FALSE(QFile::exists(KvStore::compactionFilePath(opts.folder, "box")));
    EXPECT_EQ(store->get(QString("keep")), Json("kept"));
    store->close();
}

TEST_F(KvStoreTest, CompactionInStepsThatFailsToWriteLeavesTheStoreAlone) {
    auto plan = std::make_shared<FlakyFile::Plan>();
    KvStoreOptions opts = options("box");
    opts.fileFactory = [plan] { return std::make_unique<FlakyFile>(plan); };
    auto store = storeDueForCompaction(opts);
    const QByteArray file = readFile(storePath());
    std::optional<PendingCompaction> pending = store->beginCompaction();
    ASSERT_TRUE(pending.has_value());
    // The compaction file is made by the same factory, so its writes are counted in the same plan
    // and the first of them fails.
    plan->failWriteNumber = plan->writes + 1;
    // The failure does not come out as an exception here, which suits a step that may run on
    // another thread. The pending object carries it to finishCompaction, which returns false and
    // removes the file.
    KvStore::writeCompaction(*pending);
    EXPECT_FALSE(store->finishCompaction(std::move(*pending)));
    EXPECT_EQ(readFile(storePath()), file);
    EXPECT_FALSE(QFile::exists(KvStore::compactionFilePath(opts.folder, "box")));
    // The next write compacts as usual.
    plan->failWriteNumber = -1;
    // The failed attempt must no longer count as pending, or this put would hold back its own
    // compaction and the dead frames would remain.
    store->put(QString("next"), 1);
    EXPECT_EQ(store->deadEntries(), 0u);
    store->close();
}

}  // namespace
}  // namespace orvane
