#include <gtest/gtest.h>

#include <QString>
#include <array>
#include <string_view>
#include <vector>

#include "app/core/log/log_service.h"

namespace orvane {
namespace {

struct MaskCase {
    const char16_t* input;
    const char16_t* expected;
};

void expectMasked(const std::vector<MaskCase>& cases) {
    for (const MaskCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(scrubSecrets(input), QString::fromUtf16(c.expected));
    }
}

constexpr std::array<const char*, 10> kSchemes{
    "vless", "vmess", "trojan", "ss", "ssr", "hysteria", "hysteria2", "hy2", "tuic", "happ",
};

TEST(ScrubSecretsTest, EveryLinkSchemeInAnyLetterCaseIsRedactedUpToTheSpace) {
    for (const char* scheme : kSchemes) {
        const QString lower = QString::fromLatin1(scheme);
        QString mixed = lower;
        for (qsizetype i = 0; i < mixed.size(); i += 2) {
            mixed[i] = mixed[i].toUpper();
        }
        for (const QString& spelled : {lower, lower.toUpper(), mixed}) {
            SCOPED_TRACE(spelled.toStdString());
            EXPECT_EQ(scrubSecrets("server " + spelled + "://user@host:443?sni=x#Name and more"),
                      "server <redacted-link> and more");
        }
    }
}

TEST(ScrubSecretsTest, ShareLinks) {
    expectMasked({
        {u"VMESS://eyJ2IjoiMiJ9 then words", u"<redacted-link> then words"},
        {u"{\"link\":\"vless://abc@h:1\",\"n\":1}", u"{\"link\":\"<redacted-link>\",\"n\":1}"},
        {u"a vless://x b vmess://y", u"a <redacted-link> b <redacted-link>"},
        {u"vless://a\"trojan://b", u"<redacted-link>\"<redacted-link>"},
        // No white space in between: the first link swallows the second.
        {u"vless://a,ss://b", u"<redacted-link>"},
        {u"(vless://a) x", u"(<redacted-link> x"},
        {u"-ss://a", u"-<redacted-link>"},
        {u"hysteria3://x", u"hysteria3://x"},
        {u"http://example.com/ss", u"http://example.com/ss"},
        // A link needs something after "://".
        {u"ss://", u"ss://"},
        {u"ss:// x", u"ss:// x"},
        {u"ss://\"", u"ss://\""},
        {u"ss:/x", u"ss:/x"},
        // Surrogate halves are ordinary characters inside a link and non-word before one.
        {u"vless://a\U0001F600b c", u"<redacted-link> c"},
        {u"\xD83Dvless://x", u"\xD83D<redacted-link>"},
    });
}

TEST(ScrubSecretsTest, SchemeMustStartAtAWordBoundary) {
    expectMasked({
        {u"class://x", u"class://x"},
        {u"xvless://abc", u"xvless://abc"},
        {u"_ss://abc", u"_ss://abc"},
        {u"1ss://abc", u"1ss://abc"},
        {u"myhappy://abc", u"myhappy://abc"},
        {u"x.ss://abc", u"x.<redacted-link>"},
        {u"\u00E9ss://abc", u"\u00E9<redacted-link>"},
    });
}

TEST(ScrubSecretsTest, OnlyEcmaScriptWhiteSpaceEndsALink) {
    const std::u16string_view enders =
        u"\t\n\v\f\r \u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF\"";
    for (const char16_t c : enders) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(scrubSecrets(QStringLiteral("ss://a%1b").arg(QChar(c))),
                  QStringLiteral("<redacted-link>%1b").arg(QChar(c)));
    }
    const std::u16string_view inside = u"\u0085\u180E\u200B\u2060'";
    for (const char16_t c : inside) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(scrubSecrets(QStringLiteral("ss://a%1b").arg(QChar(c))),
                  QStringLiteral("<redacted-link>"));
    }
}

TEST(ScrubSecretsTest, OnlyAsciiLettersFoldCase) {
    expectMasked({
        // U+017F (long s) upper-cases to "S" but does not match "s" outside Unicode mode; it is
        // a non-word character, so a real scheme right after it still counts.
        {u"\u017Fs://abc", u"\u017Fs://abc"},
        {u"vle\u017Fs://abc", u"vle\u017Fs://abc"},
        {u"\u017Fss://abc", u"\u017F<redacted-link>"},
        {u"{\"privateKey\":\"k\",\"private\u212Aey\":\"k\"}",
         u"{\"privateKey\":\"***\",\"private\u212Aey\":\"k\"}"},
        {u"{\"TO\u212AEN\":\"t\"}", u"{\"TO\u212AEN\":\"t\"}"},
    });
}

TEST(ScrubSecretsTest, EverySecretKeyInAnyLetterCaseHidesItsQuotedValue) {
    const std::array<const char*, 15> keys{
        "id",  "uuid", "password", "pass",   "psk",       "privateKey", "publicKey",     "shortId",
        "sid", "seed", "token",    "secret", "secretKey", "auth",       "obfs-password",
    };
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        for (const QString& spelled : {name, name.toLower(), name.toUpper()}) {
            SCOPED_TRACE(spelled.toStdString());
            EXPECT_EQ(scrubSecrets("{\"" + spelled + "\":\"s3cr3t value\",\"other\":\"keep\"}"),
                      "{\"" + spelled + "\":\"***\",\"other\":\"keep\"}");
        }
    }
}

TEST(ScrubSecretsTest, SecretJsonValues) {
    expectMasked({
        {u"\"Password\" : \"hunter2\"", u"\"Password\" : \"***\""},
        {u"\"id\"\t\n:\u00A0\u2028\"x\"", u"\"id\"\t\n:\u00A0\u2028\"***\""},
        {u"\"id\":\u0085\"x\"", u"\"id\":\u0085\"x\""},
        {u"{\"id\": 5, \"port\": 443}", u"{\"id\": 5, \"port\": 443}"},
        {u"{\"ids\":\"x\",\"myid\":\"y\",\"id \":\"z\"}",
         u"{\"ids\":\"x\",\"myid\":\"y\",\"id \":\"z\"}"},
        {u"{\"id\":\"a\\\"b\"}", u"{\"id\":\"***\"b\"}"},
        {u"{\"password\":\"vless://u@h:1\"}", u"{\"password\":\"***\"}"},
        {u"\"token\":\"line1\nline2\"", u"\"token\":\"***\""},
        {u"\"id\":\"\"", u"\"id\":\"***\""},
        {u"\"id\":\"unterminated", u"\"id\":\"unterminated"},
        {u"[{\"id\":\"a\"},{\"uuid\":\"b\",\"sid\":\"c\"}]",
         u"[{\"id\":\"***\"},{\"uuid\":\"***\",\"sid\":\"***\"}]"},
        // The value of a non-secret key is never taken for a key.
        {u"{\"name\":\"id\",\"x\":\"y\"}", u"{\"name\":\"id\",\"x\":\"y\"}"},
        {u"{\"name\":\"\",\"id\":\"v\"}", u"{\"name\":\"\",\"id\":\"***\"}"},
    });
}

TEST(ScrubSecretsTest, UrlUserinfoIsHidden) {
    expectMasked({
        {u"http://bob:hunter2@proxy:8080/x", u"http://***@proxy:8080/x"},
        {u"https://tok3n@host", u"https://***@host"},
        {u"via socks5://u:p@127.0.0.1:1080 ok", u"via socks5://***@127.0.0.1:1080 ok"},
        {u"git+ssh://git@example.org", u"git+ssh://***@example.org"},
        {u"see(http://u@h) and http://v@k", u"see(http://***@h) and http://***@k"},
        {u"http://a@b@c", u"http://***@b@c"},
        {u"xss://user@host", u"xss://***@host"},
        {u"trojan://pass@host", u"<redacted-link>"},
        {u"{\"url\":\"https://u:p@h/\"}", u"{\"url\":\"https://***@h/\"}"},
        {u"http://host/path@x", u"http://host/path@x"},
        {u"http://@host", u"http://@host"},
        {u"http://a b@h", u"http://a b@h"},
        {u"http://a\u00A0b@h", u"http://a\u00A0b@h"},
        {u"http://user", u"http://user"},
        {u"_http://u@h", u"_http://u@h"},
        {u"1http://u@h", u"1http://u@h"},
        {u"://u@h", u"://u@h"},
        {u"x_y.http://u@h", u"x_y.http://***@h"},
    });
}

TEST(ScrubSecretsTest, SecretQueryParametersOfUrlsAreHidden) {
    expectMasked({
        {u"GET https://sub.example/api?token=abc123&uuid=6f1c&x=1 done",
         u"GET https://sub.example/api?token=***&uuid=***&x=1 done"},
        {u"http://h/p?TOKEN=a&Auth=b&psk=c&secretKey=d&obfs-password=e&password=f#frag",
         u"http://h/p?TOKEN=***&Auth=***&psk=***&secretKey=***&obfs-password=***&password=***"
         u"#frag"},
        {u"{\"url\":\"https://h/s?token=t0k\",\"n\":1}",
         u"{\"url\":\"https://h/s?token=***\",\"n\":1}"},
        // Userinfo and query of one address, and an address passed along in a parameter.
        {u"https://u:p@h/?auth=x", u"https://***@h/?auth=***"},
        {u"https://h/login?next=https://i/cb?token=t&ok=1",
         u"https://h/login?next=https://i/cb?token=***&ok=1"},
        // Not hidden: "id", names that only begin or end like a secret, empty values, and
        // parameters outside an address.
        {u"https://news.example/item?id=42", u"https://news.example/item?id=42"},
        {u"https://h/?tokens=a&mytoken=b&token", u"https://h/?tokens=a&mytoken=b&token"},
        {u"https://h/?token=&x=1", u"https://h/?token=&x=1"},
        {u"/sub?token=abc", u"/sub?token=abc"},
        {u"https://h/path#token=abc", u"https://h/path#token=abc"},
        // The address ends at white space or a double quote.
        {u"https://h/ ?token=abc", u"https://h/ ?token=abc"},
        {u"https://h/?token=a b&token=c", u"https://h/?token=*** b&token=c"},
        {u"https://h/?token=a\"&token=c", u"https://h/?token=***\"&token=c"},
    });
}

TEST(ScrubSecretsTest, TextWithoutSecretsIsReturnedAsIs) {
    EXPECT_EQ(scrubSecrets(QString()), QString());
    EXPECT_EQ(scrubSecrets(QStringLiteral("")), QStringLiteral(""));
    const QString plain = QString::fromLatin1("connected in 120 ms: {\"port\":443} http://host/");
    const QString masked = scrubSecrets(plain);
    EXPECT_EQ(masked, plain);
    EXPECT_TRUE(masked.isSharedWith(plain));
}

TEST(ScrubSecretsTest, LongMessageIsKeptWhole) {
    QString big;
    for (int i = 0; i < 20000; ++i) {
        big += QStringLiteral("line %1 {\"id\":\"%1\"} vless://%1@h\n").arg(i);
    }
    const QString masked = scrubSecrets(big);
    EXPECT_EQ(masked.count(QStringLiteral("{\"id\":\"***\"} <redacted-link>\n")), 20000);
    EXPECT_TRUE(masked.startsWith(QStringLiteral("line 0 ")));
    EXPECT_TRUE(masked.endsWith(QStringLiteral("line 19999 {\"id\":\"***\"} <redacted-link>\n")));
}

}  // namespace
}  // namespace orvane
