#pragma once

// The backup file: the payload that the backup screen assembles from the stores, sealed into a
// versioned envelope with AES-256-GCM, and the reader that accepts that envelope (version 2) as
// well as the older unsealed form (version 1).
//
// What the seal is worth: the envelope carries its own key in "key", right beside the ciphertext.
// It therefore keeps nothing secret from anyone who holds the file, and anyone who holds it can
// change the payload and seal it again. The tag only reveals damage to a file (a truncated copy, a
// changed character). Files of other installations are read and written in exactly this form, so
// the key stays in the envelope; a backup must be kept as safe as the data it holds.

#include "app/core/async/scheduler.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <string_view>

namespace orvane {

// The tag of a sealed backup does not match its ciphertext; nothing of the payload is given.
class BackupAuthenticationError : public AppError {
  public:
    using AppError::AppError;
};

class BackupCodec {
  public:
    static constexpr int kEnvelopeVersion = 2;
    static constexpr int kPlainVersion = 1;
    static constexpr std::string_view kFormat = "orvane-aes-gcm-v1";
    static constexpr int kKeyBytes = 32;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;

    // The codec's work is short and in memory: the tasks below complete without suspending and
    // give the callers' coroutines their results and failures.

    // The envelope for a payload object, with a fresh key and nonce and the current local time.
    // Throws TypeError when the payload is not an object or holds a value JSON cannot encode.
    static QCoro::Task<Json> encryptPayload(Json payload) {
        co_return sealPayload(
            payload, std::chrono::time_point_cast<std::chrono::microseconds>(Clock::now()));
    }
    // The payload of an imported backup text, sealed or plain; see readImport for the failures.
    static QCoro::Task<Json> parseImport(QString text) {
        co_return readImport(encodeUtf8String(text));
    }
    // The payload of a sealed backup; see openEnvelope for the failures.
    static QCoro::Task<Json> decryptPayload(Json envelope) { co_return openEnvelope(envelope); }

    // "version" equal to 2 (2.0 counts) and "format" equal to kFormat.
    static bool isEncryptedBackup(const Json& map);
    // "version" is the integer 1 and one of "servers", "subscriptions", "settings" is present.
    // Throws TypeError when "version" is present, not null and not an integer.
    static bool isPlainBackup(const Json& map);

    // The work of the asynchronous calls above, for callers outside a coroutine. Sealing also
    // throws StateError when the random generator or the cipher is unavailable.
    static Json sealPayload(const Json& payload, TimePoint createdAt);
    // The same with a given key and nonce, for known-answer checks against other writers.
    // Throws RangeError unless they are kKeyBytes and kNonceBytes long.
    static Json sealPayloadWithKey(const Json& payload, TimePoint createdAt, const QByteArray& key,
                                   const QByteArray& nonce);
    // Throws FormatError (not JSON, not an object, unsupported version, and everything
    // openEnvelope throws), TypeError and BackupAuthenticationError.
    static Json readImport(std::string_view utf8Text);
    // Throws FormatError (not sealed, missing key, bad Base64, wrong key, nonce or tag length,
    // plaintext that is not UTF-8 or not a JSON object), TypeError (a field that is not a text)
    // and BackupAuthenticationError.
    static Json openEnvelope(const Json& envelope);
};

// Local time as "created_at" holds it: "2025-03-01T14:05:09.123", followed by three more digits
// of microseconds when they are not zero ("2025-03-01T14:05:09.123456").
QString formatLocalIsoTime(TimePoint time);

}  // namespace orvane
