// Store files written by tests/fixtures/store/make_store_fixtures.py, a writer that knows only the
// file format: they must open with exactly the entries that script put in, and the frames this
// program writes must be the very bytes that script wrote for the same entries.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/utf8.h"

namespace orvane {
namespace {

QByteArray readFixture(const char* name) {
    return test::readFixtureBytes(QStringLiteral("store/") + QLatin1String(name));
}

// A file that is missing or can't be opened gives the same empty array as an empty file, so a
// comparison with a non-empty fixture fails instead of hiding the problem.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key of the encrypted fixture: bytes 0 to 31.
std::shared_ptr<const StoreCipher> fixtureCipher() {
    // The array starts uninitialized, which holds only because the loop writes each of the 32
    // bytes before the key is used.
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<char>(i);
    }
    return std::make_shared<StoreCipher>(key);
}

// The parameter type lets a braced list such as {0x00, 0xff, 0x10} become a byte vector. Handed to
// Json directly, the same list would make an array of three integers, a different kind of value.
Json binary(std::vector<std::uint8_t> bytes) {
    return Json::binary(std::move(bytes));
}

// One row serves two tests: the open test compares key and value of each row, while the frame test
// takes just the rows whose flag is set.
struct Expected {
    StoreKey key;
    Json value;
    // The program itself writes this value with these very bytes (it never writes the value
    // types 16-18 or big integers, and writes a boolean only as 0 or 1).
    bool sameBytesWhenWritten;
};

// In store order: integer keys ascending, then text keys by UTF-16 code unit.
std::vector<Expected> expectedEntries() {
    // Numbers too large for 64 bits are expected to read back clamped to this limit, not wrapped
    // or refused.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Positions matter as much as contents: expectEntries() compares index by index, and the open
    // test inserts a key at index 4. A new row must therefore go where the store would sort it.
    // The 255 letters "k", for instance, stand between "int_list" and "list", and the Cyrillic key
    // comes last.
    return {
        {0u, std::int64_t{0}, true},
        {7u, "seven", true},
        {4294967295u, Json::array({"max"}), true},
        {QString(), "empty key", true},
        {QStringLiteral("big_integer"), std::int64_t{-1234567890123}, false},
        {QStringLiteral("big_integer_huge"), kMax, false},
        {QStringLiteral("bool_list"), Json::array({true, false, true}), false},
        {QStringLiteral("bool_nonzero"), true, false},
        {QStringLiteral("bytes"), binary({0x00, 0xff, 0x10}), true},
        {QStringLiteral("double"), 1.5, true},
        {QStringLiteral("double_integral"), 2.0, true},
        {QStringLiteral("double_list"), Json::array({0.5, -1.25, 3.0}), true},
        {QStringLiteral("empty_list"), Json::array(), true},
        {QStringLiteral("empty_text"), "", true},
        {QStringLiteral("false"), false, true},
        {QStringLiteral("int"), std::int64_t{-42}, true},
        // 2^53 + 1 has no double; the writer stored its nearest one.
        {QStringLiteral("int_beyond_2_53"), std::int64_t{9007199254740992}, true},
        {QStringLiteral("int_beyond_int64"), kMax, false},
        {QStringLiteral("int_list"), Json::array({1, -2, std::int64_t{1099511627776}}), true},
        {QString(255, QLatin1Char('k')), std::int64_t{255}, true},
        {QStringLiteral("list"),
         Json::array({nullptr, 1, "x", Json::array({true}), Json::object({{"k", 1}})}), true},
        {QStringLiteral("local_time"), std::int64_t{1700000000123}, false},
        {QStringLiteral("map"),
         Json::object({{"name", "Frankfurt"},
                       {"port", 443},
                       {"tags", Json::array({"fast", "eu"})},
                       {"nested", Json::object({{"deep", Json::array({nullptr, 0.25})}})}}),
         true},
        // Values are maps with text keys in memory; another key reads as its text form.
        {QStringLiteral("map_int_key"), Json::object({{"7", "seven"}}), false},
        {QStringLiteral("null"), nullptr, true},
        {QStringLiteral("replaced"), "second", true},
        {QStringLiteral("text"), "Привет, world ✓", true},
        {QStringLiteral("text_list"), Json::array({"a", "", "ü"}), true},
        {QStringLiteral("true"), true, true},
        {QStringLiteral("zoned_time_local"), std::int64_t{-1000}, false},
        {QStringLiteral("zoned_time_utc"), std::int64_t{1700000000456}, false},
        {QStringLiteral("ключ"), "non-ASCII key", true},
    };
}

// Equal including the kind of every number: 2 and 2.0 are different values here.
bool sameValue(const Json& a, const Json& b) {
    // Json may hold the same whole number as signed or unsigned, depending on how it was built.
    // Both count as one kind here, while a float keeps its own.
    const auto kindOf = [](const Json& v) {
        return v.is_number_unsigned() ? Json::value_t::number_integer : v.type();
    };
    // This must come before the final ==, because Json calls 2 and 2.0 equal.
    if (kindOf(a) != kindOf(b)) {
        return false;
    }
    // Elements are compared by recursion and not with ==, so a 3 in place of 3.0 is noticed inside
    // a list too.
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // The size check above keeps ib in range, since the loop tests ia alone for the end. Pairs
        // are matched by position, so the order in which the two maps yield their names counts as
        // well.
        auto ia = a.items().begin();
        auto ib = b.items().begin();
        for (; ia != a.items().end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value())) {
                return false;
            }
        }
        return true;
    }
    // Just scalars, text and bytes of the same kind get here, and for those plain equality is
    // exact.
    return a == b;
}

// Text keys are shown in quotes, so the number 7 and the text "7" look different in a failure
// message.
std::string keyText(const StoreKey& key) {
    if (const auto* n = std::get_if<std::uint32_t>(&key)) {
        return std::to_string(*n);
    }
    return '"' + std::get<QString>(key).toStdString() + '"';
}

void expectEntries(const KvStore& store, const std::vector<Expected>& expected) {
    const auto entries = store.entries();
    // The loop indexes both lists with one counter, so unequal sizes must stop here. ASSERT leaves
    // only this helper: the calling test goes on with its next check.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + ", key " + keyText(expected[i].key));
        EXPECT_TRUE(entries[i].first == expected[i].key) << keyText(entries[i].first);
        EXPECT_TRUE(sameValue(entries[i].second, expected[i].value))
            << toCompactJson(entries[i].second) << " != " << toCompactJson(expected[i].value);
    }
}

// The last frame of every key in a plain file, found by walking the length fields.
std::map<StoreKey, QByteArray> lastFrames(const QByteArray& file) {
    std::map<StoreKey, QByteArray> frames;
    qsizetype pos = 0;
    // The length field takes four bytes, so a shorter rest can't begin a frame.
    while (pos + 4 <= file.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.constData() + pos);
        // The length is little-endian and counts its own four bytes, as the step to the next frame
        // shows: 0e 00 00 00 means the next frame starts 14 bytes further on. The top byte is
        // widened before the shift, because 0x80 << 24 would not fit a 32-bit int.
        const qsizetype length = p[0] | p[1] << 8 | p[2] << 16 | qsizetype(p[3]) << 24;
        // The lower bound keeps the walk moving, since a length of 0 would loop forever, and it
        // puts bytes 4 to 8 inside the frame before they are read. A frame that runs past the end
        // of the file ends the walk.
        if (length < 10 || pos + length > file.size()) {
            break;
        }
        // Byte 4 tells the kind of key. After 0 comes a little-endian 32-bit number; otherwise one
        // length byte and that many UTF-8 bytes follow, which limits a text key to 255 bytes, the
        // size of the long "k" key.
        StoreKey key =
            p[4] == 0
                ? StoreKey(std::uint32_t(p[5] | p[6] << 8 | p[7] << 16 | std::uint32_t(p[8]) << 24))
                : StoreKey(decodeUtf8Lossy(QByteArrayView(file.constData() + pos + 6, p[5])));
        // Assignment overwrites an earlier frame of the same key. With insert() the first frame
        // would stay and a replaced value would be compared with outdated bytes.
        frames[key] = file.mid(pos, length);
        pos += length;
    }
    return frames;
}

struct FixtureCase {
    const char* file;
    bool encrypted;
    // What the store file holds after the open: the fixture itself, or the fixture cut back to
    // its last whole frame.
    const char* fileAfterOpen;
};

// GoogleTest finds this overload through the namespace of FixtureCase, so it has to stay beside
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* out) {
    *out << c.file;
}

// Every case works in its own temporary directory, which goes away with the test object. A case
// first places its file with placeFixture() and then opens it through options().
class StoreFixtureTest : public testing::TestWithParam<FixtureCase> {
  protected:
    QString folder() const { return dir_.path() + QStringLiteral("/stores"); }
    QString storePath() const {
        // The store name must be the one in options(), or the store would be opened at another
        // path than the one where the fixture was placed.
        return KvStore::storeFilePath(folder(), QStringLiteral("fixture"));
    }
    KvStoreOptions options(std::shared_ptr<const StoreCipher> cipher) const {
        return {QStringLiteral("fixture"), folder(), std::move(cipher)};
    }
    void placeFixture(const char* name) {
        // The subfolder doesn't exist in a new temporary directory, and QFile does not create
        // missing folders.
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The count shows that the write was accepted in full. The data is flushed when the QFile
        // is destroyed on return, before the test opens the store.
        ASSERT_EQ(file.write(readFixture(name)), readFixture(name).size());
    }

    QTemporaryDir dir_;
};

TEST_P(StoreFixtureTest, OpensWithEveryEntryExactly) {
    const FixtureCase& c = GetParam();
    placeFixture(c.file);
    // A null cipher stands for a plain store.
    const auto cipher = c.encrypted ? fixtureCipher() : nullptr;
    auto store = KvStore::open(options(cipher));
    EXPECT_EQ(store->isEncrypted(), c.encrypted);
    auto expected = expectedEntries();
    expectEntries(*store, expected);
    // If the sizes differ, expectEntries() stops before comparing keys. These checks still run
    // then and tell whether one of these two keys came back.
    EXPECT_FALSE(store->containsKey(QStringLiteral("deleted")));
    EXPECT_FALSE(store->containsKey(QStringLiteral("late")));
    // Read while the store is still open: opening alone must leave a whole file byte for byte as
    // it was, and must already have cut the torn one.
    EXPECT_EQ(readFile(storePath()), readFixture(c.fileAfterOpen));

    // What this program adds goes after the last whole frame and reads back with the rest.
    store->put(QStringLiteral("added"), Json::array({1, "two"}));
    // Closing before the second open makes the entries below come from the file and not from this
    // object's memory.
    store->close();
    store = KvStore::open(options(cipher));
    // Three integer keys and the empty text key come first, so "added" belongs at index 4, just
    // before "big_integer".
    expected.insert(expected.begin() + 4, {QStringLiteral("added"), Json::array({1, "two"}), true});
    expectEntries(*store, expected);
    store->close();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoreFixtureTest,
                         testing::Values(FixtureCase{"plain_store.bin", false, "plain_store.bin"},
                                         FixtureCase{"encrypted_store.bin", true,
                                                     "encrypted_store.bin"},
                                         FixtureCase{"torn_store.bin", false, "plain_store.bin"}),
                         [](const testing::TestParamInfo<FixtureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so the dot of the file name has to go: "plain_store.bin"
                             // becomes "plain". The prefixes must stay distinct, as two equal
                             // names are refused.
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('_'));
                         });

TEST(StoreFixtureBytesTest, FramesThisProgramWritesAreTheFixtureBytes) {
    const auto frames = lastFrames(readFixture("plain_store.bin"));
    int compared = 0;
    for (const Expected& entry : expectedEntries()) {
        if (!entry.sameBytesWhenWritten) {
            continue;
        }
        SCOPED_TRACE(keyText(entry.key));
        const auto it = frames.find(entry.key);
        // A missing frame ends the test here, since the next line reads through the iterator.
        ASSERT_NE(it, frames.end());
        // The null cipher gives a plain frame, like those in the file. Hex makes a difference
        // readable in the failure message.
        EXPECT_EQ(buildStoreFrame(entry.key, &entry.value, nullptr).toHex(), it->second.toHex());
        ++compared;
    }
    // Guards against a test that passes because hardly any row was compared; the table has 23 rows
    // with the flag set.
    EXPECT_GE(compared, 20);
}

TEST(StoreFixtureBytesTest, EncryptedFixtureUnderAnotherKeyIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = KvStore::storeFilePath(dir.path(), QStringLiteral("fixture"));
    const QByteArray bytes = readFixture("encrypted_store.bin");
    {
        // The inner block closes the file, so its buffered bytes are on disk before the store is
        // opened.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // This key has the right length and differs in its bytes alone, so the failure is about the
    // match and not about the key's size.
    const auto otherKey = std::make_shared<StoreCipher>(QByteArray(32, '\x01'));
    EXPECT_THROW(KvStore::open({QStringLiteral("fixture"), dir.path(), otherKey}),
                 StoreKeyMismatchError);
    // A wrong key must not be treated like a torn tail: cutting the file back to the last readable
    // frame would destroy good data.
    EXPECT_EQ(readFile(path), bytes);
    // A refused open must not leave its lock file behind.
    EXPECT_FALSE(QFileInfo::exists(KvStore::lockFilePath(dir.path(), QStringLiteral("fixture"))));
}

}  // namespace
}  // namespace orvane
