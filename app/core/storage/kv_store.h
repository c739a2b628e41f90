#pragma once

// A named key-value store kept whole in memory and persisted in one append-only file of frames.
//
// Every frame: u32 length L (whole frame), key (type 0: u32; type 1: u8 byte count + UTF-8),
// the value (absent in a deletion frame; in an encrypted store a random IV and the AES-256-CBC
// ciphertext of the value), and a CRC-32 of everything before it, seeded with 0 for a plain store
// and with the key checksum for an encrypted one. A batch of changes is one append; the file is
// compacted when dead frames pile up.
//
// Opening cuts off what a killed writer leaves (a last batch whose bytes end early, or whose first
// length field is still zero) without further ado. Any other damage is copied aside first: the
// whole file goes to "<store file>.damaged-<time>", then the store keeps the frames before the
// damage.
//
// A lock file keeps other processes out while the store is open.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/storage/store_cipher.h"
#include "app/core/storage/store_file.h"
#include "app/core/storage/store_value_codec.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

namespace orvane {

// Integer keys sort before text keys; texts compare by UTF-16 code units.
using StoreKey = std::variant<std::uint32_t, QString>;

// File errors while writing, compacting or clearing; and an open that could not read its files.
class StoreIoError : public AppError {
  public:
    using AppError::AppError;
};

// Another process has the store open.
class StoreLockedError : public AppError {
  public:
    using AppError::AppError;
};

// The store was written with another key (or the key is missing): its first frame does not
// check out under the key given. Nothing is changed on disk.
class StoreKeyMismatchError : public AppError {
  public:
    using AppError::AppError;
};

// The frames of a batch of puts, encoded and encrypted ahead of the write. Encrypting tens of
// thousands of values is the long part of a large batch; it needs nothing from the store but its
// cipher, so it can run on any thread (KvStore::preparePuts), while the write itself
// (KvStore::commitReplace) stays with the store.
namespace store_detail {
// A value the store holds, and where its frame lies in the file.
struct Held {
    Json value;
    qint64 offset = 0;
    std::uint32_t length = 0;
};
// A put of a prepared batch: its part, and its entry there.
struct PutRef {
    std::size_t part;
    std::map<StoreKey, Held>::iterator entry;
};
}  // namespace store_detail

class PreparedPuts {
  public:
    PreparedPuts() = default;
    PreparedPuts(PreparedPuts&&) noexcept = default;
    PreparedPuts& operator=(PreparedPuts&&) noexcept = default;

    // Distinct keys (a key put in two parts counts twice).
    [[nodiscard]] std::size_t size() const {
        std::size_t n = 0;
        for (const Part& part : parts_) {
            n += part.entries.size();
        }
        return n;
    }
    [[nodiscard]] bool empty() const { return size() == 0; }

  private:
    friend class KvStore;

    // Large batches are prepared in parts, side by side; the parts' frames follow each other.
    struct Part {
        // The entries as the store will hold them, built here so that the commit only links
        // them in; offsets count from the start of the part's frames. A key put twice keeps its
        // last value.
        std::map<StoreKey, store_detail::Held> entries;
        QByteArray frames;         // one frame per put, in the order given
        std::size_t repeated = 0;  // frames made dead by a later put of the same key
    };

    [[nodiscard]] bool contains(const StoreKey& key) const {
        for (const Part& part : parts_) {
            if (part.entries.contains(key)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<const StoreCipher> cipher_;
    std::vector<Part> parts_;
    // Every part's puts in key order, a key put by two parts first from the earlier one: the
    // commit walks the batch and the store side by side in this order.
    std::vector<store_detail::PutRef> order_;
    // Keys to delete that the batch does not put, in key order, and their deletion frames.
    std::vector<StoreKey> deletedKeys_;
    QByteArray deletions_;
};

// A compaction whose flush to disk runs away from the store (KvStore::beginCompaction).
class PendingCompaction {
  public:
    PendingCompaction(PendingCompaction&&) noexcept = default;
    PendingCompaction& operator=(PendingCompaction&&) noexcept = default;

  private:
    friend class KvStore;
    PendingCompaction() = default;

    QString path;               // the compaction file
    QByteArray bytes;           // the live frames, in the order of their offsets
    std::uint64_t version = 0;  // the store's file version they were read at
    // The live entries in that order; to be followed only while the version holds.
    std::vector<store_detail::Held*> live;
    StoreFileFactory fileFactory;
    bool written = false;
    QString failure;
};

struct KvStoreOptions {
    QString name;                               // used in lower case
    QString folder;                             // created when missing
    std::shared_ptr<const StoreCipher> cipher;  // none: a plain store
    StoreFileFactory fileFactory = makeLocalStoreFile;
};

class KvStore {
  public:
    static constexpr int kMaxTextKeyBytes = 255;
    static constexpr int kCompactionMinDead = 60;
    static constexpr double kCompactionDeadRatio = 0.15;

    // The store of that name when it is open already, else opens it. Throws StoreLockedError,
    // StoreKeyMismatchError, StoreFormatError or StoreIoError; a store that failed to open stays
    // closed and holds no lock.
    static std::shared_ptr<KvStore> open(const KvStoreOptions& options);

    // The open store of that name, if any.
    static std::shared_ptr<KvStore> find(const QString& name);

    // File names inside a store's folder.
    static QString storeFilePath(const QString& folder, const QString& name);
    static QString compactionFilePath(const QString& folder, const QString& name);
    static QString lockFilePath(const QString& folder, const QString& name);

    // What the first frame of a store file says about the file, read without opening the store.
    enum class FirstFrame { absent, empty, incomplete, valid, checksumMismatch };
    static FirstFrame checkFirstFrame(const QString& path, const StoreCipher* cipher);

    // The entries of a store file, read without the lock and without changing or creating any
    // file: the frames a store would keep when opened. When the file is damaged, `damage` (if
    // given) tells where. Throws what open() throws, StoreIoError for a file that cannot be read.
    static std::vector<std::pair<StoreKey, Json>> readOnly(const QString& path,
                                                           const StoreCipher* cipher,
                                                           QString* damage = nullptr);

    // Writes a complete store file holding `entries` as one batch: into a temporary file first,
    // flushed to disk, then renamed to `path`, so `path` either does not exist or is whole.
    // Throws StoreIoError.
    static void writeWholeFile(const QString& path,
                               const std::vector<std::pair<StoreKey, Json>>& entries,
                               const StoreCipher* cipher);

    KvStore(const KvStore&) = delete;
    KvStore& operator=(const KvStore&) = delete;
    ~KvStore();

    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] bool isOpen() const { return open_; }
    [[nodiscard]] bool isEncrypted() const { return cipher_ != nullptr; }
    [[nodiscard]] QString path() const { return storeFilePath(folder_, name_); }

    // Reads, all from memory.
    [[nodiscard]] std::optional<Json> get(const StoreKey& key) const;
    [[nodiscard]] bool containsKey(const StoreKey& key) const;
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] std::vector<StoreKey> keys() const;  // key order
    [[nodiscard]] std::vector<Json> values() const;    // key order, copied
    [[nodiscard]] std::vector<std::pair<StoreKey, Json>> entries() const;
    // Calls visit(const StoreKey&, const Json&) for every entry in key order, copying nothing.
    // The store must not change while it runs.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const auto& [key, held] : entries_) {
            visit(key, held.value);
        }
    }

    // Writes: one batch, one append. A text key over 255 UTF-8 bytes is refused (RangeError)
    // before anything is written; a failed write leaves memory and file as they were and throws
    // StoreIoError.
    void put(const StoreKey& key, Json value);
    void putAll(std::vector<std::pair<StoreKey, Json>> entries);
    // Keys that are not held are skipped; a batch that ends up empty writes nothing.
    void deleteKey(const StoreKey& key);
    void deleteAll(const std::vector<StoreKey>& keys);
    // Deletions and puts as one batch, so a reader never sees the deletions without the puts. A
    // key both deleted and put ends up put; deleted keys that are not held are skipped.
    void replaceAll(const std::vector<StoreKey>& deletes,
                    std::vector<std::pair<StoreKey, Json>> puts);

    // The cipher a store's frames are encrypted with (none: a plain store), for preparePuts.
    [[nodiscard]] const std::shared_ptr<const StoreCipher>& cipher() const { return cipher_; }
    // Encodes (and, with a cipher, encrypts) the frames of `puts` for a later commitReplace, and
    // the deletion frames of `deletes` that the batch does not put. Pure and thread-safe: it
    // touches no store. Throws RangeError for a text key over 255 bytes.
    static PreparedPuts preparePuts(std::shared_ptr<const StoreCipher> cipher,
                                    std::vector<std::pair<StoreKey, Json>> puts,
                                    std::vector<StoreKey> deletes = {});
    // replaceAll with puts prepared beforehand: the same one batch, one append, with the same
    // outcome on failure. Puts prepared under another key than the store's are encoded again.
    // The prepared deletions are those of `deletes` too: a key no longer held by the commit is
    // skipped (its frame is written all the same, and deletes nothing).
    // `deferred` leaves a compaction the batch makes due to the caller (beginCompaction). With
    // `retired`, the values the batch deletes or replaces are moved there rather than freed, so
    // the caller can free tens of thousands of them elsewhere; `puts` keeps its frames for the
    // caller to free, and is spent.
    enum class AutoCompaction { now, deferred };
    void commitReplace(const std::vector<StoreKey>& deletes, PreparedPuts&& puts,
                       AutoCompaction compaction = AutoCompaction::now,
                       std::vector<Json>* retired = nullptr);

    // Compaction in three steps, so that writing and flushing the new file (which can take
    // seconds on a busy disk) leaves the store's thread free:
    //  - beginCompaction, on the store's thread: when a compaction is due, reads the live frames;
    //  - writeCompaction, on any thread: writes them to the compaction file and flushes it;
    //  - finishCompaction, on the store's thread: puts the file in place of the store file,
    //    unless the store changed (or closed) meanwhile: then the file is dropped, the dead
    //    frames stay, and a later write compacts. A failed write of the file is logged here.
    //    Gives whether the file took the store's place.
    // Until finishCompaction, compact() and the compaction after a write leave the work to the
    // pending one. beginCompaction and finishCompaction throw StoreIoError.
    [[nodiscard]] std::optional<PendingCompaction> beginCompaction();
    static void writeCompaction(PendingCompaction& pending) noexcept;
    bool finishCompaction(PendingCompaction pending);
    void clear();
    // Rewrites the file with the live frames only.
    void compact();
    void close();

    // For tests and benchmarks.
    [[nodiscard]] std::size_t deadEntries() const { return deadEntries_; }

    // Where a frame lies in the file.
    struct FrameSpan {
        qint64 offset;
        std::uint32_t length;
    };

  private:
    using Held = store_detail::Held;
    struct Change {
        StoreKey key;
        std::optional<Json> value;  // none: deletion
    };

    explicit KvStore(const KvStoreOptions& options);
    void openFiles();
    void openStoreFile(const QString& storePath);
    void readFrames(const QByteArray& bytes);
    void decodeFrames(QByteArrayView bytes, const std::vector<FrameSpan>& frames);
    [[nodiscard]] QString damagedCopyPath() const;
    void writeBatch(std::vector<Change> changes);
    // Appends frames that are already encoded (`pieces`, one after the other) as one batch at
    // the end of the file, or throws StoreIoError with the file as it was. The first frame's
    // length field is zeroed while the pieces are written, and restored.
    void writeFrames(const std::vector<QByteArray*>& pieces);
    void compactIfDue();
    [[nodiscard]] bool compactionDue() const;
    void requireWritable() const;
    void releaseFiles();
    [[nodiscard]] std::vector<Held*> liveByOffset();
    // Reopens the store file after the compaction file took its place; `live` gets its new
    // offsets. Answers the old file where it is still open, for the caller to close.
    [[nodiscard]] std::unique_ptr<StoreFile> useCompactedFile(const std::vector<Held*>& live);

    QString name_;
    QString folder_;
    std::shared_ptr<const StoreCipher> cipher_;
    std::unique_ptr<StoreCipherContext> cipherContext_;
    std::uint32_t checksumSeed_ = 0;
    StoreFileFactory fileFactory_;

    std::unique_ptr<StoreFile> file_;
    FileLock lock_;
    std::map<StoreKey, Held> entries_;
    qint64 end_ = 0;  // where the next batch goes
    std::size_t deadEntries_ = 0;
    bool open_ = false;
    bool compacting_ = false;
    bool compactionPending_ = false;
    // Changes with every change of the file, so a compaction prepared earlier knows it is stale.
    std::uint64_t fileVersion_ = 0;
    // Set when a failed write could not be cut off again: further writes could land behind
    // stale frames, so the store refuses them until it is reopened.
    bool broken_ = false;
};

// Builds one frame. `value` none makes a deletion frame. Throws RangeError for a text key over
// 255 bytes.
QByteArray buildStoreFrame(const StoreKey& key, const Json* value, const StoreCipher* cipher);
QByteArray buildStoreFrame(const StoreKey& key, const Json* value, StoreCipherContext* cipher,
                           std::uint32_t checksumSeed);
// Appends one frame to `out`; `scratch` holds the encoded value before it is encrypted and is
// reused from frame to frame. Gives the frame's length.
std::uint32_t appendStoreFrame(QByteArray& out, const StoreKey& key, const Json* value,
                               StoreCipherContext* cipher, std::uint32_t checksumSeed,
                               QByteArray& scratch);

}  // namespace orvane
