// The store commands: `store dump FILE [--key-base64 K]` prints every entry of a store file;
// `store put DIR NAME KEY JSON` writes one entry.

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <exception>
#include <memory>
#include <variant>

#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

// JSON has no byte strings: a byte array prints as the array of its byte values.
Json printable(const Json& value) {
    if (value.is_binary()) {
        Json bytes = Json::array();
        for (const std::uint8_t b : value.get_binary()) {
            bytes.push_back(b);
        }
        return bytes;
    }
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& element : value) {
            list.push_back(printable(element));
        }
        return list;
    }
    if (value.is_object()) {
        Json map = Json::object();
        for (const auto& [key, element] : value.items()) {
            map[key] = printable(element);
        }
        return map;
    }
    return value;
}

Json printableKey(const StoreKey& key) {
    if (const auto* number = std::get_if<std::uint32_t>(&key)) {
        return *number;
    }
    return std::get<QString>(key).toStdString();
}

// `store put DIR NAME KEY JSON`: one entry into the plain store NAME kept in DIR, so that a stored
// state can be set up from a shell.
QCoro::Task<int> storePut(QStringList args) {
    if (args.size() != 5) {
        co_return kExitUsage;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    const QString& name = args[2];
    const Json value = parseUntrustedJson(args[4].toStdString());
    // A plain open of a store whose first frame does not check out moves its file aside.
    if (KvStore::checkFirstFrame(KvStore::storeFilePath(folder, name), nullptr) ==
        KvStore::FirstFrame::checksumMismatch) {
        throw FormatError("The store " + name + " in " + args[1] +
                          " does not read as a plain store; nothing was written.");
    }
    auto store = KvStore::open({name, folder, nullptr});
    std::exception_ptr failure;
    try {
        store->put(args[3], value);
    } catch (...) {
        failure = std::current_exception();
    }
    store->close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 0;
}

QCoro::Task<int> storeCommand(QStringList args, ToolIo& io) {
    if (!args.isEmpty() && args[0] == QLatin1String("put")) {
        co_return co_await storePut(std::move(args));
    }
    if (args.size() != 2 && args.size() != 4) {
        co_return kExitUsage;
    }
    if (args[0] != QLatin1String("dump") ||
        (args.size() == 4 && args[2] != QLatin1String("--key-base64"))) {
        co_return kExitUsage;
    }

    std::shared_ptr<const StoreCipher> cipher;
    if (args.size() == 4) {
        const auto key = decodeBase64(QStringView(args[3]));
        if (!key) {
            throw FormatError("The store key is not valid Base64.");
        }
        cipher = std::make_shared<const StoreCipher>(*key);
    }

    // The store whose file this is: the same folder and name give back the same path, which
    // rules out names the program would never give its files (another extension, upper case).
    const QFileInfo file(args[1]);
    const QString folder = file.absolutePath();
    const QString name = file.completeBaseName();
    if (QDir::cleanPath(KvStore::storeFilePath(folder, name)) !=
        QDir::cleanPath(file.absoluteFilePath())) {
        throw FormatError("Not the file of a store: " + args[1] + " (a store file is named " +
                          QFileInfo(KvStore::storeFilePath(folder, name)).fileName() + ").");
    }
    // The dump opens nothing for writing: no lock file is made, no damaged tail cut, no
    // compaction file settled. What it prints is what opening the store would keep.
    QString path = file.absoluteFilePath();
    if (!file.exists()) {
        // A compaction that had replaced the store file but not yet taken its name.
        path = KvStore::compactionFilePath(folder, name);
        if (!QFileInfo::exists(path)) {
            throw FormatError("No store file at " + args[1] + ".");
        }
    }
    if (FileLock::heldElsewhere(KvStore::lockFilePath(folder, name))) {
        throw StoreLockedError("The store \"" + name.toLower() + "\" is open in another process.");
    }
    // Without a key an encrypted store's first frame fails like a damaged one; saying so beats
    // printing an empty store.
    if (!cipher &&
        KvStore::checkFirstFrame(path, nullptr) == KvStore::FirstFrame::checksumMismatch) {
        throw FormatError("The first frame of " + args[1] +
                          " does not check out without a key: an encrypted store needs "
                          "--key-base64.");
    }

    QString damage;
    for (const auto& [key, value] : KvStore::readOnly(path, cipher.get(), &damage)) {
        const Json line = {{"key", printableKey(key)}, {"value", printable(value)}};
        io.out << QString::fromStdString(toCompactJson(line)) << '\n';
    }
    if (!damage.isEmpty()) {
        io.err << "orvanetool store: the file is damaged (" << damage
               << "); only the entries before the damage are shown.\n";
    }
    co_return 0;
}

const CommandRegistration store{{"store", "dump FILE [--key-base64 K] | put DIR NAME KEY JSON",
                                 "print each entry of the store file FILE as a JSON line "
                                 "(K: the Base64 key of an encrypted store); put writes JSON "
                                 "under the text KEY of the plain store NAME in DIR",
                                 &storeCommand}};

}  // namespace
}  // namespace orvane::tool
