#include "app/core/storage/backup_codec.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The fixtures were made by tests/fixtures/backup/make_envelope.py, not by this code.
std::string readFixture(const char* name) {
    return test::readFixtureBytes(QStringLiteral("backup/") + QLatin1String(name)).toStdString();
}

TimePoint someTime() {
    return TimePoint(1'740'837'909'123'456us);
}

Json samplePayload() {
    return Json::parse(
        R"({"version":2,"servers":[{"id":"s1","name":"Сервер 🚀","port":443}],)"
        R"("subscriptions":[],"settings":{"zeta":1,"alpha":-2.5,"big":9223372036854775807,)"
        R"("flag":false,"none":null}})");
}

Json sealedSample() {
    return BackupCodec::sealPayload(samplePayload(), someTime());
}

QByteArray decodedField(const Json& envelope, const char* key) {
    return decodeBase64(envelope.at(key).get<std::string>()).value_or(QByteArray("<invalid>"));
}

// Runs body and gives the type and text of what it throws ("" when it throws nothing).
struct Failure {
    std::string kind;
    std::string text;
};
Failure failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const BackupAuthenticationError& e) {
        return {"auth", e.what()};
    } catch (const FormatError& e) {
        return {"format", e.what()};
    } catch (const TypeError& e) {
        return {"type", e.what()};
    } catch (const RangeError& e) {
        return {"range", e.what()};
    } catch (const std::exception& e) {
        return {"other", e.what()};
    }
    return {};
}

TEST(BackupCodecTest, SealedPayloadOpensToTheSameValueInTheSameKeyOrder) {
    const Json payload = samplePayload();
    const Json envelope = BackupCodec::sealPayload(payload, someTime());

    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "format", "created_at", "key", "nonce",
                                              "ciphertext", "mac"}));
    EXPECT_TRUE(envelope.at("version").is_number_integer());
    EXPECT_EQ(envelope.at("version"), 2);
    EXPECT_EQ(envelope.at("format"), "orvane-aes-gcm-v1");
    EXPECT_EQ(decodedField(envelope, "key").size(), 32);
    EXPECT_EQ(decodedField(envelope, "nonce").size(), 12);
    EXPECT_EQ(decodedField(envelope, "mac").size(), 16);
    // The ciphertext is exactly as long as the compact UTF-8 plaintext.
    EXPECT_EQ(decodedField(envelope, "ciphertext").size(),
              static_cast<qsizetype>(toCompactJson(payload).size()));

    // Both the compact form and the indented form the backup screen writes read back.
    for (const std::string& text : {toCompactJson(envelope), envelope.dump(2)}) {
        const Json opened = BackupCodec::readImport(text);
        EXPECT_EQ(opened, payload);
        EXPECT_EQ(toCompactJson(opened), toCompactJson(payload));
    }
}

TEST(BackupCodecTest, TwoBackupsOfOnePayloadDifferInKeyNonceAndCiphertext) {
    const Json first = sealedSample();
    const Json second = sealedSample();
    EXPECT_NE(first.at("key"), second.at("key"));
    EXPECT_NE(first.at("nonce"), second.at("nonce"));
    EXPECT_NE(first.at("ciphertext"), second.at("ciphertext"));
}

TEST(BackupCodecTest, EnvelopeOfAnIndependentWriterOpens) {
    const std::string expected = readFixture("payload.json");
    const Json payload = BackupCodec::readImport(readFixture("envelope_v2.json"));
    // Byte for byte: the key order and the raw non-ASCII characters survive.
    EXPECT_EQ(toCompactJson(payload) + "\n", expected);
}

TEST(BackupCodecTest, SealingMatchesTheIndependentWriterForTheSameKeyAndNonce) {
    const Json reference = Json::parse(readFixture("envelope_v2.json"));
    const Json payload = Json::parse(readFixture("payload.json"));
    const Json envelope = BackupCodec::sealPayloadWithKey(
        payload, someTime(), *decodeBase64(reference.at("key").get<std::string>()),
        *decodeBase64(reference.at("nonce").get<std::string>()));
    for (const char* key : {"version", "format", "key", "nonce", "ciphertext", "mac"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(envelope.at(key), reference.at(key));
    }
}

TEST(BackupCodecTest, AVerifiedPlaintextThatIsNoObjectOrNoUtf8IsRefused) {
    EXPECT_EQ(
        failureOf([] { BackupCodec::readImport(readFixture("envelope_not_object.json")); }).text,
        "Decrypted backup is not a JSON object");
    EXPECT_EQ(
        failureOf([] { BackupCodec::readImport(readFixture("envelope_bad_utf8.json")); }).kind,
        "format");
}

// Replaces one Base64 character in the middle of a field, keeping the text valid Base64.
std::string flipOneCharacter(std::string text, std::size_t at) {
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
}

TEST(BackupCodecTest, AnyChangeToTheSealedPartsFailsAuthentication) {
    const Json original = sealedSample();
    const std::string ciphertext = original.at("ciphertext").get<std::string>();
    const std::string mac = original.at("mac").get<std::string>();
    struct Case {
        const char* name;
        const char* field;
        std::string value;
    };
    const Case cases[] = {
        {"ciphertext changed", "ciphertext", flipOneCharacter(ciphertext, ciphertext.size() / 2)},
        {"ciphertext cut short", "ciphertext", ciphertext.substr(0, ciphertext.size() - 8)},
        {"ciphertext empty", "ciphertext", ""},
        {"mac changed", "mac", flipOneCharacter(mac, 0)},
        {"other nonce", "nonce", flipOneCharacter(original.at("nonce").get<std::string>(), 0)},
        {"other key", "key", flipOneCharacter(original.at("key").get<std::string>(), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json envelope = original;
        envelope[c.field] = c.value;
        const std::string text = toCompactJson(envelope);
        const Failure failure = failureOf([&] { BackupCodec::readImport(text); });
        EXPECT_EQ(failure.kind, "auth") << failure.text;
    }
}

TEST(BackupCodecTest, ImportsAreSortedIntoPayloadsTypeErrorsAndUnsupportedVersions) {
    struct Case {
        const char* text;
        const char* kind;  // "" when accepted unchanged
        const char* message;
    };
    const Case cases[] = {
        {R"({"version":1,"settings":{"a":1}})", "", ""},
        {R"({"settings":[],"version":1,"x":2})", "", ""},
        {R"({"version":1,"servers":null})", "", ""},
        {R"({"version":1,"subscriptions":[]})", "", ""},
        {"[1,2]", "format", "Некорректный формат"},
        {R"("text")", "format", "Некорректный формат"},
        {"{\"version\":1,", "format", "The text is not valid JSON"},
        {R"({"version":1})", "format", "Неподдерживаемая версия: 1"},
        {R"({"version":1,"other":{}})", "format", "Неподдерживаемая версия: 1"},
        {R"({"version":2,"format":"other"})", "format", "Неподдерживаемая версия: 2"},
        {R"({"version":2,"settings":{}})", "format", "Неподдерживаемая версия: 2"},
        {R"({"version":3,"settings":{}})", "format", "Неподдерживаемая версия: 3"},
        {R"({"settings":{}})", "format", "Неподдерживаемая версия: unknown"},
        {R"({"version":null,"servers":[]})", "format", "Неподдерживаемая версия: unknown"},
        // A version that is present and not an integer is a type error, not an unsupported one.
        {R"({"version":"1","settings":{}})", "type", nullptr},
        {R"({"version":1.0,"settings":{}})", "type", nullptr},
        {R"({"version":true})", "type", nullptr},
        {R"({"version":"2","format":"orvane-aes-gcm-v1"})", "type", nullptr},
        // 2.0 equals 2, so this is taken for an envelope.
        {R"({"version":2.0,"format":"orvane-aes-gcm-v1"})", "format",
         "Missing backup encryption key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Json result;
        const Failure failure = failureOf([&] { result = BackupCodec::readImport(c.text); });
        EXPECT_EQ(failure.kind, c.kind) << failure.text;
        if (c.message != nullptr && *c.kind != '\0') {
            EXPECT_EQ(failure.text, c.message);
        }
        if (*c.kind == '\0') {
            EXPECT_EQ(toCompactJson(result), toCompactJson(Json::parse(c.text)));
        }
    }
}

TEST(BackupCodecTest, EnvelopeFieldsAreCheckedBeforeDecrypting) {
    const Json original = sealedSample();
    const std::string shortBytes = encodeBase64(QByteArray(8, 'x'));
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* kind;
        const char* messagePart;
    };
    const Case cases[] = {
        {"key empty", [](Json& e) { e["key"] = ""; }, "format", "Missing backup encryption key"},
        {"key null", [](Json& e) { e["key"] = nullptr; }, "format",
         "Missing backup encryption key"},
        {"key absent", [](Json& e) { e.erase("key"); }, "format", "Missing backup encryption key"},
        {"key a number", [](Json& e) { e["key"] = 5; }, "type", "\"key\""},
        {"key not Base64", [](Json& e) { e["key"] = "abc"; }, "format", "Base64"},
        {"key too short", [&](Json& e) { e["key"] = shortBytes; }, "format", "32 bytes"},
        {"nonce absent", [](Json& e) { e.erase("nonce"); }, "type", "\"nonce\""},
        {"nonce a number", [](Json& e) { e["nonce"] = 12; }, "type", "\"nonce\""},
        {"nonce too short", [&](Json& e) { e["nonce"] = shortBytes; }, "format", "12 bytes"},
        {"ciphertext a list", [](Json& e) { e["ciphertext"] = Json::array(); }, "type",
         "\"ciphertext\""},
        {"ciphertext not Base64", [](Json& e) { e["ciphertext"] = "!!!!"; }, "format", "Base64"},
        {"mac null", [](Json& e) { e["mac"] = nullptr; }, "type", "\"mac\""},
        {"mac too short", [&](Json& e) { e["mac"] = shortBytes; }, "format", "16 bytes"},
        {"mac too long", [](Json& e) { e["mac"] = encodeBase64(QByteArray(32, 'x')); }, "format",
         "16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json envelope = original;
        c.change(envelope);
        const Failure failure = failureOf([&] { BackupCodec::openEnvelope(envelope); });
        EXPECT_EQ(failure.kind, c.kind) << failure.text;
        EXPECT_NE(failure.text.find(c.messagePart), std::string::npos) << failure.text;
    }

    Json plain = Json::parse(R"({"version":1,"settings":{}})");
    EXPECT_EQ(failureOf([&] { BackupCodec::openEnvelope(plain); }).text,
              "Unsupported encrypted backup format");
}

TEST(BackupCodecTest, SealingRefusesWhatJsonCannotCarry) {
    Json withNan = samplePayload();
    withNan["settings"]["ratio"] = std::nan("");
    Json withInfinity = Json::object();
    withInfinity["deep"] = Json::array({Json::object({{"x", INFINITY}})});
    Json withBrokenText = Json::object();
    withBrokenText["name"] = std::string("a\xFF");
    Json withBrokenKey = Json::object();
    withBrokenKey[std::string("\xC3")] = 1;

    for (const Json& payload :
         {withNan, withInfinity, withBrokenText, withBrokenKey, Json::array({1}), Json("text")}) {
        SCOPED_TRACE(payload.type_name());
        EXPECT_EQ(failureOf([&] { BackupCodec::sealPayload(payload, someTime()); }).kind, "type");
    }
    EXPECT_EQ(failureOf([] {
                  BackupCodec::sealPayloadWithKey(Json::object(), someTime(), QByteArray(16, 'k'),
                                                  QByteArray(12, 'n'));
              }).kind,
              "range");
}

TEST(BackupCodecTest, CreatedAtIsLocalTimeWithMicrosecondsOnlyWhenPresent) {
    const QDateTime local(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::LocalTime);
    const std::chrono::microseconds base(local.toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(formatLocalIsoTime(TimePoint(base)), QStringLiteral("2025-03-01T14:05:09.123"));
    EXPECT_EQ(formatLocalIsoTime(TimePoint(base + 456us)),
              QStringLiteral("2025-03-01T14:05:09.123456"));
    EXPECT_EQ(formatLocalIsoTime(TimePoint(base - 123ms + 7us)),
              QStringLiteral("2025-03-01T14:05:09.000007"));

    const Json envelope = BackupCodec::sealPayload(Json::object(), TimePoint(base + 456us));
    EXPECT_EQ(envelope.at("created_at"), "2025-03-01T14:05:09.123456");
}

// The asynchronous calls carry results and failures to the awaiting coroutine. Every task is a
// named local: g++ 12 mishandles temporaries made inside a co_await expression.
QCoro::Task<std::string> roundTripAsync(Json payload, QString tamperedText) {
    std::string outcome;
    try {
        auto sealing = BackupCodec::encryptPayload(payload);
        const Json envelope = co_await std::move(sealing);
        const QString envelopeText = QString::fromStdString(toCompactJson(envelope));
        auto importing = BackupCodec::parseImport(envelopeText);
        const Json opened = co_await std::move(importing);
        auto decrypting = BackupCodec::decryptPayload(envelope);
        const Json decrypted = co_await std::move(decrypting);
        outcome = opened == payload && decrypted == payload ? "same" : "different";
        auto failing = BackupCodec::parseImport(tamperedText);
        co_await std::move(failing);
        outcome += ", no error";
    } catch (const FormatError& e) {
        outcome += std::string(", ") + e.what();
    }
    co_return outcome;
}

TEST(BackupCodecTest, AsynchronousCallsGiveResultsAndErrors) {
    const std::string outcome =
        QCoro::waitFor(roundTripAsync(samplePayload(), QStringLiteral("[]")));
    EXPECT_EQ(outcome, "same, Некорректный формат");
}

}  // namespace
}  // namespace orvane
