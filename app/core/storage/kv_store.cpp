#include "app/core/storage/kv_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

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
// Store files hold the user's data: nobody else gets to read them.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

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

}  // namespace

QByteArray buildStoreFrame(const StoreKey& key, const Json* value, const StoreCipher* cipher) {
    QByteArray frame;
    appendU32(frame, 0);  // the length, filled in below
    if (const auto* number = std::get_if<std::uint32_t>(&key)) {
        frame.append(char(0));
        appendU32(frame, *number);
    } else {
        const QByteArray text = encodeUtf8(std::get<QString>(key));
        if (text.size() > KvStore::kMaxTextKeyBytes) {
            throw RangeError("A store key may be at most 255 bytes long.");
        }
        frame.append(char(1));
        frame.append(char(text.size()));
        frame.append(text);
    }
    if (value != nullptr) {
        QByteArray encoded;
        encodeStoreValue(*value, encoded);
        frame.append(cipher ? cipher->encrypt(encoded) : encoded);
    }
    const auto length = static_cast<std::uint32_t>(frame.size() + 4);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>(length >> (8 * i));
    }
    appendU32(frame, crc32Seeded(cipher ? cipher->keyChecksum() : 0, frame));
    return frame;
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
    QByteArray bytes;
    for (const auto& [key, value] : entries) {
        bytes.append(buildStoreFrame(key, &value, cipher));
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
    if (!lock_.acquire(lockFilePath(folder_, name_))) {
        throw StoreLockedError("The store " + quoted(name_) + " is open in another process.");
    }
    try {
        const QString storePath = storeFilePath(folder_, name_);
        const QString compactionPath = compactionFilePath(folder_, name_);
        if (QFileInfo::exists(storePath)) {
            QFile::remove(compactionPath);
        } else if (QFileInfo::exists(compactionPath)) {
            if (!QFile::rename(compactionPath, storePath)) {
                throw StoreIoError("The store " + quoted(name_) + " could not be restored.");
            }
            appLog().i(kLogTag, "Restored the compacted file of the store " + quoted(name_) + ".");
        } else {
            QFile created(storePath);
            if (!created.open(QIODevice::WriteOnly, kOwnerOnly)) {
                throw StoreIoError("The store " + quoted(name_) + " could not be created.");
            }
        }
        file_ = fileFactory_();
        if (!file_->open(storePath)) {
            throw StoreIoError("The store " + quoted(name_) + " could not be opened.");
        }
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

void KvStore::readFrames(const QByteArray& bytes) {
    const qint64 total = bytes.size();
    qint64 pos = 0;
    while (total - pos >= 4) {
        const char* frame = bytes.constData() + pos;
        const std::uint32_t length = readU32(frame);
        if (length < 8 || length > total - pos) {
            break;
        }
        const std::uint32_t stored = readU32(frame + length - 4);
        if (crc32Seeded(checksumSeed_, QByteArrayView(frame, length - 4)) != stored) {
            if (pos != 0) {
                break;
            }
            // A whole first frame that fails is no torn write: the file is of another key or
            // not ours. Cutting it would throw everything away.
            if (cipher_) {
                throw StoreKeyMismatchError("The store " + quoted(name_) +
                                            " cannot be read with this key.");
            }
            const QString aside = storeFilePath(folder_, name_) + QStringLiteral(".unreadable-") +
                                  QDateTime::currentDateTime().toString("yyyyMMdd-HHmmsszzz");
            file_->close();
            if (!QFile::rename(storeFilePath(folder_, name_), aside) ||
                !QFile(storeFilePath(folder_, name_)).open(QIODevice::WriteOnly, kOwnerOnly) ||
                !file_->open(storeFilePath(folder_, name_))) {
                throw StoreIoError("The unreadable store " + quoted(name_) +
                                   " could not be moved aside.");
            }
            appLog().w(kLogTag, "The store " + quoted(name_) + " was unreadable; it was moved to " +
                                    QFileInfo(aside).fileName() + " and starts empty.");
            entries_.clear();
            deadEntries_ = 0;
            end_ = 0;
            return;
        }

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
        if (valueBytes.isEmpty()) {
            deadEntries_ += entries_.erase(key);
        } else {
            Json value = cipher_ ? decodeStoreValue(cipher_->decrypt(valueBytes))
                                 : decodeStoreValue(valueBytes);
            auto [it, inserted] =
                entries_.insert_or_assign(std::move(key), Held{std::move(value), pos, length});
            deadEntries_ += inserted ? 0 : 1;
        }
        pos += length;
    }
    if (pos < total) {
        if (!file_->truncate(pos)) {
            throw StoreIoError("The damaged store " + quoted(name_) + " could not be repaired.");
        }
        appLog().w(kLogTag, QStringLiteral("Recovered the store %1: cut %2 damaged bytes at %3.")
                                .arg(quoted(name_))
                                .arg(total - pos)
                                .arg(pos));
    }
    end_ = pos;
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
    struct Placed {
        qint64 offset;
        std::uint32_t length;
    };
    QByteArray buffer;
    std::vector<Placed> placed;
    placed.reserve(changes.size());
    for (const auto& change : changes) {
        const QByteArray frame =
            buildStoreFrame(change.key, change.value ? &*change.value : nullptr, cipher_.get());
        placed.push_back({end_ + buffer.size(), static_cast<std::uint32_t>(frame.size())});
        buffer.append(frame);
    }
    if (buffer.isEmpty()) {
        return;
    }

    // The batch goes in with its first length field zeroed, and that field is written last: a
    // reader stops at a frame length below 8, so until the batch is whole none of it counts, even
    // when the process dies in the middle of the write.
    const qint64 start = end_;
    QByteArray staged = buffer;
    std::memset(staged.data(), 0, 4);
    if (!file_->writeAt(start, staged.constData(), staged.size()) ||
        !file_->writeAt(start, buffer.constData(), 4)) {
        if (!file_->truncate(start)) {
            broken_ = true;
        }
        throw StoreIoError("The store " + quoted(name_) + " could not be written.");
    }
    end_ = start + buffer.size();

    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto& change = changes[i];
        if (change.value) {
            auto [it, inserted] = entries_.insert_or_assign(
                std::move(change.key),
                Held{std::move(*change.value), placed[i].offset, placed[i].length});
            deadEntries_ += inserted ? 0 : 1;
        } else {
            deadEntries_ += entries_.erase(change.key);
        }
    }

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

void KvStore::compact() {
    requireWritable();
    if (deadEntries_ == 0 || compacting_) {
        return;
    }
    compacting_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{compacting_};

    std::vector<Held*> live;
    live.reserve(entries_.size());
    for (auto& [key, held] : entries_) {
        live.push_back(&held);
    }
    std::sort(live.begin(), live.end(),
              [](const Held* a, const Held* b) { return a->offset < b->offset; });

    const QString storePath = storeFilePath(folder_, name_);
    const QString compactionPath = compactionFilePath(folder_, name_);
    auto fail = [&](const QString& why) {
        QFile::remove(compactionPath);
        throw StoreIoError("The store " + quoted(name_) + " could not be compacted: " + why);
    };
    {
        QFile created(compactionPath);
        if (!created.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) {
            fail(QStringLiteral("no compaction file."));
        }
    }
    auto out = fileFactory_();
    if (!out->open(compactionPath)) {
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
    file_->close();

    std::error_code renamed;
    std::filesystem::rename(std::filesystem::path(compactionPath.toStdU16String()),
                            std::filesystem::path(storePath.toStdU16String()), renamed);
    if (!file_->open(storePath)) {
        broken_ = true;
        throw StoreIoError("The store " + quoted(name_) + " could not be reopened.");
    }
    if (renamed) {
        fail(QStringLiteral("rename failed."));
    }

    qint64 offset = 0;
    for (Held* held : live) {
        held->offset = offset;
        offset += held->length;
    }
    end_ = offset;
    deadEntries_ = 0;
}

void KvStore::clear() {
    requireWritable();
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
    entries_.clear();
    releaseFiles();
    auto& stores = openStores();
    if (const auto it = stores.find(name_); it != stores.end() && it->second.get() == this) {
        // Last: this may drop the final reference to this store.
        stores.erase(it);
    }
}

}  // namespace orvane
