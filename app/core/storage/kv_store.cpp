#include "app/core/storage/kv_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <queue>
#include <set>

#include "app/core/async/in_parts.h"
#include "app/core/log/log_service.h"
#include "app/core/storage/file_operations.h"
#include "app/core/utils/utf8.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Storage");
const QString kStoreExtension = QStringLiteral(".kvs");
const QString kCompactionExtension = QStringLiteral(".kvc");
const QString kLockExtension = QStringLiteral(".lock");
constexpr qint64 kCopyBufferSize = 64000;

// Open stores stay open until they are closed, whoever still holds them.
std::map<QString, std::shared_ptr<KvStore>>& openStores() {
    static auto* stores = new std::map<QString, std::shared_ptr<KvStore>>();
    return *stores;
}

QString baseName(const QString& folder, const QString& name) {
    QString dir = QDir::fromNativeSeparators(folder);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) {
        dir.chop(1);
    }
    return dir + QLatin1Char('/') + name.toLower();
}

std::uint32_t readU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= std::uint32_t(static_cast<std::uint8_t>(p[i])) << (8 * i);
    }
    return v;
}

void appendU32(QByteArray& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A store file as frames: the run of frames from the start that check out, and why the run ends.
using FrameSpan = KvStore::FrameSpan;
enum class Stop {
    end,         // the frames fill the file exactly
    shortTail,   // fewer than 4 bytes after the last frame
    zeroLength,  // a length field of 0
    badLength,   // a length field of 1 to 7, shorter than any frame
    pastEnd,     // a length that runs past the end of the file
    checksum,    // a whole frame whose checksum does not check out
};
struct FrameRun {
    std::vector<FrameSpan> frames;
    qint64 end = 0;  // where the last good frame ends
    Stop stop = Stop::end;
};

// What opening does about the bytes after the good frames.
enum class Tail { none, crashLeftover, damaged, keyMismatch };

bool checksumMatches(const char* frame, std::uint32_t length, std::uint32_t seed) {
    return crc32Seeded(seed, QByteArrayView(frame, length - 4)) == readU32(frame + length - 4);
}

// Reading a large file is done in parts of at least this many frames, one per core.
constexpr std::size_t kFramesPerPart = 1024;

FrameRun runOfFrames(QByteArrayView bytes, qint64 from, std::uint32_t seed, bool collect) {
    // The length fields are walked first; then the frames they give are checked side by side,
    // and the run ends at the first whose checksum fails, as if checked one after the other.
    FrameRun run;
    const qint64 total = bytes.size();
    qint64 pos = from;
    for (;;) {
        if (pos == total) {
            run.stop = Stop::end;
            break;
        }
        if (total - pos < 4) {
            run.stop = Stop::shortTail;
            break;
        }
        const std::uint32_t length = readU32(bytes.data() + pos);
        if (length < 8) {
            run.stop = length == 0 ? Stop::zeroLength : Stop::badLength;
            break;
        }
        if (length > total - pos) {
            run.stop = Stop::pastEnd;
            break;
        }
        run.frames.push_back({pos, length});
        pos += length;
    }
    run.end = pos;

    constexpr std::size_t kAllGood = std::numeric_limits<std::size_t>::max();
    const std::size_t parts = partsFor(run.frames.size(), kFramesPerPart);
    std::vector<std::size_t> firstBad(parts, kAllGood);
    runInParts(parts, [&](std::size_t index) {
        const auto [first, last] = partRange(run.frames.size(), parts, index);
        for (std::size_t i = first; i < last; ++i) {
            const FrameSpan span = run.frames[i];
            if (!checksumMatches(bytes.data() + span.offset, span.length, seed)) {
                firstBad[index] = i;
                return;
            }
        }
    });
    for (const std::size_t bad : firstBad) {
        if (bad != kAllGood) {
            run.stop = Stop::checksum;
            run.end = run.frames[bad].offset;
            run.frames.resize(bad);
            break;
        }
    }
    if (!collect) {
        run.frames = {};
    }
    return run;
}

// Looking for whole frames inside a damaged region checksums candidate after candidate; past
// this many bytes the search gives up and the region counts as damage, which only costs a copy.
constexpr qint64 kSearchBudget = 64 * 1024 * 1024;
constexpr qint64 kNone = -1;
constexpr qint64 kGaveUp = -2;

// The first offset at or after `from` where a frame that checks out begins.
qint64 nextWholeFrame(QByteArrayView bytes, qint64 from, std::uint32_t seed, qint64& budget) {
    const qint64 total = bytes.size();
    for (qint64 q = from; q + 10 <= total; ++q) {
        const char* frame = bytes.data() + q;
        const std::uint32_t length = readU32(frame);
        if (length < 10 || length > total - q) {
            continue;
        }
        // The key must make sense before the checksum is worth computing.
        const auto keyType = static_cast<std::uint8_t>(frame[4]);
        const bool plausible =
            (keyType == 0 && length >= 13) ||
            (keyType == 1 && 6u + static_cast<std::uint8_t>(frame[5]) <= length - 4);
        if (!plausible) {
            continue;
        }
        budget -= length;
        if (budget < 0) {
            return kGaveUp;
        }
        if (checksumMatches(frame, length, seed)) {
            return q;
        }
    }
    return kNone;
}

// Whether the bytes from `pos` on can be the first frame of a batch, with its length field not
// written yet, then the batch's other frames, the last of them possibly cut short: what a writer
// killed in the middle of a batch leaves.
bool unfinishedBatchAt(QByteArrayView bytes, qint64 pos, std::uint32_t seed, qint64& budget) {
    const qint64 next = nextWholeFrame(bytes, pos + 8, seed, budget);
    if (next == kGaveUp) {
        return false;
    }
    if (next == kNone) {
        // The first frame is all there is, whole or cut short.
        return true;
    }
    // The first frame must end where the next one begins: with its length filled in, it checks
    // out. A zeroed region inside older frames fails here.
    const auto length = static_cast<std::uint32_t>(next - pos);
    char field[4];
    for (int i = 0; i < 4; ++i) {
        field[i] = static_cast<char>(length >> (8 * i));
    }
    const std::uint32_t crc =
        crc32Seeded(crc32Seeded(seed, QByteArrayView(field, 4)), bytes.sliced(pos + 4, length - 8));
    if (crc != readU32(bytes.data() + next - 4)) {
        return false;
    }
    const FrameRun rest = runOfFrames(bytes, next, seed, false);
    switch (rest.stop) {
        case Stop::end:
        case Stop::shortTail:
            return true;
        case Stop::pastEnd:
            return nextWholeFrame(bytes, rest.end + 1, seed, budget) == kNone;
        default:
            return false;
    }
}

Tail classifyTail(QByteArrayView bytes, const FrameRun& run, std::uint32_t seed, bool encrypted) {
    qint64 budget = kSearchBudget;
    switch (run.stop) {
        case Stop::end:
            return Tail::none;
        case Stop::shortTail:
            return Tail::crashLeftover;
        case Stop::zeroLength:
            return unfinishedBatchAt(bytes, run.end, seed, budget) ? Tail::crashLeftover
                                                                   : Tail::damaged;
        case Stop::pastEnd:
            // A length cut short by a crash has nothing whole behind it; a damaged length has the
            // frames that followed it.
            return nextWholeFrame(bytes, run.end + 1, seed, budget) == kNone ? Tail::crashLeftover
                                                                             : Tail::damaged;
        case Stop::checksum:
            // A whole first frame that fails under the key, with no frame anywhere that checks
            // out under it, is a store of another key: an error that changes nothing. A later
            // frame that does check out proves the key right and the first frame damaged.
            if (encrypted && run.end == 0 && nextWholeFrame(bytes, 1, seed, budget) < 0) {
                return Tail::keyMismatch;
            }
            return Tail::damaged;
        case Stop::badLength:
            return Tail::damaged;
    }
    return Tail::damaged;
}

QString damageText(const FrameRun& run) {
    switch (run.stop) {
        case Stop::zeroLength:
        case Stop::badLength:
        case Stop::pastEnd:
            return QStringLiteral("a frame length that cannot be right at byte %1").arg(run.end);
        default:
            return QStringLiteral("a frame that fails its checksum at byte %1").arg(run.end);
    }
}

std::shared_ptr<const StoreCipher> borrowed(const StoreCipher* cipher) {
    return std::shared_ptr<const StoreCipher>(std::shared_ptr<const StoreCipher>(), cipher);
}

}  // namespace

std::uint32_t appendStoreFrame(QByteArray& out, const StoreKey& key, const Json* value,
                               StoreCipherContext* cipher, std::uint32_t checksumSeed,
                               QByteArray& scratch) {
    QByteArray text;
    if (const auto* name = std::get_if<QString>(&key)) {
        text = encodeUtf8(*name);
        if (text.size() > KvStore::kMaxTextKeyBytes) {
            throw RangeError("A store key may be at most 255 bytes long.");
        }
    }
    const qsizetype start = out.size();
    try {
        appendU32(out, 0);  // the length, filled in below
        if (const auto* number = std::get_if<std::uint32_t>(&key)) {
            out.append(char(0));
            appendU32(out, *number);
        } else {
            out.append(char(1));
            out.append(char(text.size()));
            out.append(text);
        }
        if (value != nullptr) {
            if (cipher) {
                scratch.resize(0);
                encodeStoreValue(*value, scratch);
                cipher->encryptInto(scratch, out);
            } else {
                encodeStoreValue(*value, out);
            }
        }
    } catch (...) {
        out.resize(start);
        throw;
    }
    const auto length = static_cast<std::uint32_t>(out.size() - start + 4);
    char* frame = out.data() + start;
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>(length >> (8 * i));
    }
    appendU32(out, crc32Seeded(checksumSeed, QByteArrayView(frame, length - 4)));
    return length;
}

QByteArray buildStoreFrame(const StoreKey& key, const Json* value, StoreCipherContext* cipher,
                           std::uint32_t checksumSeed) {
    QByteArray frame;
    QByteArray scratch;
    appendStoreFrame(frame, key, value, cipher, checksumSeed, scratch);
    return frame;
}

QByteArray buildStoreFrame(const StoreKey& key, const Json* value, const StoreCipher* cipher) {
    if (!cipher) {
        return buildStoreFrame(key, value, nullptr, 0);
    }
    StoreCipherContext context(*cipher);
    return buildStoreFrame(key, value, &context, cipher->keyChecksum());
}

QString KvStore::storeFilePath(const QString& folder, const QString& name) {
    return baseName(folder, name) + kStoreExtension;
}

QString KvStore::compactionFilePath(const QString& folder, const QString& name) {
    return baseName(folder, name) + kCompactionExtension;
}

QString KvStore::lockFilePath(const QString& folder, const QString& name) {
    return baseName(folder, name) + kLockExtension;
}

KvStore::FirstFrame KvStore::checkFirstFrame(const QString& path, const StoreCipher* cipher) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FirstFrame::absent;
    }
    const QByteArray head = file.read(4);
    if (head.isEmpty()) {
        return FirstFrame::empty;
    }
    if (head.size() < 4) {
        return FirstFrame::incomplete;
    }
    const std::uint32_t length = readU32(head.constData());
    if (length < 8 || length > file.size()) {
        return FirstFrame::incomplete;
    }
    const QByteArray frame = head + file.read(length - 4);
    if (frame.size() != static_cast<qsizetype>(length)) {
        return FirstFrame::incomplete;
    }
    const std::uint32_t seed = cipher ? cipher->keyChecksum() : 0;
    return crc32Seeded(seed, QByteArrayView(frame).first(length - 4)) ==
                   readU32(frame.constData() + length - 4)
               ? FirstFrame::valid
               : FirstFrame::checksumMismatch;
}

void KvStore::writeWholeFile(const QString& path,
                             const std::vector<std::pair<StoreKey, Json>>& entries,
                             const StoreCipher* cipher) {
    std::unique_ptr<StoreCipherContext> context;
    if (cipher) {
        context = std::make_unique<StoreCipherContext>(*cipher);
    }
    const std::uint32_t seed = cipher ? cipher->keyChecksum() : 0;
    QByteArray bytes;
    QByteArray scratch;
    for (const auto& [key, value] : entries) {
        appendStoreFrame(bytes, key, &value, context.get(), seed, scratch);
    }
    writeFileDurably(path, bytes);
}

std::shared_ptr<KvStore> KvStore::find(const QString& name) {
    auto& stores = openStores();
    const auto it = stores.find(name.toLower());
    if (it == stores.end()) {
        return nullptr;
    }
    return it->second->isOpen() ? it->second : nullptr;
}

std::shared_ptr<KvStore> KvStore::open(const KvStoreOptions& options) {
    if (auto existing = find(options.name)) {
        return existing;
    }
    std::shared_ptr<KvStore> store(new KvStore(options));
    store->openFiles();
    openStores()[store->name_] = store;
    return store;
}

KvStore::KvStore(const KvStoreOptions& options)
    : name_(options.name.toLower()),
      folder_(options.folder),
      cipher_(options.cipher),
      cipherContext_(options.cipher ? std::make_unique<StoreCipherContext>(*options.cipher)
                                    : nullptr),
      checksumSeed_(options.cipher ? options.cipher->keyChecksum() : 0),
      fileFactory_(options.fileFactory ? options.fileFactory
                                       : StoreFileFactory(makeLocalStoreFile)) {}

KvStore::~KvStore() {
    close();
}

void KvStore::openFiles() {
    if (!QDir().mkpath(folder_)) {
        throw StoreIoError("The folder of the store " + quoted(name_) + " could not be created.");
    }
    // The lock comes first: until this process holds it, no file of the store is touched.
    switch (lock_.acquire(lockFilePath(folder_, name_))) {
        case FileLock::Result::acquired:
            break;
        case FileLock::Result::heldElsewhere:
            throw StoreLockedError("The store " + quoted(name_) + " is open in another process.");
        case FileLock::Result::refused:
            throw StoreIoError("The lock file of the store " + quoted(name_) +
                               " is a link or has a second name; it was left as it is.");
        case FileLock::Result::failed:
            throw StoreIoError("The lock file of the store " + quoted(name_) +
                               " could not be created.");
    }
    try {
        const QString storePath = storeFilePath(folder_, name_);
        openStoreFile(storePath);
        const qint64 size = file_->size();
        QByteArray bytes(size, Qt::Uninitialized);
        if (size < 0 || (size > 0 && !file_->readAt(0, bytes.data(), size))) {
            throw StoreIoError("The store " + quoted(name_) + " could not be read.");
        }
        readFrames(bytes);
    } catch (...) {
        entries_.clear();
        releaseFiles();
        throw;
    }
    open_ = true;
}

void KvStore::openStoreFile(const QString& storePath) {
    const QString compactionPath = compactionFilePath(folder_, name_);
    const QString refused =
        QStringLiteral(" is a link or has a second name; it was left as it is.");
    file_ = fileFactory_();
    switch (pathKind(storePath)) {
        case PathKind::absent:
            switch (pathKind(compactionPath)) {
                case PathKind::singleFile:
                    if (!QFile::rename(compactionPath, storePath)) {
                        throw StoreIoError("The store " + quoted(name_) +
                                           " could not be restored.");
                    }
                    appLog().i(kLogTag,
                               "Restored the compacted file of the store " + quoted(name_) + ".");
                    break;
                case PathKind::absent:
                    if (!file_->create(storePath)) {
                        throw StoreIoError("The store " + quoted(name_) + " could not be created.");
                    }
                    return;
                default:
                    throw StoreIoError("The compaction file of the store " + quoted(name_) +
                                       refused);
            }
            break;
        case PathKind::linkOrShared:
            throw StoreIoError("The file of the store " + quoted(name_) + refused);
        default:
            // A compaction that did not finish: the store file is still whole.
            QFile::remove(compactionPath);
            break;
    }
    if (!file_->open(storePath)) {
        throw StoreIoError(pathKind(storePath) == PathKind::linkOrShared
                               ? "The file of the store " + quoted(name_) + refused
                               : "The store " + quoted(name_) + " could not be opened.");
    }
}

void KvStore::readFrames(const QByteArray& bytes) {
    const FrameRun run = runOfFrames(bytes, 0, checksumSeed_, true);
    const Tail tail = classifyTail(bytes, run, checksumSeed_, cipher_ != nullptr);
    if (tail == Tail::keyMismatch) {
        throw StoreKeyMismatchError("The store " + quoted(name_) +
                                    " cannot be read with this key.");
    }
    // Every kept frame is read before the file is changed: frames that check out but make no
    // sense are an error that leaves the file alone.
    decodeFrames(bytes, run.frames);

    if (tail == Tail::damaged) {
        // The whole file is safe elsewhere before anything of it is cut.
        const QString aside = damagedCopyPath();
        writeFileDurably(aside, bytes);
        if (!file_->truncate(run.end)) {
            throw StoreIoError("The damaged store " + quoted(name_) + " could not be repaired.");
        }
        appLog().w(kLogTag, QStringLiteral("The store %1 is damaged (%2): the whole file was "
                                           "copied to %3; the store keeps what came before the "
                                           "damage (%4 frames).")
                                .arg(quoted(name_), damageText(run), QFileInfo(aside).fileName())
                                .arg(run.frames.size()));
    } else if (tail == Tail::crashLeftover) {
        if (!file_->truncate(run.end)) {
            throw StoreIoError("The damaged store " + quoted(name_) + " could not be repaired.");
        }
        appLog().w(kLogTag, QStringLiteral("Recovered the store %1: cut %2 bytes of an "
                                           "unfinished write at %3.")
                                .arg(quoted(name_))
                                .arg(bytes.size() - run.end)
                                .arg(run.end));
    }
    end_ = run.end;
}

QString KvStore::damagedCopyPath() const {
    const QString base = storeFilePath(folder_, name_) + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString("yyyyMMdd-HHmmsszzz");
    QString path = base;
    for (int n = 2; pathKind(path) != PathKind::absent; ++n) {
        path = base + QLatin1Char('-') + QString::number(n);
    }
    return path;
}

namespace {

// A frame as read: its key, its value (none for a deletion) and where it lies.
struct DecodedFrame {
    StoreKey key;
    std::optional<Json> value;
    FrameSpan span;
};

bool byKey(const DecodedFrame& a, const DecodedFrame& b) {
    return a.key < b.key;
}

}  // namespace

void KvStore::decodeFrames(QByteArrayView bytes, const std::vector<FrameSpan>& frames) {
    const std::size_t parts = partsFor(frames.size(), kFramesPerPart);
    std::vector<std::vector<DecodedFrame>> decoded(parts);
    // Each part decrypts and decodes its own slice of the frames, with its own cipher context.
    runInParts(parts, [&](std::size_t index) {
        const auto [from, to] = partRange(frames.size(), parts, index);
        std::unique_ptr<StoreCipherContext> context;
        if (cipher_) {
            context = std::make_unique<StoreCipherContext>(*cipher_);
        }
        std::vector<DecodedFrame>& out = decoded[index];
        out.reserve(to - from);
        QByteArray plain;
        for (std::size_t i = from; i < to; ++i) {
            const FrameSpan span = frames[i];
            const char* frame = bytes.data() + span.offset;
            const std::uint32_t length = span.length;
            const char keyType = frame[4];
            StoreKey key;
            qint64 keyEnd = 0;
            if (keyType == 0 && length >= 13) {
                key = readU32(frame + 5);
                keyEnd = 9;
            } else if (keyType == 1 && length >= 10 &&
                       6u + static_cast<std::uint8_t>(frame[5]) <= length - 4) {
                const int n = static_cast<std::uint8_t>(frame[5]);
                auto text = decodeUtf8Strict(QByteArrayView(frame + 6, n));
                if (!text) {
                    throw StoreFormatError("A key of the store " + quoted(name_) +
                                           " is not valid UTF-8.");
                }
                key = std::move(*text);
                keyEnd = 6 + n;
            } else {
                throw StoreFormatError("The store " + quoted(name_) + " holds a malformed key.");
            }
            const QByteArrayView valueBytes(frame + keyEnd, length - 4 - keyEnd);
            std::optional<Json> value;
            if (!valueBytes.isEmpty()) {
                if (context) {
                    context->decrypt(valueBytes, plain);
                    value = decodeStoreValue(plain);
                } else {
                    value = decodeStoreValue(valueBytes);
                }
            }
            out.push_back({std::move(key), std::move(value), span});
        }
        std::stable_sort(out.begin(), out.end(), byKey);
    });
    // Sorted by key, each part's frames keep their file order among equal keys; merging the
    // parts pairwise, side by side, keeps it too, so one pass over the merged run links every
    // key in at the end of the map, its frames in file order.
    while (decoded.size() > 1) {
        const std::size_t pairs = decoded.size() / 2;
        std::vector<std::vector<DecodedFrame>> merged(pairs + decoded.size() % 2);
        runInParts(pairs, [&](std::size_t index) {
            std::vector<DecodedFrame>& first = decoded[2 * index];
            std::vector<DecodedFrame>& second = decoded[2 * index + 1];
            merged[index].reserve(first.size() + second.size());
            std::merge(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()),
                       std::make_move_iterator(second.begin()),
                       std::make_move_iterator(second.end()), std::back_inserter(merged[index]),
                       byKey);
            std::vector<DecodedFrame>().swap(first);
            std::vector<DecodedFrame>().swap(second);
        });
        if (decoded.size() % 2 != 0) {
            merged.back() = std::move(decoded.back());
        }
        decoded = std::move(merged);
    }
    // The store is empty here: each key's frames replace or delete what the one before put.
    for (DecodedFrame& frame : decoded.front()) {
        const bool held = !entries_.empty() && entries_.rbegin()->first == frame.key;
        deadEntries_ += held ? 1 : 0;
        if (!frame.value) {
            if (held) {
                entries_.erase(std::prev(entries_.end()));
            }
            continue;
        }
        Held value{std::move(*frame.value), frame.span.offset, frame.span.length};
        if (held) {
            entries_.rbegin()->second = std::move(value);
        } else {
            entries_.emplace_hint(entries_.end(), std::move(frame.key), std::move(value));
        }
    }
}

std::vector<std::pair<StoreKey, Json>> KvStore::readOnly(const QString& path,
                                                         const StoreCipher* cipher,
                                                         QString* damage) {
    const QFileInfo info(path);
    KvStore reader({info.completeBaseName(), info.absolutePath(), borrowed(cipher), nullptr});
    QByteArray bytes;
    if (!readSingleFile(path, bytes)) {
        throw StoreIoError(pathKind(path) == PathKind::linkOrShared
                               ? "The file of the store " + quoted(reader.name_) +
                                     " is a link or has a second name."
                               : "The store " + quoted(reader.name_) + " could not be read.");
    }
    const FrameRun run = runOfFrames(bytes, 0, reader.checksumSeed_, true);
    const Tail tail = classifyTail(bytes, run, reader.checksumSeed_, cipher != nullptr);
    if (tail == Tail::keyMismatch) {
        throw StoreKeyMismatchError("The store " + quoted(reader.name_) +
                                    " cannot be read with this key.");
    }
    reader.decodeFrames(bytes, run.frames);
    if (damage) {
        *damage = tail == Tail::damaged ? damageText(run) : QString();
    }
    return reader.entries();
}

std::optional<Json> KvStore::get(const StoreKey& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::nullopt : std::optional<Json>(it->second.value);
}

bool KvStore::containsKey(const StoreKey& key) const {
    return entries_.contains(key);
}

std::vector<StoreKey> KvStore::keys() const {
    std::vector<StoreKey> out;
    out.reserve(entries_.size());
    for (const auto& [key, held] : entries_) {
        out.push_back(key);
    }
    return out;
}

std::vector<Json> KvStore::values() const {
    std::vector<Json> out;
    out.reserve(entries_.size());
    for (const auto& [key, held] : entries_) {
        out.push_back(held.value);
    }
    return out;
}

std::vector<std::pair<StoreKey, Json>> KvStore::entries() const {
    std::vector<std::pair<StoreKey, Json>> out;
    out.reserve(entries_.size());
    for (const auto& [key, held] : entries_) {
        out.emplace_back(key, held.value);
    }
    return out;
}

void KvStore::put(const StoreKey& key, Json value) {
    std::vector<Change> changes;
    changes.push_back({key, std::move(value)});
    writeBatch(std::move(changes));
}

void KvStore::putAll(std::vector<std::pair<StoreKey, Json>> entries) {
    std::vector<Change> changes;
    changes.reserve(entries.size());
    for (auto& [key, value] : entries) {
        changes.push_back({std::move(key), std::move(value)});
    }
    writeBatch(std::move(changes));
}

void KvStore::deleteKey(const StoreKey& key) {
    deleteAll({key});
}

void KvStore::deleteAll(const std::vector<StoreKey>& keys) {
    std::vector<Change> changes;
    std::set<StoreKey> seen;
    for (const auto& key : keys) {
        if (entries_.contains(key) && seen.insert(key).second) {
            changes.push_back({key, std::nullopt});
        }
    }
    writeBatch(std::move(changes));
}

void KvStore::replaceAll(const std::vector<StoreKey>& deletes,
                         std::vector<std::pair<StoreKey, Json>> puts) {
    std::set<StoreKey> seen;
    for (const auto& entry : puts) {
        seen.insert(entry.first);
    }
    std::vector<Change> changes;
    changes.reserve(deletes.size() + puts.size());
    for (const auto& key : deletes) {
        if (entries_.contains(key) && seen.insert(key).second) {
            changes.push_back({key, std::nullopt});
        }
    }
    for (auto& [key, value] : puts) {
        changes.push_back({std::move(key), std::move(value)});
    }
    writeBatch(std::move(changes));
}

void KvStore::requireWritable() const {
    if (!open_) {
        throw StateError("The store " + quoted(name_) + " is closed.");
    }
    if (broken_) {
        throw StoreIoError("The store " + quoted(name_) +
                           " must be reopened after a failed write.");
    }
}

void KvStore::writeBatch(std::vector<Change> changes) {
    requireWritable();
    QByteArray buffer;
    QByteArray scratch;
    std::vector<std::uint32_t> lengths;
    lengths.reserve(changes.size());
    for (const auto& change : changes) {
        lengths.push_back(appendStoreFrame(buffer, change.key,
                                           change.value ? &*change.value : nullptr,
                                           cipherContext_.get(), checksumSeed_, scratch));
    }
    const qint64 start = end_;
    writeFrames({&buffer});

    qint64 offset = start;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto& change = changes[i];
        if (change.value) {
            auto [it, inserted] = entries_.insert_or_assign(
                std::move(change.key), Held{std::move(*change.value), offset, lengths[i]});
            deadEntries_ += inserted ? 0 : 1;
        } else {
            deadEntries_ += entries_.erase(change.key);
        }
        offset += lengths[i];
    }
    compactIfDue();
}

namespace {

// Below this many puts a batch is prepared in one part; above it, in parts of at least this
// size, one per core.
constexpr std::size_t kPutsPerPart = 2048;

}  // namespace

namespace {

// Deletion frames are built in parts of at least this many.
constexpr std::size_t kDeletionsPerPart = 4096;

using store_detail::PutRef;

// The puts of all parts in key order; a key put by two parts comes first from the earlier one.
std::vector<PutRef> putsInKeyOrder(std::vector<std::map<StoreKey, store_detail::Held>*> parts) {
    std::vector<PutRef> order;
    // Fewest first out of the heap: the smallest key, and of equal keys the earliest part.
    auto after = [](const PutRef& a, const PutRef& b) {
        if (b.entry->first < a.entry->first) {
            return true;
        }
        return !(a.entry->first < b.entry->first) && a.part > b.part;
    };
    std::priority_queue<PutRef, std::vector<PutRef>, decltype(after)> heads(after);
    std::size_t total = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        total += parts[part]->size();
        if (!parts[part]->empty()) {
            heads.push({part, parts[part]->begin()});
        }
    }
    order.reserve(total);
    while (!heads.empty()) {
        PutRef next = heads.top();
        heads.pop();
        order.push_back(next);
        if (++next.entry != parts[next.part]->end()) {
            heads.push(next);
        }
    }
    return order;
}

}  // namespace

PreparedPuts KvStore::preparePuts(std::shared_ptr<const StoreCipher> cipher,
                                  std::vector<std::pair<StoreKey, Json>> puts,
                                  std::vector<StoreKey> deletes) {
    PreparedPuts prepared;
    const std::size_t parts = partsFor(puts.size(), kPutsPerPart);
    prepared.parts_.resize(parts);
    const std::uint32_t seed = cipher ? cipher->keyChecksum() : 0;
    // Each part takes its own slice of `puts` and its own cipher context.
    auto preparePart = [&](std::size_t index) {
        PreparedPuts::Part& part = prepared.parts_[index];
        const auto [from, to] = partRange(puts.size(), parts, index);
        std::unique_ptr<StoreCipherContext> context;
        if (cipher) {
            context = std::make_unique<StoreCipherContext>(*cipher);
        }
        QByteArray scratch;
        for (std::size_t i = from; i < to; ++i) {
            auto& [key, value] = puts[i];
            const qint64 offset = part.frames.size();
            const std::uint32_t length =
                appendStoreFrame(part.frames, key, &value, context.get(), seed, scratch);
            auto [it, inserted] = part.entries.try_emplace(std::move(key));
            part.repeated += inserted ? 0 : 1;
            it->second = Held{std::move(value), offset, length};
        }
    };
    runInParts(parts, preparePart);
    std::vector<std::map<StoreKey, Held>*> partEntries;
    for (PreparedPuts::Part& part : prepared.parts_) {
        partEntries.push_back(&part.entries);
    }
    prepared.order_ = putsInKeyOrder(std::move(partEntries));

    // Deletes listed from a store come in key order already, each once.
    const bool ordered = std::adjacent_find(deletes.begin(), deletes.end(),
                                            [](const StoreKey& a, const StoreKey& b) {
                                                return !(a < b);
                                            }) == deletes.end();
    if (!ordered) {
        std::sort(deletes.begin(), deletes.end());
        deletes.erase(std::unique(deletes.begin(), deletes.end()), deletes.end());
    }
    // In parts side by side, each walking the puts from the first at or after its own first key.
    const std::size_t deleteParts = partsFor(deletes.size(), kDeletionsPerPart);
    std::vector<QByteArray> frames(deleteParts);
    std::vector<std::vector<StoreKey>> keys(deleteParts);
    runInParts(deleteParts, [&](std::size_t index) {
        const auto [from, to] = partRange(deletes.size(), deleteParts, index);
        if (from == to) {
            return;
        }
        const auto end = prepared.order_.cend();
        auto put = std::lower_bound(
            prepared.order_.cbegin(), end, deletes[from],
            [](const PutRef& ref, const StoreKey& key) { return ref.entry->first < key; });
        QByteArray scratch;
        for (std::size_t i = from; i < to; ++i) {
            StoreKey& key = deletes[i];
            while (put != end && put->entry->first < key) {
                ++put;
            }
            if (put != end && !(key < put->entry->first)) {
                continue;
            }
            appendStoreFrame(frames[index], key, nullptr, nullptr, seed, scratch);
            keys[index].push_back(std::move(key));
        }
    });
    for (std::size_t index = 0; index < deleteParts; ++index) {
        prepared.deletions_ += frames[index];
        std::move(keys[index].begin(), keys[index].end(),
                  std::back_inserter(prepared.deletedKeys_));
    }
    prepared.cipher_ = std::move(cipher);
    return prepared;
}

void KvStore::commitReplace(const std::vector<StoreKey>& deletes, PreparedPuts&& puts,
                            AutoCompaction compaction, std::vector<Json>* retired) {
    requireWritable();
    const bool sameCipher =
        puts.cipher_ == cipher_ || (puts.cipher_ && cipher_ && puts.cipher_->sameKey(*cipher_));
    if (!sameCipher) {
        // Frames made under another key cannot be written here; only the outcome counts, so
        // a key put twice goes in once, with its last value.
        std::vector<std::pair<StoreKey, Json>> entries;
        entries.reserve(puts.size());
        for (PreparedPuts::Part& part : puts.parts_) {
            for (auto& [key, held] : part.entries) {
                entries.emplace_back(key, std::move(held.value));
            }
        }
        PreparedPuts again = preparePuts(cipher_, std::move(entries), std::move(puts.deletedKeys_));
        commitReplace(deletes, std::move(again), compaction, retired);
        return;
    }
    const std::vector<PutRef>& order = puts.order_;

    // Deleted keys that are put anyway, or not held, or named twice, write no deletion frame.
    // The usual list comes in key order and needs no check for repeats; then the batch's keys
    // and the store's are walked alongside it rather than searched for each key.
    const bool ordered = std::adjacent_find(deletes.begin(), deletes.end(),
                                            [](const StoreKey& a, const StoreKey& b) {
                                                return !(a < b);
                                            }) == deletes.end();
    auto putCursor = order.begin();
    auto isPut = [&](const StoreKey& key) {
        if (!ordered) {
            return puts.contains(key);
        }
        while (putCursor != order.end() && putCursor->entry->first < key) {
            ++putCursor;
        }
        return putCursor != order.end() && !(key < putCursor->entry->first);
    };
    // The held entry of `key`: a few steps on from the last one found, else a search.
    auto heldCursor = entries_.begin();
    auto findHeld = [&](const StoreKey& key, bool inOrder) {
        if (inOrder) {
            for (int step = 0; step < 4 && heldCursor != entries_.end(); ++step, ++heldCursor) {
                if (!(heldCursor->first < key)) {
                    return key < heldCursor->first ? entries_.end() : heldCursor;
                }
            }
        }
        heldCursor = entries_.lower_bound(key);
        return heldCursor != entries_.end() && !(key < heldCursor->first) ? heldCursor
                                                                          : entries_.end();
    };
    std::set<StoreKey> seen;
    std::vector<decltype(entries_)::iterator> deleted;
    deleted.reserve(deletes.size() + puts.deletedKeys_.size());
    for (const auto& key : deletes) {
        if (isPut(key) ||
            std::binary_search(puts.deletedKeys_.begin(), puts.deletedKeys_.end(), key)) {
            continue;
        }
        const auto it = findHeld(key, ordered);
        if (it != entries_.end() && (ordered || seen.insert(key).second)) {
            deleted.push_back(it);
        }
    }
    // The prepared deletions: their frames are made already.
    heldCursor = entries_.begin();
    const std::size_t deletedHere = deleted.size();
    for (const StoreKey& key : puts.deletedKeys_) {
        if (const auto it = findHeld(key, true); it != entries_.end()) {
            deleted.push_back(it);
        }
    }

    // The deletion frames first (carrying no value, they need no cipher), then the puts'.
    const std::size_t headParts = partsFor(deletedHere, kDeletionsPerPart);
    std::vector<QByteArray> heads(headParts);
    runInParts(headParts, [&](std::size_t index) {
        const auto [from, to] = partRange(deletedHere, headParts, index);
        QByteArray scratch;
        for (std::size_t i = from; i < to; ++i) {
            appendStoreFrame(heads[index], deleted[i]->first, nullptr, nullptr, checksumSeed_,
                             scratch);
        }
    });
    const qint64 start = end_;
    std::vector<QByteArray*> pieces;
    qint64 headSize = 0;
    for (QByteArray& head : heads) {
        pieces.push_back(&head);
        headSize += head.size();
    }
    pieces.push_back(&puts.deletions_);
    headSize += puts.deletions_.size();
    for (PreparedPuts::Part& part : puts.parts_) {
        pieces.push_back(&part.frames);
    }
    writeFrames(pieces);

    for (const auto it : deleted) {
        if (retired) {
            retired->push_back(std::move(it->second.value));
        }
        entries_.erase(it);
    }
    deadEntries_ += deleted.size();
    std::vector<qint64> bases;
    qint64 base = start + headSize;
    for (PreparedPuts::Part& part : puts.parts_) {
        bases.push_back(base);
        base += part.frames.size();
        deadEntries_ += part.repeated;
    }
    // In key order each entry mostly belongs just after the one before.
    auto hint = entries_.begin();
    for (const PutRef& put : order) {
        auto node = puts.parts_[put.part].entries.extract(put.entry);
        node.mapped().offset += bases[put.part];
        const auto position = entries_.insert(hint, std::move(node));
        if (node) {
            // Held before, or put again by a later part (whose earlier value lies in this batch
            // and was never the store's).
            ++deadEntries_;
            if (retired && position->second.offset < start) {
                retired->push_back(std::move(position->second.value));
            }
            position->second = std::move(node.mapped());
        }
        hint = std::next(position);
    }
    if (compaction == AutoCompaction::now) {
        compactIfDue();
    }
}

void KvStore::writeFrames(const std::vector<QByteArray*>& pieces) {
    qint64 size = 0;
    QByteArray* first = nullptr;
    for (QByteArray* piece : pieces) {
        size += piece->size();
        if (first == nullptr && !piece->isEmpty()) {
            first = piece;
        }
    }
    if (first == nullptr) {
        return;
    }

    // The batch goes in with its first length field zeroed, and that field is written last: a
    // reader stops at a frame length below 8, so until the batch is whole none of it counts, even
    // when the process dies in the middle of the write.
    const qint64 start = end_;
    char firstLength[4];
    std::memcpy(firstLength, first->constData(), 4);
    std::memset(first->data(), 0, 4);
    bool written = true;
    qint64 at = start;
    for (const QByteArray* piece : pieces) {
        if (!written) {
            break;
        }
        written = file_->writeAt(at, piece->constData(), piece->size());
        at += piece->size();
    }
    std::memcpy(first->data(), firstLength, 4);
    ++fileVersion_;
    if (!written || !file_->writeAt(start, firstLength, 4)) {
        if (!file_->truncate(start)) {
            broken_ = true;
        }
        throw StoreIoError("The store " + quoted(name_) + " could not be written.");
    }
    end_ = start + size;
}

void KvStore::compactIfDue() {
    if (compactionDue()) {
        // The batch itself is safe on disk; a compaction that fails now is tried again after a
        // later write.
        try {
            compact();
        } catch (const std::exception& error) {
            appLog().w(kLogTag, QString::fromUtf8(error.what()));
        }
    }
}

bool KvStore::compactionDue() const {
    if (deadEntries_ <= kCompactionMinDead) {
        return false;
    }
    return entries_.empty() ||
           static_cast<double>(deadEntries_) / static_cast<double>(entries_.size()) >
               kCompactionDeadRatio;
}

std::vector<KvStore::Held*> KvStore::liveByOffset() {
    std::vector<Held*> live;
    live.reserve(entries_.size());
    for (auto& [key, held] : entries_) {
        live.push_back(&held);
    }
    std::sort(live.begin(), live.end(),
              [](const Held* a, const Held* b) { return a->offset < b->offset; });
    return live;
}

std::unique_ptr<StoreFile> KvStore::useCompactedFile(const std::vector<Held*>& live) {
    const QString storePath = storeFilePath(folder_, name_);
    const QString compactionPath = compactionFilePath(folder_, name_);
    std::unique_ptr<StoreFile> replaced;
#ifdef Q_OS_WIN
    // A file open here cannot be renamed over.
    file_->close();
#else
    // The old file stays open through the rename, so its space is given back only when the
    // caller closes it, not in the rename.
    replaced = std::exchange(file_, fileFactory_());
#endif
    std::error_code renamed;
    std::filesystem::rename(std::filesystem::path(compactionPath.toStdU16String()),
                            std::filesystem::path(storePath.toStdU16String()), renamed);
    if (!file_->open(storePath)) {
        broken_ = true;
        throw StoreIoError("The store " + quoted(name_) + " could not be reopened.");
    }
    if (renamed) {
        QFile::remove(compactionPath);
        throw StoreIoError("The store " + quoted(name_) +
                           " could not be compacted: rename failed.");
    }
    qint64 offset = 0;
    for (Held* held : live) {
        held->offset = offset;
        offset += held->length;
    }
    end_ = offset;
    deadEntries_ = 0;
    return replaced;
}

void KvStore::compact() {
    requireWritable();
    if (deadEntries_ == 0 || compacting_ || compactionPending_) {
        return;
    }
    compacting_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{compacting_};
    ++fileVersion_;

    const std::vector<Held*> live = liveByOffset();
    const QString compactionPath = compactionFilePath(folder_, name_);
    auto fail = [&](const QString& why) {
        QFile::remove(compactionPath);
        throw StoreIoError("The store " + quoted(name_) + " could not be compacted: " + why);
    };
    // A leftover goes, and so does anything planted in its place (the link itself, never what
    // it points to); the new file is created only where nothing is.
    QFile::remove(compactionPath);
    auto out = fileFactory_();
    if (!out->create(compactionPath)) {
        fail(QStringLiteral("no compaction file."));
    }

    QByteArray buffer(kCopyBufferSize, Qt::Uninitialized);
    qint64 used = 0;
    qint64 written = 0;
    auto flush = [&] {
        if (used > 0 && !out->writeAt(written, buffer.constData(), used)) {
            out->close();
            fail(QStringLiteral("write failed."));
        }
        written += used;
        used = 0;
    };
    for (const Held* held : live) {
        qint64 offset = held->offset;
        qint64 left = held->length;
        while (left > 0) {
            const qint64 take = std::min(left, kCopyBufferSize - used);
            if (!file_->readAt(offset, buffer.data() + used, take)) {
                out->close();
                fail(QStringLiteral("unexpected end of file."));
            }
            used += take;
            offset += take;
            left -= take;
            if (used == kCopyBufferSize) {
                flush();
            }
        }
    }
    flush();
    if (!out->sync()) {
        out->close();
        fail(QStringLiteral("sync failed."));
    }
    out->close();
    if (const std::unique_ptr<StoreFile> replaced = useCompactedFile(live)) {
        replaced->close();
    }
}

std::optional<PendingCompaction> KvStore::beginCompaction() {
    requireWritable();
    if (!compactionDue() || compacting_ || compactionPending_) {
        return std::nullopt;
    }
    PendingCompaction pending;
    pending.path = compactionFilePath(folder_, name_);
    pending.version = fileVersion_;
    pending.fileFactory = fileFactory_;
    qint64 size = 0;
    pending.live = liveByOffset();
    const std::vector<Held*>& live = pending.live;
    for (const Held* held : live) {
        size += held->length;
    }
    pending.bytes.resize(size);
    // Frames written together lie together: each run of adjoining live frames is one read.
    char* out = pending.bytes.data();
    for (std::size_t i = 0; i < live.size();) {
        const qint64 from = live[i]->offset;
        qint64 to = from + live[i]->length;
        for (++i; i < live.size() && live[i]->offset == to; ++i) {
            to += live[i]->length;
        }
        if (!file_->readAt(from, out, to - from)) {
            throw StoreIoError("The store " + quoted(name_) +
                               " could not be compacted: unexpected end of file.");
        }
        out += to - from;
    }
    // Nothing else may use the compaction file until this one is finished; a leftover goes now,
    // while no writer of it can be running.
    QFile::remove(pending.path);
    compactionPending_ = true;
    return pending;
}

void KvStore::writeCompaction(PendingCompaction& pending) noexcept {
    pending.written = false;
    try {
        // Only ever creates the file: removing one here could take away the file of a
        // compaction the store began after being closed and opened again meanwhile.
        auto out = pending.fileFactory();
        if (!out->create(pending.path)) {
            pending.failure = QStringLiteral("no compaction file.");
            return;
        }
        const bool ok =
            out->writeAt(0, pending.bytes.constData(), pending.bytes.size()) && out->sync();
        out->close();
        if (!ok) {
            pending.failure = QStringLiteral("write failed.");
            return;
        }
        pending.written = true;
    } catch (const std::exception& error) {
        pending.failure = QString::fromUtf8(error.what());
    }
}

bool KvStore::finishCompaction(PendingCompaction pending) {
    if (!open_) {
        // Closed meanwhile; a file left behind is removed by the next open.
        return false;
    }
    compactionPending_ = false;
    if (!pending.written || broken_ || pending.version != fileVersion_) {
        // Failed, or stale: the live frames are no longer what the file holds.
        QFile::remove(pending.path);
        if (!pending.written) {
            appLog().w(kLogTag, "The store " + quoted(name_) +
                                    " could not be compacted: " + pending.failure);
        }
        return false;
    }
    ++fileVersion_;
    // Unchanged since the compaction began, so are the live entries and their order.
    if (std::unique_ptr<StoreFile> replaced = useCompactedFile(pending.live)) {
        // Giving a large file's space back takes a while.
        QThreadPool::globalInstance()->start(
            [replaced = std::shared_ptr<StoreFile>(std::move(replaced))] { replaced->close(); });
    }
    return true;
}

void KvStore::clear() {
    requireWritable();
    ++fileVersion_;
    if (!file_->truncate(0)) {
        throw StoreIoError("The store " + quoted(name_) + " could not be cleared.");
    }
    entries_.clear();
    end_ = 0;
    deadEntries_ = 0;
}

void KvStore::releaseFiles() {
    if (file_) {
        file_->close();
        file_.reset();
    }
    lock_.release();
}

void KvStore::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    ++fileVersion_;
    compactionPending_ = false;
    entries_.clear();
    releaseFiles();
    auto& stores = openStores();
    if (const auto it = stores.find(name_); it != stores.end() && it->second.get() == this) {
        // Last: this may drop the final reference to this store.
        stores.erase(it);
    }
}

}  // namespace orvane
