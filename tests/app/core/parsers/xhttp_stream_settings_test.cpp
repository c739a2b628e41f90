/*
 * Pins how XHTTP transport settings are built from three sources: share-link query parameters, a
 * sing-box transport object and an existing stream settings object. Results are mostly compared as
 * compact JSON text, so the order of keys is checked along with their values. For all three
 * sources a missing or empty path becomes "/". Unreadable extra JSON is dropped quietly, while a
 * field of the wrong type makes the structured converters throw.
 */
#include "app/core/parsers/xhttp_stream_settings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Each literal is read up to its terminating zero, so a value passed here cannot hold an embedded
// U+0000.
QueryParameters params(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    QueryParameters result;
    for (const auto& [key, value] : pairs) {
        result.insert(QString::fromUtf16(key), QString::fromUtf16(value));
    }
    return result;
}

TEST(XhttpStreamSettings, BuildFromUriParams) {
    struct Case {
        const char* label;
        QueryParameters query;
        const char* expected;
    };
    // The output order is path, host, mode, extra; the third row passes them in reverse to prove
    // that the query's order does not matter. A key that is present but empty still counts as
    // found: with mode="" the search stops, xhttpMode=stream is not consulted, and no mode is
    // written.
    const Case cases[] = {
        {"no path", params({{u"type", u"xhttp"}}), R"({"path":"/"})"},
        {"empty path and host", params({{u"path", u""}, {u"host", u""}}), R"({"path":"/"})"},
        {"every key, in fixed order",
         params({{u"extra", u"{\"xmux\":{\"maxConcurrency\":\"16-32\"}}"},
                 {u"mode", u"Packet"},
                 {u"host", u"cdn.example"},
                 {u"path", u"/x?ed=2048"}}),
         R"({"path":"/x?ed=2048","host":"cdn.example","mode":"packet-up",)"
         R"("extra":{"xmux":{"maxConcurrency":"16-32"}}})"},
        {"xhttpMode when mode is absent", params({{u"xhttpMode", u"stream"}}),
         R"({"path":"/","mode":"stream-up"})"},
        {"an empty mode ends the search", params({{u"mode", u""}, {u"xhttpMode", u"stream"}}),
         R"({"path":"/"})"},
        {"unknown mode kept in its case", params({{u"xhttpmode", u"Stream-One"}}),
         R"({"path":"/","mode":"Stream-One"})"},
        {"percent-encoded extra", params({{u"xhttpExtra", u"%7B%22a%22%3A1%7D"}}),
         R"({"path":"/","extra":{"a":1}})"},
        {"extra that is no JSON in either form", params({{u"extra", u"%7Bbad"}}),
         R"({"path":"/"})"},
        {"first present extra decides even when unreadable",
         params({{u"extra", u"nope"}, {u"xhttpextra", u"{}"}}), R"({"path":"/"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(toCompactJson(XhttpStreamSettings::buildFromUriParams(c.query)), c.expected);
    }
}

TEST(XhttpStreamSettings, ParseExtraJsonAndModes) {
    // Surrounding blanks are tolerated, and the result may be any JSON value other than null, not
    // just an object.
    EXPECT_EQ(XhttpStreamSettings::parseExtraJson(u"  [1] "), Json::parse("[1]"));
    EXPECT_EQ(XhttpStreamSettings::parseExtraJson(u"7"), Json(7));
    // The text is not JSON as given; percent-decoding turns it into a quoted t, which then parses
    // as a string.
    EXPECT_EQ(XhttpStreamSettings::parseExtraJson(u"%22t%22"), Json("t"));
    // Blank text, JSON null in plain or encoded form (%6E is "n"), a malformed escape, an escape
    // yielding a byte that is not UTF-8, and cut-off JSON all count as no value.
    for (const char16_t* none : {u"", u" \uFEFF", u"null", u"%6Eull", u"%zz", u"%FF", u"{"}) {
        SCOPED_TRACE(QString::fromUtf16(none).toStdString());
        EXPECT_EQ(XhttpStreamSettings::parseExtraJson(QString::fromUtf16(none)), std::nullopt);
    }
    // Decodes to 100000 opening brackets. They are never closed, so the text is invalid anyway;
    // the point is that parsing returns instead of exhausting the stack.
    const QString deep = QStringLiteral("%5B").repeated(100000);
    EXPECT_EQ(XhttpStreamSettings::parseExtraJson(deep), std::nullopt);

    // The short names match in any case, but a mode that is not one of them keeps its spelling:
    // "Packet-Up" is not lowered to "packet-up".
    const std::pair<const char16_t*, const char16_t*> modes[] = {
        {u"PACKET", u"packet-up"}, {u"Connect", u"stream-up"},   {u"stream", u"stream-up"},
        {u"auto", u"auto"},        {u"Packet-Up", u"Packet-Up"}, {u"", u""},
    };
    for (const auto& [given, result] : modes) {
        EXPECT_EQ(XhttpStreamSettings::normalizeMode(QString::fromUtf16(given)),
                  QString::fromUtf16(result));
    }
}

TEST(XhttpStreamSettings, FromSingboxTransport) {
    // Header values become text, so 5 turns into "5" and null into "", whereas a null option such
    // as noSSEHeader stays null. The options follow a fixed order: seqKey comes first in the input
    // and last in the output.
    EXPECT_EQ(toCompactJson(XhttpStreamSettings::fromSingboxTransport(Json::parse(
                  R"({"type":"xhttp","seqKey":"k","mode":"connect","path":"","host":"h",)"
                  R"("headers":{"X-N":5,"X-Null":null,"X-T":"t"},"noSSEHeader":null,)"
                  R"("uplinkHTTPMethod":"PUT","noGRPCHeader":true})"))),
              R"({"path":"/","host":"h","mode":"stream-up","headers":{"X-N":"5","X-Null":"",)"
              R"("X-T":"t"},"noGRPCHeader":true,"noSSEHeader":null,"uplinkHTTPMethod":"PUT",)"
              R"("seqKey":"k"})");
    // An empty headers object and a null host leave no key behind.
    EXPECT_EQ(toCompactJson(XhttpStreamSettings::fromSingboxTransport(
                  Json::parse(R"({"type":"splithttp","headers":{},"host":null})"))),
              R"({"path":"/"})");
    for (const char* bad : {R"({"path":1})", R"({"host":[]})", R"({"mode":true})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(XhttpStreamSettings::fromSingboxTransport(Json::parse(bad)), std::exception);
    }
}

TEST(XhttpStreamSettings, NormalizeStreamSettings) {
    struct Case {
        const char* label;
        const char* given;
        const char* expected;
    };
    // The network name is matched in any case, but only the old name is rewritten: "SplitHTTP"
    // becomes "xhttp" while "XHTTP" stays as it is. A numeric path is let through for "ws" because
    // settings are looked at only for this transport.
    const Case cases[] = {
        {"old names renamed",
         R"({"network":"SplitHTTP","security":"tls","splithttpSettings":{"path":"/s","host":"h"}})",
         R"({"network":"xhttp","security":"tls","xhttpSettings":{"path":"/s","host":"h"}})"},
        {"no settings", R"({"network":"xhttp"})",
         R"({"network":"xhttp","xhttpSettings":{"path":"/"}})"},
        {"xhttp settings win over old ones and gain a path",
         R"({"xhttpSettings":{"mode":"auto","path":""},"network":"XHTTP","splithttpSettings":{"path":"/o"}})",
         R"({"xhttpSettings":{"mode":"auto","path":"/"},"network":"XHTTP"})"},
        {"settings that are no object are replaced",
         R"({"network":"xhttp","xhttpSettings":"x","splithttpSettings":{}})",
         R"({"network":"xhttp","xhttpSettings":{"path":"/"}})"},
        {"other networks unchanged", R"({"network":"ws","splithttpSettings":{"path":1}})",
         R"({"network":"ws","splithttpSettings":{"path":1}})"},
        {"no network", R"({"security":"tls"})", R"({"security":"tls"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Json given = Json::parse(c.given);
        // Kept to show that normalizing returns a new value and leaves its argument alone.
        const Json before = given;
        EXPECT_EQ(toCompactJson(XhttpStreamSettings::normalizeStreamSettings(given)), c.expected);
        EXPECT_EQ(given, before);
    }
    // The path is type-checked under the old settings name as well as the new one, and a root that
    // is not an object is refused.
    for (const char* bad : {R"({"network":5})", R"({"network":"xhttp","xhttpSettings":{"path":2}})",
                            R"({"network":"splithttp","splithttpSettings":{"path":[]}})", "7"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(XhttpStreamSettings::normalizeStreamSettings(Json::parse(bad)),
                     std::exception);
    }
}

}  // namespace
}  // namespace orvane
