/*
 * Follows a downloaded subscription body through its preparation steps. decodeSubscriptionBody()
 * turns bytes into text by the content type, applyBase64Step() unwraps a body that is Base64 as a
 * whole, and splitPrelude() separates header lines from a JSON document, with readHeaderLines()
 * covering the lines themselves. The last three share a rule: input they don't recognise is passed
 * on unchanged or skipped, not reported as an error. Only a charset named in the content type
 * makes malformed bytes fail.
 */
#include "app/core/subscription/subscription_body.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <QString>

namespace orvane {
namespace {

QString b64(const QByteArray& bytes) {
    return QString::fromStdString(encodeBase64(bytes));
}

TEST(SubscriptionBodyTest, DecodesByTheNamedCharsetOrUtf8FirstWithoutOne) {
    const QByteArray utf8 = "\xD0\x9F\xD1\x80\xD0\xB8";  // "При"
    // E9 opens a three-byte UTF-8 sequence that never comes, so these bytes are not valid UTF-8
    // and show the fallback to Latin-1.
    const QByteArray latin1 = "caf\xE9";
    // Without a charset, UTF-8 is tried first and Latin-1 takes what fails. A named charset is
    // binding even where UTF-8 would fit. The windows-1251 row expects Latin-1 text, not Cyrillic.
    struct Case {
        QByteArray bytes;
        const char* contentType;
        QString expected;
    } cases[] = {
        {utf8, "text/plain; charset=utf-8", QStringLiteral("При")},
        {utf8, "text/plain;charset=\"UTF8\"", QStringLiteral("При")},
        {utf8, "text/plain", QStringLiteral("При")},
        {utf8, "", QStringLiteral("При")},
        {utf8, "application/json", QStringLiteral("При")},
        {latin1, "text/plain", QStringLiteral("café")},
        {latin1, "application/json", QStringLiteral("café")},
        {utf8, "text/plain; charset=ISO-8859-1", QString::fromLatin1(utf8)},
        {utf8, "text/plain; charset=windows-1251", QString::fromLatin1(utf8)},
        {"abc", "text/plain; charset=us-ascii", QStringLiteral("abc")},
        // A byte-order mark is text; the readers further on skip it.
        {"\xEF\xBB\xBFvless://x", "text/plain", QStringLiteral("\uFEFFvless://x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(decodeSubscriptionBody(c.bytes, QString::fromLatin1(c.contentType)), c.expected);
    }
}

TEST(SubscriptionBodyTest, MalformedBytesInAStrictCharsetFail) {
    // The same bytes decode as "café" when no charset is named; naming one switches the fallback
    // off.
    EXPECT_THROW(decodeSubscriptionBody("caf\xE9", u"text/plain; charset=utf-8"), FormatError);
    EXPECT_THROW(decodeSubscriptionBody("caf\xE9", u"text/plain; charset=US-ASCII"), FormatError);
}

TEST(SubscriptionBodyTest, Base64StepDecodesOnlyOneLineThatHoldsWhatTheReadersTake) {
    // These 31 bytes leave a remainder of 1 when divided by 3, so their Base64 ends in "==". The
    // row that removes "=" depends on that.
    const QByteArray links = "vless://a@h:1#A\nvless://b@h:2#B";
    // Where expected equals body, the step must hand the text back untouched, with its white
    // space. In the URL-safe row "//?" encodes to "Ly8_", so the row does contain a character that
    // the standard alphabet lacks.
    struct Case {
        QString body;
        QString expected;
    } cases[] = {
        {b64(links), QString::fromLatin1(links)},
        {u"  "_qs + b64(links) + u"\n"_qs, QString::fromLatin1(links)},
        {b64("[{\"protocol\":\"vless\"}]"), QStringLiteral("[{\"protocol\":\"vless\"}]")},
        {b64("port: 7890\nproxies:\n- x"), QStringLiteral("port: 7890\nproxies:\n- x")},
        // URL-safe alphabet.
        {QString::fromStdString(encodeBase64("vless://?>>", Base64Alphabet::urlSafe)),
         QStringLiteral("vless://?>>")},
        // Wrapped over two lines: left for detection to see as it is.
        {b64(links).insert(8, u'\n'), b64(links).insert(8, u'\n')},
        // Decodes, but to nothing a reader takes.
        {b64("hello world"), b64("hello world")},
        // Not valid UTF-8, not padded, not Base64 at all.
        {b64("\xFF\xFEvless://"), b64("\xFF\xFEvless://")},
        {b64(links).remove(u'='), b64(links).remove(u'=')},
        {QStringLiteral(" not base64 "), QStringLiteral(" not base64 ")},
        {QStringLiteral("vless://x"), QStringLiteral("vless://x")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(applyBase64Step(c.body), c.expected);
    }
}

TEST(SubscriptionBodyTest, HeaderLinesAroundAJsonDocumentAreCutAwayAndRead) {
    const QString title = b64("Мой VPN");
    // The text "]}" and an escaped quote stand inside a JSON string, so a search for the end of
    // the document that merely counts brackets would stop too early. Header lines appear before
    // and after the document, with both kinds of line ending.
    const QString body = u"\uFEFF \n#profile-title: base64:"_qs + title +
                         u"\r\n## subscription-userinfo: upload=1; total=3\n"
                         u"[{\"protocol\":\"vless\",\"s\":\"a]}\\\"\"}]\n"
                         u"#profile-update-interval: 12\n#Profile-Title: later\n"_qs;
    const PreludeSplit split = splitPrelude(body);
    EXPECT_EQ(split.body, QStringLiteral("[{\"protocol\":\"vless\",\"s\":\"a]}\\\"\"}]"));
    // Names come out in lower case. The second title replaces the value of the first but keeps its
    // place, so "later" stands at the front and the Base64 title is gone.
    const HeaderList expected = {
        {u"profile-title"_qs, u"later"_qs},
        {u"subscription-userinfo"_qs, u"upload=1; total=3"_qs},
        {u"profile-update-interval"_qs, u"12"_qs},
    };
    EXPECT_EQ(split.headers, expected);
}

TEST(SubscriptionBodyTest, BodiesThatAreNotADocumentWithHeaderLinesStayWhole) {
    // A header line is cut away only next to a real document. "[2001:db8::1]" and the YAML braces
    // balance but aren't JSON, while [1, 2] and [] are JSON but hold no objects; in all these
    // bodies even "#title: x" stays in the text.
    for (const QString& body : {
             // Only the document, with white space around it.
             u"  [{\"type\":\"vless\"}]  \n"_qs,
             // No document, or brackets that do not balance.
             u"#title: x\nvless://a@h:1"_qs,
             u"#title: x\n[{\"a\":1}"_qs,
             u"#title: x\n[{\"a\":1]}"_qs,
             // Balanced regions that are not a JSON object or a list of them.
             u"proxies:\n  - {name: a, server: h, port: 1}\n"_qs,
             u"vless://u@[2001:db8::1]:443?x=1#A\n"_qs,
             u"#title: x\n[1, 2]\n"_qs,
             u"#title: x\n[]\n"_qs,
         }) {
        SCOPED_TRACE(body.toStdString());
        const PreludeSplit split = splitPrelude(body);
        EXPECT_EQ(split.body, body);
        EXPECT_TRUE(split.headers.empty());
    }
}

TEST(SubscriptionBodyTest, HeaderLinesSkipWhatIsNotANameAndAValue) {
    // A line counts only with "#", a name and a value. The split is at the first colon, so "hello:
    // world" keeps its own, and a link after "#" is not taken for a name. The names "a" and "A"
    // are one, with the later value 2.
    const HeaderList headers = readHeaderLines(
        u"#https://example.com/x: y\n# :novalue\n#name:\n#plain\n"
        u"###  Announce :  hello: world  \r\nhttp://a:b\n  upload=1\n#a:1\n#A:2\n"_qs);
    const HeaderList expected = {{u"announce"_qs, u"hello: world"_qs}, {u"a"_qs, u"2"_qs}};
    EXPECT_EQ(headers, expected);
}

}  // namespace
}  // namespace orvane
