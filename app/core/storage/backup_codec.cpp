/*
 * Turns a JSON payload into a sealed envelope and back. Sealing checks that the payload can be
 * written as JSON, serialises it compactly, encrypts the bytes and stores key, nonce, ciphertext
 * and tag as Base64 texts. Opening runs the steps backwards, with the field kinds, the Base64 and
 * the fixed lengths checked before OpenSSL sees a byte, and the tag checked before the plaintext
 * is parsed. readImport() stands in front and picks between the sealed and the plain form. Nothing
 * is shared between calls: each encryption or decryption makes its own cipher context.
 */
#include "app/core/storage/backup_codec.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/utf8.h"

#include <QDateTime>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

namespace {

// EVP takes int lengths; larger payloads go through in pieces.
constexpr qsizetype kCipherChunk = qsizetype{1} << 30;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void failCipher() {
    // OpenSSL fails here only when it cannot allocate or lacks the cipher.
    throw StateError("AES-256-GCM is not available");
}

CipherContext newCipherContext() {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        failCipher();
    }
    return context;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Runs the input through EVP_EncryptUpdate or EVP_DecryptUpdate; GCM output is as long as the
// input.
template <typename Update>
QByteArray runStream(EVP_CIPHER_CTX* context, const QByteArray& input, Update update) {
    // An empty input skips the loop and gives an empty output. With 2.5 GiB the pieces are 1 GiB,
    // 1 GiB and 0.5 GiB; the context carries the cipher state from one to the next, so the result
    // is that of a single pass.
    QByteArray output(input.size(), Qt::Uninitialized);
    for (qsizetype done = 0; done < input.size();) {
        const int piece = static_cast<int>(std::min(kCipherChunk, input.size() - done));
        int written = 0;
        if (update(context, reinterpret_cast<unsigned char*>(output.data()) + done, &written,
                   bytesOf(input) + done, piece) != 1 ||
            written != piece) {
            failCipher();
        }
        done += piece;
    }
    return output;
}

struct Sealed {
    QByteArray ciphertext;
    QByteArray tag;
};

Sealed encryptGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext) {
    CipherContext context = newCipherContext();
    // In steps, because the nonce length has to be set between choosing the cipher and handing
    // over the nonce: OpenSSL reads as many nonce bytes as the context is set to.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, BackupCodec::kNonceBytes,
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
        failCipher();
    }
    Sealed sealed;
    sealed.ciphertext = runStream(context.get(), plaintext, &EVP_EncryptUpdate);
    unsigned char tail[16];
    int tailLength = 0;
    sealed.tag = QByteArray(BackupCodec::kTagBytes, Qt::Uninitialized);
    // GCM has no padding, so the final call must add no bytes. The tag can be fetched only after
    // it, which fixes the order of the two calls.
    if (EVP_EncryptFinal_ex(context.get(), tail, &tailLength) != 1 || tailLength != 0 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, BackupCodec::kTagBytes,
                            sealed.tag.data()) != 1) {
        failCipher();
    }
    return sealed;
}

// The lengths were checked by the caller; OpenSSL would otherwise read past short buffers.
QByteArray decryptGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
                      QByteArray tag) {
    CipherContext context = newCipherContext();
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, BackupCodec::kNonceBytes,
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
        failCipher();
    }
    QByteArray plaintext = runStream(context.get(), ciphertext, &EVP_DecryptUpdate);
    // The expected tag has to be in place before the final call, which compares it. The control
    // call takes a non-const pointer, hence the tag's own copy as a parameter.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, BackupCodec::kTagBytes,
                            tag.data()) != 1) {
        failCipher();
    }
    unsigned char tail[16];
    int tailLength = 0;
    // Until this succeeds the plaintext is unverified; throwing here drops it, so no caller gets
    // any of it.
    if (EVP_DecryptFinal_ex(context.get(), tail, &tailLength) != 1) {
        throw BackupAuthenticationError(
            "The backup failed its authentication check: the file is damaged or was changed");
    }
    return plaintext;
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw StateError("The secure random generator failed");
    }
    return bytes;
}

// Null means that the key is absent or the map is no object at all. A key holding JSON null gives
// a pointer to that null, and callers test for it themselves. The pointer leads into the map and
// lasts no longer than it.
const Json* findKey(const Json& map, std::string_view key) {
    if (!map.is_object()) {
        return nullptr;
    }
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A field that must be a text: absent and null are type errors too.
const std::string& requireText(const Json& map, std::string_view key) {
    const Json* value = findKey(map, key);
    if (value == nullptr || !value->is_string()) {
        throw TypeError("The backup's \"" + std::string(key) + "\" must be a text, not " +
                        (value == nullptr ? std::string("missing") : jsonKindName(*value)));
    }
    return value->get_ref<const std::string&>();
}

QByteArray decodeField(const std::string& text, std::string_view key) {
    std::optional<QByteArray> bytes = decodeBase64(text);
    if (!bytes) {
        throw FormatError("The backup's \"" + std::string(key) + "\" is not valid Base64");
    }
    return std::move(*bytes);
}

void requireLength(const QByteArray& bytes, int expected, const char* what) {
    if (bytes.size() != expected) {
        throw FormatError("The backup's " + std::string(what) + " is not " +
                          std::to_string(expected) + " bytes long");
    }
}

// What the plaintext must be: a JSON writer would otherwise write NaN as null or patch broken
// UTF-8, and the backup would no longer give back what was sealed. Walks with its own stack, as
// the payload is nested as deeply as its owner made it.
void requireEncodable(const Json& payload) {
    std::vector<const Json*> pending{&payload};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        bool encodable = true;
        switch (value.type()) {
            case Json::value_t::number_float:
                encodable = std::isfinite(value.get<double>());
                break;
            case Json::value_t::string:
                encodable = isValidUtf8(value.get_ref<const std::string&>());
                break;
            case Json::value_t::array:
                for (const Json& element : value) {
                    pending.push_back(&element);
                }
                break;
            case Json::value_t::object:
                // Keys are checked here, as only values enter the stack; the && keeps an earlier
                // bad key from being forgotten when a later one is good.
                for (auto it = value.begin(); it != value.end(); ++it) {
                    encodable = encodable && isValidUtf8(it.key());
                    pending.push_back(&it.value());
                }
                break;
            case Json::value_t::binary:
            case Json::value_t::discarded:
                encodable = false;
                break;
            default:
                break;
        }
        if (!encodable) {
            throw TypeError("The backup holds a value that JSON cannot encode");
        }
    }
}

}  // namespace

QString formatLocalIsoTime(TimePoint time) {
    const std::int64_t micros = time.time_since_epoch().count();
    // Floor, so that times before 1970 keep a non-negative sub-millisecond part.
    std::int64_t millis = micros / 1000;
    std::int64_t extraMicros = micros % 1000;
    // Integer division rounds toward zero: -1 microsecond gives 0 milliseconds with -1 left over,
    // which the correction turns into -1 millisecond and 999 microseconds.
    if (extraMicros < 0) {
        millis -= 1;
        extraMicros += 1000;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    const QDate date = local.date();
    const QTime clock = local.time();
    QString text =
        QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", date.year(), date.month(),
                          date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec());
    // Padded to three digits so that the fraction reads as microseconds: 123 milliseconds with 7
    // microseconds left over become ".123007".
    if (extraMicros != 0) {
        text += QString::asprintf("%03d", static_cast<int>(extraMicros));
    }
    return text;
}

bool BackupCodec::isEncryptedBackup(const Json& map) {
    const Json* version = findKey(map, "version");
    const Json* format = findKey(map, "format");
    // is_number() lets 2.0 through and the comparison is by value. Kinds are tested first, so a
    // format that is not a text gives false instead of a throw from get_ref.
    return version != nullptr && version->is_number() && *version == kEnvelopeVersion &&
           format != nullptr && format->is_string() &&
           format->get_ref<const std::string&>() == kFormat;
}

bool BackupCodec::isPlainBackup(const Json& map) {
    const Json* version = findKey(map, "version");
    // Stricter than the sealed test: 1.0 throws here although it equals 1, while a missing or null
    // version simply makes the answer false.
    if (version != nullptr && !version->is_null() && !version->is_number_integer()) {
        throw TypeError(std::string("The backup's \"version\" must be an integer, not ") +
                        jsonKindName(*version));
    }
    const bool isOne = version != nullptr && !version->is_null() && *version == kPlainVersion;
    return isOne &&
           (findKey(map, "servers") != nullptr || findKey(map, "subscriptions") != nullptr ||
            findKey(map, "settings") != nullptr);
}

Json BackupCodec::sealPayload(const Json& payload, TimePoint createdAt) {
    // GCM must not use a key and nonce pair twice; drawing both anew for each call keeps even two
    // backups of the same payload apart.
    return sealPayloadWithKey(payload, createdAt, randomBytes(kKeyBytes), randomBytes(kNonceBytes));
}

Json BackupCodec::sealPayloadWithKey(const Json& payload, TimePoint createdAt,
                                     const QByteArray& key, const QByteArray& nonce) {
    // encryptGcm() passes bare pointers, so OpenSSL would read 32 and 12 bytes whatever the arrays
    // hold.
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes) {
        throw RangeError("A backup key is 32 bytes and its nonce 12 bytes long");
    }
    if (!payload.is_object()) {
        throw TypeError("The backup payload must be a JSON object");
    }
    requireEncodable(payload);
    const std::string compact = toCompactJson(payload);
    const QByteArray plaintext(compact.data(), static_cast<qsizetype>(compact.size()));
    const Sealed sealed = encryptGcm(key, nonce, plaintext);

    Json envelope = Json::object();
    envelope["version"] = kEnvelopeVersion;
    envelope["format"] = kFormat;
    envelope["created_at"] = encodeUtf8String(formatLocalIsoTime(createdAt));
    envelope["key"] = encodeBase64(key);
    envelope["nonce"] = encodeBase64(nonce);
    envelope["ciphertext"] = encodeBase64(sealed.ciphertext);
    envelope["mac"] = encodeBase64(sealed.tag);
    return envelope;
}

Json BackupCodec::openEnvelope(const Json& envelope) {
    if (!isEncryptedBackup(envelope)) {
        throw FormatError("Unsupported encrypted backup format");
    }
    const Json* keyField = findKey(envelope, "key");
    if (keyField != nullptr && !keyField->is_null() && !keyField->is_string()) {
        throw TypeError(std::string("The backup's \"key\" must be a text, not ") +
                        jsonKindName(*keyField));
    }
    // Missing, null and empty count alike as no key and give FormatError; the order of the tests
    // keeps get_ref from meeting anything but a text.
    if (keyField == nullptr || keyField->is_null() ||
        keyField->get_ref<const std::string&>().empty()) {
        throw FormatError("Missing backup encryption key");
    }
    const QByteArray key = decodeField(keyField->get_ref<const std::string&>(), "key");

    // All three texts are required before one of them is decoded, so a missing "mac" is reported
    // ahead of bad Base64 in "nonce". The references lead into the envelope.
    const std::string& nonceText = requireText(envelope, "nonce");
    const std::string& ciphertextText = requireText(envelope, "ciphertext");
    const std::string& tagText = requireText(envelope, "mac");
    const QByteArray nonce = decodeField(nonceText, "nonce");
    const QByteArray ciphertext = decodeField(ciphertextText, "ciphertext");
    const QByteArray tag = decodeField(tagText, "mac");

    // Counted after decoding: 32 bytes are 44 padded Base64 characters, 12 are 16 and 16 are 24.
    // The ciphertext has no fixed length, as it is as long as the plaintext was.
    requireLength(key, kKeyBytes, "encryption key");
    requireLength(nonce, kNonceBytes, "nonce");
    requireLength(tag, kTagBytes, "authentication tag");

    const QByteArray plaintext = decryptGcm(key, nonce, ciphertext, tag);
    // A matching tag shows that the ciphertext fits its key and nonce, not that the content is
    // JSON, so text and structure are still checked.
    if (!isValidUtf8(plaintext)) {
        throw FormatError("The decrypted backup is not valid UTF-8");
    }
    Json payload = parseUntrustedJson(
        std::string_view(plaintext.constData(), static_cast<std::size_t>(plaintext.size())));
    if (!payload.is_object()) {
        throw FormatError("Decrypted backup is not a JSON object");
    }
    return payload;
}

Json BackupCodec::readImport(std::string_view utf8Text) {
    Json map = parseUntrustedJson(utf8Text);
    if (!map.is_object()) {
        throw FormatError("Некорректный формат");
    }
    // The sealed form is tested first: with a version of 2.0, isPlainBackup() would throw instead
    // of answering false.
    if (isEncryptedBackup(map)) {
        return openEnvelope(map);
    }
    if (isPlainBackup(map)) {
        return map;
    }
    // A known version can be shown here too: 1 with none of the three data sections, or 2 with
    // another "format".
    const Json* version = findKey(map, "version");
    const QString shown =
        version == nullptr || version->is_null() ? QStringLiteral("unknown") : textForm(*version);
    throw FormatError(QStringLiteral("Неподдерживаемая версия: ") + shown);
}

}  // namespace orvane
