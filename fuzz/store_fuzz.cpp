// Arbitrary bytes as a store file, opened plain and with a fixed key. An open may refuse the file,
// but it must never crash, hang or allocate beyond the file's size; and a store that did open must
// take a write, a compaction and a reopen and still hold the same entries.
//
// Each input is opened twice more after its frames were sealed: the checksums (and, for the
// encrypted open, the encryption) recomputed so that every frame is whole and mutations reach the
// key and value readers instead of stopping at a checksum.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/log/log_service.h"
#include "app/core/storage/kv_store.h"

namespace {

using namespace orvane;

const QString kName = QStringLiteral("fuzzed");

QString& folder() {
    static QString path;
    return path;
}

std::shared_ptr<const StoreCipher> fixedCipher() {
    static const auto cipher = std::make_shared<const StoreCipher>(QByteArray(32, '\x42'));
    return cipher;
}

std::uint32_t u32At(const char* p) {
    return std::uint32_t(static_cast<std::uint8_t>(p[0])) |
           std::uint32_t(static_cast<std::uint8_t>(p[1])) << 8 |
           std::uint32_t(static_cast<std::uint8_t>(p[2])) << 16 |
           std::uint32_t(static_cast<std::uint8_t>(p[3])) << 24;
}

void putU32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>(v >> (8 * i)));
    }
}

// Rewrites every whole frame so that it checks out: the value encrypted under `cipher` when one is
// given, then the length and the checksum recomputed. What follows the last whole frame is kept.
QByteArray sealFrames(const QByteArray& raw, const StoreCipher* cipher) {
    QByteArray out;
    qsizetype pos = 0;
    while (raw.size() - pos >= 4) {
        const std::uint32_t length = u32At(raw.constData() + pos);
        if (length < 8 || length > raw.size() - pos) {
            break;
        }
        const QByteArray body = raw.mid(pos + 4, length - 8);
        QByteArray frame;
        putU32(frame, 0);
        qsizetype keyEnd = body.size();
        if (!body.isEmpty() && body[0] == 0) {
            keyEnd = std::min<qsizetype>(5, body.size());
        } else if (body.size() >= 2 && body[0] == 1) {
            keyEnd = std::min<qsizetype>(2 + static_cast<std::uint8_t>(body[1]), body.size());
        }
        frame.append(body.left(keyEnd));
        const QByteArray value = body.mid(keyEnd);
        if (!value.isEmpty()) {
            frame.append(cipher ? cipher->encrypt(value) : value);
        }
        const auto sealedLength = static_cast<std::uint32_t>(frame.size() + 4);
        for (int i = 0; i < 4; ++i) {
            frame[i] = static_cast<char>(sealedLength >> (8 * i));
        }
        putU32(frame, crc32Seeded(cipher ? cipher->keyChecksum() : 0, frame));
        out.append(frame);
        pos += length;
    }
    out.append(raw.mid(pos));
    return out;
}

void resetFolder(const QByteArray& storeBytes) {
    QDir dir(folder());
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden)) {
        dir.remove(file);
    }
    QFile file(KvStore::storeFilePath(folder(), kName));
    if (!file.open(QIODevice::WriteOnly) || file.write(storeBytes) != storeBytes.size()) {
        std::abort();
    }
}

std::vector<std::string> snapshot(const KvStore& store) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : store.entries()) {
        const std::string keyText = std::holds_alternative<std::uint32_t>(key)
                                        ? std::to_string(std::get<std::uint32_t>(key))
                                        : '"' + std::get<QString>(key).toStdString();
        lines.push_back(keyText + '=' + toCompactJson(value));
    }
    return lines;
}

void openAndCheck(const QByteArray& storeBytes, std::shared_ptr<const StoreCipher> cipher) {
    resetFolder(storeBytes);
    const KvStoreOptions options{kName, folder(), cipher};
    std::shared_ptr<KvStore> store;
    try {
        store = KvStore::open(options);
    } catch (const AppError&) {
        return;  // refusing a file is allowed
    }
    // Once the store has opened the file is its own: every step below must succeed.
    store->put(QStringLiteral("\x01"
                              "added"),
               Json::array({1, "two", nullptr}));
    const std::vector<std::string> held = snapshot(*store);
    store->close();
    store = KvStore::open(options);
    if (snapshot(*store) != held) {
        std::abort();
    }
    store->compact();
    store->close();
    store = KvStore::open(options);
    if (snapshot(*store) != held) {
        std::abort();
    }
    store->close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A RAM-backed folder when there is one: compaction flushes to disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/store-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/store-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::abort();
    }
    folder() = dir.path();
    appLog().setDeveloperLog(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    openAndCheck(raw, nullptr);
    openAndCheck(raw, fixedCipher());
    openAndCheck(sealFrames(raw, nullptr), nullptr);
    openAndCheck(sealFrames(raw, fixedCipher().get()), fixedCipher());
    // The log keeps what recovery reported; left to grow it looks like a leak to libFuzzer, whose
    // leak scans would then take most of the time.
    appLog().clear();
    return 0;
}
