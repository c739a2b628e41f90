/*
 * Pins the text form in which outbounds and whole configs are kept as remarks: a prefix naming the
 * form, then padded Base64 of compact UTF-8 JSON. The tests fix the exact text, round-trip the
 * three forms, and check that one form's decoder refuses another's prefix. The two directions fail
 * differently: encoders throw on a value JSON cannot hold, while decoders return nothing for a
 * corrupt remark. The last test covers the builder that supplies the SOCKS outbound used in the
 * first.
 */
#include "app/core/parsers/xray_outbound_remark_codec.h"

#include "app/core/parsers/proxy_outbound_codec.h"
#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using Codec = XrayOutboundRemarkCodec;

TEST(XrayOutboundRemarkCodec, WritesTheStoredFormByteForByte) {
    // The user name is empty, so the builder leaves the password out and it cannot reach the
    // encoded text.
    const Json socks =
        ProxyOutboundCodec::socks(QStringLiteral("1.2.3.4"), 1080, {}, QStringLiteral("dropped"));
    // The whole text is compared because a round trip would still pass if key order or spacing
    // changed in the encoder.
    EXPECT_EQ(Codec::encodeXrayOutbound(socks),
              QStringLiteral("orvane:xray-ob:eyJwcm90b2NvbCI6InNvY2tzIiwic2V0dGluZ3MiOnsic2VydmVy"
                             "cyI6W3siYWRkcmVzcyI6IjEuMi4zLjQiLCJwb3J0IjoxMDgwfV19fQ=="));
    // Non-ASCII text is written as UTF-8, not escaped, and sing-box keeps its "tag".
    EXPECT_EQ(Codec::encodeSingboxOutbound(parseUntrustedJson(R"({"type":"vless","tag":"ü"})")),
              QStringLiteral("orvane:sing-ob:eyJ0eXBlIjoidmxlc3MiLCJ0YWciOiLDvCJ9"));
}

TEST(XrayOutboundRemarkCodec, RoundTripsEachFormWithoutTheKeysItDrops) {
    // The inner "tag" under users must survive, since keys are dropped at the top level only.
    const Json outbound = parseUntrustedJson(
        R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a","port":443,)"
        R"("users":[{"id":"u","tag":"kept below top"}]}]},"proxySettings":{"tag":"bridge"},)"
        R"("streamSettings":{"network":"ws","wsSettings":{"path":"/п"}},"mux":{"enabled":false}})");
    const std::optional<Json> decoded =
        Codec::decodeXrayOutbound(Codec::encodeXrayOutbound(outbound));
    ASSERT_TRUE(decoded.has_value());
    Json expected = outbound;
    expected.erase("tag");
    expected.erase("proxySettings");
    // Compared as text, so the order of the remaining keys has to survive too.
    EXPECT_EQ(toCompactJson(*decoded), toCompactJson(expected));
    // The encoder must drop keys from its own copy, not from the caller's object.
    EXPECT_TRUE(outbound.contains("tag"));
    EXPECT_TRUE(outbound.contains("proxySettings"));

    // A full config loses remarks, remark and meta. The tag of an outbound inside it stays,
    // because there it is not a top-level key.
    const Json config = parseUntrustedJson(
        R"({"remarks":"r","log":{"loglevel":"warning"},"remark":"x","meta":{"a":1},)"
        R"("outbounds":[{"protocol":"freedom","tag":"direct"}]})");
    const std::optional<Json> full =
        Codec::decodeXrayFullConfig(Codec::encodeXrayFullConfig(config));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(
        toCompactJson(*full),
        R"({"log":{"loglevel":"warning"},"outbounds":[{"protocol":"freedom","tag":"direct"}]})");

    // The sing-box form drops nothing here, so the expected value is the input itself.
    const Json singbox = parseUntrustedJson(
        R"({"type":"hysteria2","tag":"hy","server":"h","server_port":443,"up_mbps":1.5})");
    const std::optional<Json> sing =
        Codec::decodeSingboxOutbound(Codec::encodeSingboxOutbound(singbox));
    ASSERT_TRUE(sing.has_value());
    EXPECT_EQ(toCompactJson(*sing), toCompactJson(singbox));
}

TEST(XrayOutboundRemarkCodec, EachDecoderTakesOnlyItsOwnPrefix) {
    const QString outbound = Codec::encodeXrayOutbound(Json::object({{"protocol", "freedom"}}));
    const QString full = Codec::encodeXrayFullConfig(Json::object({{"outbounds", Json::array()}}));
    const QString singbox = Codec::encodeSingboxOutbound(Json::object({{"type", "direct"}}));
    EXPECT_TRUE(Codec::decodeXrayOutbound(outbound));
    EXPECT_FALSE(Codec::decodeXrayOutbound(full));
    EXPECT_FALSE(Codec::decodeXrayOutbound(singbox));
    EXPECT_TRUE(Codec::decodeXrayFullConfig(full));
    EXPECT_FALSE(Codec::decodeXrayFullConfig(outbound));
    EXPECT_TRUE(Codec::decodeSingboxOutbound(singbox));
    EXPECT_FALSE(Codec::decodeSingboxOutbound(outbound));
    // Only the first six characters change and the body stays valid, so the refusal shows that the
    // prefix is matched with regard to case.
    QString upper = outbound;
    upper.replace(0, 6, QStringLiteral("ORVANE"));
    EXPECT_FALSE(Codec::decodeXrayOutbound(upper));
}

TEST(XrayOutboundRemarkCodec, CorruptRemarksDecodeToNothing) {
    // Only the first and last rows lack the prefix. The others carry it and must fail later: at
    // strict Base64, at UTF-8, at JSON parsing, or because the value is not an object. Several are
    // near misses of "e30=", the encoding of an empty object.
    const char16_t* const remarks[] = {
        u"",
        u"orvane:xray-ob:",
        u"orvane:xray-ob:WzFd",        // [1]
        u"orvane:xray-ob:Ingi",        // "x"
        u"orvane:xray-ob:/3t9",        // a byte that is not UTF-8, then {}
        u"orvane:xray-ob:eyJhIjo=",    // {"a":
        u"orvane:xray-ob:e30",         // unpadded
        u"orvane:xray-ob:e30=\n",      // anything after the Base64
        u"orvane:xray-ob: e30=",       // anything between
        u"orvane:xray-ob:e3=0",        // padding inside
        u"orvane:xray-ob:\U0001F600",  // not ASCII
        u"vless://id@host:443",
    };
    for (const char16_t* remark : remarks) {
        SCOPED_TRACE(QString::fromUtf16(remark).toStdString());
        EXPECT_EQ(Codec::decodeXrayOutbound(QString::fromUtf16(remark)), std::nullopt);
    }
    // An absent remark gives the same answer as a corrupt one, so callers need no check of their
    // own.
    EXPECT_EQ(Codec::decodeXrayOutbound(std::nullopt), std::nullopt);
    // The body is the array [1] again: valid JSON, but a full config must be an object as well.
    EXPECT_EQ(Codec::decodeXrayFullConfig(QStringLiteral("orvane:xray-full:WzFd")), std::nullopt);

    // Nesting beyond the reader's limit is refused without exhausting the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets are balanced and the root is an object, so depth is the only ground for
    // refusal. The remark is assembled by hand to keep the encoder out of the test.
    const QString deepRemark =
        Codec::kXrayOutboundPrefix +
        QString::fromLatin1(encodeBase64(QByteArrayView("{\"a\":" + deep + "}")));
    EXPECT_EQ(Codec::decodeXrayOutbound(deepRemark), std::nullopt);
}

TEST(XrayOutboundRemarkCodec, RefusesWhatJsonCannotHold) {
    // JSON has no way to write NaN, so encoding has to fail rather than store something else.
    Json nan = Json::object({{"protocol", "x"}, {"n", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_THROW(Codec::encodeXrayOutbound(nan), FormatError);
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The text sits inside an
    // array, so the check must reach nested values.
    Json badText = Json::object({{"settings", Json::array({std::string("\xC3\x28")})}});
    EXPECT_THROW(Codec::encodeXrayFullConfig(badText), FormatError);
    // A root that is not an object is reported as TypeError, apart from the FormatError used for
    // unwritable content.
    EXPECT_THROW(Codec::encodeSingboxOutbound(Json::array()), TypeError);
    // A dropped key may hold anything: it is never written.
    Json droppedNan = Json::object({{"tag", std::numeric_limits<double>::infinity()}});
    // With its only key dropped, what gets encoded is an empty object.
    EXPECT_EQ(Codec::encodeXrayOutbound(droppedNan), QStringLiteral("orvane:xray-ob:e30="));
}

TEST(ProxyOutboundCodec, BuildsUsersOnlyForANamedUser) {
    // A named user with no password still gets a "pass" key, holding an empty string.
    EXPECT_EQ(toCompactJson(ProxyOutboundCodec::http(QStringLiteral("h"), 8080, QStringLiteral("u"),
                                                     QString())),
              R"({"protocol":"http","settings":{"servers":[{"address":"h","port":8080,)"
              R"("users":[{"user":"u","pass":""}]}]}})");
    // Without a user name the whole users list is left out, and the password with it.
    EXPECT_EQ(toCompactJson(ProxyOutboundCodec::socks(QStringLiteral("h"), 1, QString(),
                                                      QStringLiteral("p"))),
              R"({"protocol":"socks","settings":{"servers":[{"address":"h","port":1}]}})");
}

}  // namespace
}  // namespace orvane
