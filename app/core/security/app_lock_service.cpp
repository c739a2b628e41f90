#include "app/core/security/app_lock_service.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <coroutine>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/core/async/scheduler.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"

namespace orvane {

namespace {

constexpr std::array kLockKeys{app_lock_keys::pinHash, app_lock_keys::pinSalt,
                               app_lock_keys::pinLength, app_lock_keys::biometric};

struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;

MdContext newContext() {
    MdContext context(EVP_MD_CTX_new());
    if (!context) {
        throw StateError("SHA-256 is not available.");
    }
    return context;
}

void check(int result) {
    if (result != 1) {
        throw StateError("SHA-256 failed.");
    }
}

// HMAC-SHA-256 under one key, many times: the hash states after the key's inner and outer pads
// are made once and copied for every message, which halves the work of a round.
class HmacSha256 {
  public:
    static constexpr int kBlock = 64;
    static constexpr int kOut = 32;

    explicit HmacSha256(const QByteArray& key)
        : inner_(newContext()), outer_(newContext()), work_(newContext()) {
        std::array<unsigned char, kBlock> padded{};
        if (key.size() > kBlock) {
            unsigned int length = 0;
            check(EVP_Digest(key.constData(), static_cast<size_t>(key.size()), padded.data(),
                             &length, EVP_sha256(), nullptr));
        } else {
            std::memcpy(padded.data(), key.constData(), static_cast<size_t>(key.size()));
        }
        std::array<unsigned char, kBlock> pad{};
        for (int i = 0; i < kBlock; ++i) {
            pad[i] = padded[i] ^ 0x36;
        }
        check(EVP_DigestInit_ex(inner_.get(), EVP_sha256(), nullptr));
        check(EVP_DigestUpdate(inner_.get(), pad.data(), pad.size()));
        for (int i = 0; i < kBlock; ++i) {
            pad[i] = padded[i] ^ 0x5c;
        }
        check(EVP_DigestInit_ex(outer_.get(), EVP_sha256(), nullptr));
        check(EVP_DigestUpdate(outer_.get(), pad.data(), pad.size()));
        OPENSSL_cleanse(padded.data(), padded.size());
        OPENSSL_cleanse(pad.data(), pad.size());
    }

    void mac(const unsigned char* message, size_t length, unsigned char* out) {
        unsigned int written = 0;
        check(EVP_MD_CTX_copy_ex(work_.get(), inner_.get()));
        check(EVP_DigestUpdate(work_.get(), message, length));
        check(EVP_DigestFinal_ex(work_.get(), out, &written));
        check(EVP_MD_CTX_copy_ex(work_.get(), outer_.get()));
        check(EVP_DigestUpdate(work_.get(), out, kOut));
        check(EVP_DigestFinal_ex(work_.get(), out, &written));
    }

  private:
    MdContext inner_;
    MdContext outer_;
    MdContext work_;
};

// Every byte pair is looked at whatever the earlier ones were, so the time taken does not tell
// how much of a guess was right.
bool sameKey(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

QByteArray decodeStored(const QString& text, const char* what) {
    auto bytes = decodeBase64(QStringView(text));
    if (!bytes) {
        throw FormatError(std::string("The stored PIN ") + what + " is not valid Base64.");
    }
    return std::move(*bytes);
}

// A decimal integer, optionally signed; none for anything else or a number beyond int.
std::optional<int> parseDecimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QCoro::Task<QByteArray> derivePinKey(QString pin, QByteArray salt, Scheduler& scheduler) {
    HmacSha256 hmac(pin.toUtf8());
    // One block of output: U1 = HMAC(salt || 1), Ui = HMAC(Ui-1), key = U1 ^ ... ^ Un.
    QByteArray first = salt;
    first.append("\0\0\0\1", 4);
    std::array<unsigned char, HmacSha256::kOut> round{};
    hmac.mac(reinterpret_cast<const unsigned char*>(first.constData()),
             static_cast<size_t>(first.size()), round.data());
    std::array<unsigned char, HmacSha256::kOut> key = round;
    for (int done = 1; done < kPinKeyIterations; ++done) {
        if (done % kPinKeyRoundsPerSlice == 0) {
            co_await scheduler.delay(kPinKeyPause);
        }
        hmac.mac(round.data(), round.size(), round.data());
        for (std::size_t i = 0; i < key.size(); ++i) {
            key[i] ^= round[i];
        }
    }
    OPENSSL_cleanse(round.data(), round.size());
    co_return QByteArray(reinterpret_cast<const char*>(key.data()),
                         static_cast<qsizetype>(key.size()));
}

int pinCharacterCount(const QString& pin) {
    return static_cast<int>(pin.toUcs4().size());
}

// ---- one change at a time ---------------------------------------------------------------------

// Whether a change is running, and the changes waiting for it, in call order.
struct AppLockService::Turns : std::enable_shared_from_this<Turns> {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
};

// Held by the running change; handing it on starts the next one on a later turn of the loop (not
// inside the ending change, whose caller has not heard back yet).
class AppLockService::Turn {
  public:
    explicit Turn(std::shared_ptr<Turns> turns) : turns_(std::move(turns)) {}
    Turn(Turn&& other) noexcept : turns_(std::move(other.turns_)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
        if (!turns_) {
            return;
        }
        if (turns_->waiting.empty()) {
            turns_->busy = false;
            return;
        }
        const std::coroutine_handle<> next = turns_->waiting.front();
        turns_->waiting.pop_front();
        // A service destroyed meanwhile leaves its waiting changes where they are.
        const std::weak_ptr<Turns> alive = turns_;
        postToEventLoop([alive, next] {
            if (alive.lock()) {
                next.resume();
            }
        });
    }

    // Holds a plain pointer: some compilers destroy an awaiter that is a temporary of the
    // co_await expression twice, which a shared pointer would not survive.
    struct Awaiter {
        Turns* turns;
        bool await_ready() const {
            if (turns->busy) {
                return false;
            }
            turns->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { turns->waiting.push_back(handle); }
        Turn await_resume() { return Turn(turns->shared_from_this()); }
    };

  private:
    std::shared_ptr<Turns> turns_;
};

// ---- the service ------------------------------------------------------------------------------

AppLockService::AppLockService(std::shared_ptr<KvStore> settings, ProtectedStore& protectedStore,
                               LocalAuth& localAuth, Scheduler& scheduler)
    : settings_(std::move(settings)),
      protectedStore_(protectedStore),
      localAuth_(localAuth),
      scheduler_(scheduler),
      turns_(std::make_shared<Turns>()) {
    if (!settings_) {
        throw StateError("The settings store is not open.");
    }
}

AppLockService::~AppLockService() = default;

std::optional<QString> AppLockService::readText(const char* key) const {
    const auto value = settings_->get(QString::fromLatin1(key));
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

bool AppLockService::hashStored() const {
    const auto hash = readText(app_lock_keys::pinHash);
    return hash && !hash->isEmpty();
}

QCoro::Task<void> AppLockService::migrateFromProtectedStore() {
    if (hashStored()) {
        co_return;
    }
    const Turn turn = co_await Turn::Awaiter{turns_.get()};
    // A PIN set while this waited is newer than anything in the protected store.
    if (hashStored()) {
        co_return;
    }
    const auto hash = co_await protectedStore_.read(QString::fromLatin1(app_lock_keys::pinHash));
    const auto salt = co_await protectedStore_.read(QString::fromLatin1(app_lock_keys::pinSalt));
    const auto length =
        co_await protectedStore_.read(QString::fromLatin1(app_lock_keys::pinLength));
    if (!hash || !salt) {
        co_return;
    }
    const auto biometric =
        co_await protectedStore_.read(QString::fromLatin1(app_lock_keys::biometric));
    // One batch: a hash without its salt would be a PIN that nothing can open.
    std::vector<std::pair<StoreKey, Json>> entries{
        {QString::fromLatin1(app_lock_keys::pinHash), hash->toStdString()},
        {QString::fromLatin1(app_lock_keys::pinSalt), salt->toStdString()}};
    if (length) {
        entries.emplace_back(QString::fromLatin1(app_lock_keys::pinLength), length->toStdString());
    }
    if (biometric) {
        entries.emplace_back(QString::fromLatin1(app_lock_keys::biometric),
                             biometric->toStdString());
    }
    settings_->putAll(std::move(entries));
}

QCoro::Task<bool> AppLockService::isPinSet() {
    co_await migrateFromProtectedStore();
    co_return hashStored();
}

QCoro::Task<std::optional<int>> AppLockService::pinLength() {
    co_await migrateFromProtectedStore();
    const auto text = readText(app_lock_keys::pinLength);
    co_return text ? parseDecimal(*text) : std::nullopt;
}

QCoro::Task<void> AppLockService::setPin(QString pin) {
    const Turn turn = co_await Turn::Awaiter{turns_.get()};
    QByteArray salt(kPinSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kPinSaltBytes) != 1) {
        throw StateError("The system's random generator failed.");
    }
    const QByteArray key = co_await derivePinKey(pin, salt, scheduler_);
    // Salt, hash and length in one batch: a process ended half-way keeps the old PIN whole.
    settings_->putAll({
        {QString::fromLatin1(app_lock_keys::pinSalt), encodeBase64(salt)},
        {QString::fromLatin1(app_lock_keys::pinHash), encodeBase64(key)},
        {QString::fromLatin1(app_lock_keys::pinLength), std::to_string(pinCharacterCount(pin))},
    });
}

QCoro::Task<bool> AppLockService::verifyPin(QString pin) {
    co_await migrateFromProtectedStore();
    const auto saltText = readText(app_lock_keys::pinSalt);
    const auto hashText = readText(app_lock_keys::pinHash);
    if (!saltText || !hashText) {
        co_return false;
    }
    const QByteArray salt = decodeStored(*saltText, "salt");
    const QByteArray hash = decodeStored(*hashText, "hash");
    const QByteArray key = co_await derivePinKey(pin, salt, scheduler_);
    co_return sameKey(key, hash);
}

QCoro::Task<void> AppLockService::disableLock() {
    const Turn turn = co_await Turn::Awaiter{turns_.get()};
    std::vector<StoreKey> keys;
    for (const char* key : kLockKeys) {
        keys.emplace_back(QString::fromLatin1(key));
    }
    settings_->deleteAll(keys);
    for (const char* key : kLockKeys) {
        co_await protectedStore_.remove(QString::fromLatin1(key));
    }
}

QCoro::Task<bool> AppLockService::isBiometricEnabled() {
    co_return readText(app_lock_keys::biometric) == QStringLiteral("true");
}

QCoro::Task<void> AppLockService::setBiometricEnabled(bool enabled) {
    const Turn turn = co_await Turn::Awaiter{turns_.get()};
    settings_->put(QString::fromLatin1(app_lock_keys::biometric),
                   enabled ? std::string("true") : std::string("false"));
}

QCoro::Task<bool> AppLockService::canUseBiometrics() {
    try {
        // One await a statement: g++ 12 leaks the frame of an awaited call that a short-circuit
        // skips or that stands in a larger expression.
        const bool supported = co_await localAuth_.isDeviceSupported();
        if (!supported) {
            co_return false;
        }
        const bool checkable = co_await localAuth_.canCheckBiometrics();
        if (!checkable) {
            co_return false;
        }
        const std::vector<BiometricType> enrolled = co_await localAuth_.enrolledBiometrics();
        co_return !enrolled.empty();
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<bool> AppLockService::authenticateBiometric(QString reason) {
    try {
        co_return co_await localAuth_.authenticateBiometric(std::move(reason));
    } catch (...) {
    }
    co_return false;
}

}  // namespace orvane
