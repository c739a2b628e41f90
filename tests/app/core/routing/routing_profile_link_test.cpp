/*
 * Checks how routing links are recognised, found in a longer text and turned into a routing
 * preset. A link consists of one of two prefixes, an action and, for the adding actions, a Base64
 * payload holding a JSON object; the tests build such links from JSON and compare what parse
 * returns. A link that cannot be read yields no value at all, while "off" yields a payload without
 * a preset. Recognising or finding a link looks at its beginning only, so parse may still reject
 * it afterwards.
 */
#include "app/core/routing/routing_profile_link.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/percent_encoding.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

QString base64Of(const QByteArray& bytes, Base64Alphabet alphabet = Base64Alphabet::standard) {
    return QString::fromStdString(encodeBase64(bytes, alphabet));
}

// Uses the standard alphabet with padding, so "+", "/" and "=" can stand unescaped in the link.
QString addLink(const QByteArray& json) {
    return QStringLiteral("orvane://routing/add/") + base64Of(json);
}

// A link that does not parse is recorded as a failure here, and the test goes on with an empty
// result; callers that need the preset check it themselves. A payload that parses but has no
// preset also gives an empty result, without a failure.
std::optional<RoutingPreset> presetOf(const QString& link) {
    const std::optional<RoutingImportPayload> payload = RoutingProfileLink::parse(link);
    if (!payload) {
        ADD_FAILURE() << "not parsed: " << link.toStdString();
        return std::nullopt;
    }
    return payload->preset;
}

TEST(RoutingProfileLinkTest, OffIgnoresCaseAndWhateverFollowsTheAction) {
    // Prefix and action are matched in any case and with blanks around them. What follows "off" is
    // not decoded: "%%%" is no valid payload and still does no harm.
    for (const char16_t* link :
         {u"orvane://routing/off", u"HAPP://ROUTING/OFF", u"  OrVaNe://Routing/ oFf /add/garbage ",
          u"happ://routing/off/eyJOYW1lIjoieCJ9", u"happ://routing/off/%%%"}) {
        SCOPED_TRACE(QString::fromUtf16(link).toStdString());
        const std::optional<RoutingImportPayload> payload =
            RoutingProfileLink::parse(QString::fromUtf16(link));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->action, RoutingImportAction::off);
        EXPECT_FALSE(payload->preset.has_value());
    }
}

TEST(RoutingProfileLinkTest, AddBuildsTheImportedPreset) {
    // The input is deliberately untidy: a padded name, a padded list element, an empty one and an
    // unknown member. The expected preset shows the padding trimmed and the last two dropped.
    const QString link =
        addLink(R"({"Name":"  My Rules!  ","ProxySites":["geosite:youtube"," x.com ",""],)"
                R"("DirectSites":["ru"],"BlockSites":["ads.example"],"DirectIp":["10.0.0.0/8"],)"
                R"("ProxyIp":["8.8.8.8"],"BlockIp":["1.2.3.4"],"Other":1})");
    const std::optional<RoutingImportPayload> payload = RoutingProfileLink::parse(link);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->action, RoutingImportAction::add);
    ASSERT_TRUE(payload->preset.has_value());

    RoutingPreset::Fields expected;
    // The id comes from the trimmed name: "My Rules!" is lower-cased, the space becomes an
    // underscore and the trailing "!" disappears.
    expected.id = QStringLiteral("imported:my_rules");
    expected.name = QStringLiteral("My Rules!");
    expected.author = QStringLiteral("imported");
    // The JSON says nothing about this flag or the next one, so both values are what an import
    // sets by default.
    expected.globalProxy = true;
    expected.bypassLan = true;
    expected.proxyDomains = {QStringLiteral("geosite:youtube"), QStringLiteral("x.com")};
    expected.directDomains = {QStringLiteral("ru")};
    expected.blockDomains = {QStringLiteral("ads.example")};
    expected.directIps = {QStringLiteral("10.0.0.0/8")};
    expected.proxyIps = {QStringLiteral("8.8.8.8")};
    expected.blockIps = {QStringLiteral("1.2.3.4")};
    // Comparing the complete set of fields also catches a value that landed in the wrong list.
    EXPECT_EQ(payload->preset->fields(), expected);
}

TEST(RoutingProfileLinkTest, EveryPayloadEncodingGivesTheSamePreset) {
    // "?>" and "~" make the Base64 text hold "/" and "+", so both alphabets are really exercised.
    const QByteArray json = R"({"Name":"Q?>","ProxySites":["a~~.com"],"DirectIp":["10.0.0.0/8"]})";
    const QString standard = base64Of(json);
    // These two checks guard the test data: without a special character and padding in the text,
    // the variants below would hardly differ from each other.
    ASSERT_TRUE(standard.contains(u'+') || standard.contains(u'/'));
    ASSERT_TRUE(standard.endsWith(u'='));
    QString urlSafeUnpadded = base64Of(json, Base64Alphabet::urlSafe);
    // Base64 padding may be one or two characters long, hence the loop.
    while (urlSafeUnpadded.endsWith(u'=')) {
        urlSafeUnpadded.chop(1);
    }
    QString wrapped;
    // Ten is not a multiple of four, so the breaks also fall inside Base64 groups, and the decoder
    // has to remove the blanks before it groups the characters.
    for (qsizetype i = 0; i < standard.size(); i += 10) {
        wrapped += standard.mid(i, 10) + QStringLiteral("\r\n \t");
    }
    // In order: standard, URL-safe without padding, wrapped over lines, percent-encoded, and one
    // with a byte order mark, mixed case and blanks around the action.
    const std::vector<QString> links{
        QStringLiteral("orvane://routing/add/") + standard,
        QStringLiteral("orvane://routing/add/") + urlSafeUnpadded,
        QStringLiteral("orvane://routing/add/") + wrapped,
        QStringLiteral("orvane://routing/add/") + percentEncodeComponent(standard),
        QStringLiteral("\uFEFF Orvane://Routing/ ADD /") + standard + QStringLiteral("\n"),
    };
    const std::optional<RoutingPreset> reference = presetOf(links.front());
    ASSERT_TRUE(reference.has_value());
    // The reference is checked against fixed values first; otherwise the variants could all be
    // decoded wrongly in the same way and still agree.
    EXPECT_EQ(reference->id(), QStringLiteral("imported:q"));
    EXPECT_EQ(reference->proxyDomains(), QStringList{QStringLiteral("a~~.com")});
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(presetOf(link), reference);
    }

    // The other prefix and the second adding action: only the reported action may differ, the
    // preset stays the same.
    const std::optional<RoutingImportPayload> onadd =
        RoutingProfileLink::parse(QStringLiteral("happ://routing/onadd/") + urlSafeUnpadded);
    ASSERT_TRUE(onadd.has_value());
    EXPECT_EQ(onadd->action, RoutingImportAction::onadd);
    EXPECT_EQ(onadd->preset, reference);
}

TEST(RoutingProfileLinkTest, GlobalProxyReadsBooleansAndTextsOnly) {
    // A missing member means true, but once the member is there, only true or the text "true",
    // trimmed and in any case, counts. So null gives false, unlike leaving the member out, and the
    // number 1 gives false as well.
    const struct {
        const char* member;
        bool expected;
    } cases[] = {
        {"", true},
        {R"("GlobalProxy":true)", true},
        {R"("GlobalProxy":" TRUE ")", true},
        {R"("GlobalProxy":false)", false},
        {R"("GlobalProxy":"false")", false},
        {R"("GlobalProxy":"yes")", false},
        {R"("GlobalProxy":0)", false},
        {R"("GlobalProxy":1)", false},
        {R"("GlobalProxy":null)", false},
        {R"("GlobalProxy":[true])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // The empty member produces "{}", which is the case of the missing flag.
        const QByteArray json = QByteArray("{") + c.member + "}";
        const std::optional<RoutingPreset> preset = presetOf(addLink(json));
        ASSERT_TRUE(preset.has_value());
        EXPECT_EQ(preset->globalProxy(), c.expected);
    }
}

TEST(RoutingProfileLinkTest, NamesAndListElementsAreReadAsText) {
    // Scalars are taken as they are written: 42.0 stays "42.0" instead of becoming "42", and its
    // dot turns into an underscore in the id. In a list, null and true become the texts "null" and
    // "true", while blank elements are dropped.
    const std::optional<RoutingPreset> numbers = presetOf(addLink(
        R"({"Name":42.0,"DirectSites":[" a.com ",443,"",null,true,"  "],"ProxySites":"x.com",)"
        R"("BlockIp":{"a":1}})"));
    ASSERT_TRUE(numbers.has_value());
    EXPECT_EQ(numbers->name(), QStringLiteral("42.0"));
    EXPECT_EQ(numbers->id(), QStringLiteral("imported:42_0"));
    EXPECT_EQ(numbers->directDomains(),
              (QStringList{QStringLiteral("a.com"), QStringLiteral("443"), QStringLiteral("null"),
                           QStringLiteral("true")}));
    // A single text is not treated as a list of one, and an object is no list either; both leave
    // the list empty without rejecting the link.
    EXPECT_TRUE(numbers->proxyDomains().isEmpty());
    EXPECT_TRUE(numbers->blockIps().isEmpty());

    // A missing, blank or null name falls back to the default name, and the id is then built from
    // that default. Here null means no name, although inside a list it is read as text.
    for (const char* json : {"{}", R"({"Name":"   "})", R"({"Name":null})"}) {
        SCOPED_TRACE(json);
        const std::optional<RoutingPreset> preset = presetOf(addLink(json));
        ASSERT_TRUE(preset.has_value());
        EXPECT_EQ(preset->name(), QStringLiteral("Imported routing"));
        EXPECT_EQ(preset->id(), QStringLiteral("imported:imported_routing"));
    }
}

TEST(RoutingProfileLinkTest, SlugKeepsOnlyLatinLettersAndDigits) {
    // A run of other characters becomes one underscore, and none remains at the ends: "__a--b__"
    // gives "a_b". The Kelvin sign U+212A turns into a plain "k" when lower-cased, so lower-casing
    // has to come before the filter. If nothing is left, the slug is "profile".
    const struct {
        const char16_t* name;
        const char16_t* slug;
    } cases[] = {
        {u"Hello, World", u"hello_world"},
        {u"__a--b__", u"a_b"},
        {u"ABC123", u"abc123"},
        {u"Мой профиль", u"profile"},
        {u"Обход RU 2", u"ru_2"},
        {u"\u212Aelvin", u"kelvin"},
        {u"", u"profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(RoutingProfileLink::slugOf(QString::fromUtf16(c.name)),
                  QString::fromUtf16(c.slug));
    }
    // Two names without Latin letters or digits share one id, so the second import replaces the
    // first.
    EXPECT_EQ(presetOf(addLink(R"({"Name":"Мой"})"))->id(), QStringLiteral("imported:profile"));
    EXPECT_EQ(presetOf(addLink(R"({"Name":"Свой"})"))->id(), QStringLiteral("imported:profile"));
}

TEST(RoutingProfileLinkTest, UnreadableLinksGiveNothing) {
    // The byte FF cannot occur in UTF-8, so the Base64 is sound and the failure has to come from
    // decoding the text inside.
    const QString invalidUtf8 = base64Of(QByteArray("{\"Name\":\"\xFF\"}"));
    // The cases fail at different stages: an unknown action, where "adds" must not pass as "add";
    // a missing or blank payload; bad Base64; JSON that is broken or whose root is not an object;
    // and a prefix that is wrong or not at the start. The last link begins with a full-width
    // letter, which matching without regard to case must not equate with "o".
    const std::vector<QString> links{
        QString(),
        QStringLiteral("orvane://routing/"),
        QStringLiteral("orvane://routing/delete/") + base64Of("{}"),
        QStringLiteral("orvane://routing/adds/") + base64Of("{}"),
        QStringLiteral("orvane://routing/add"),
        QStringLiteral("orvane://routing/add/"),
        QStringLiteral("orvane://routing/add/ \n "),
        QStringLiteral("orvane://routing/add/!!!!"),
        QStringLiteral("orvane://routing/add/") + base64Of("[1,2]"),
        QStringLiteral("orvane://routing/add/") + base64Of("\"text\""),
        QStringLiteral("orvane://routing/add/") + base64Of("null"),
        QStringLiteral("orvane://routing/add/") + base64Of("{\"Name\":"),
        QStringLiteral("orvane://routing/add/") + invalidUtf8,
        QStringLiteral("orvane://routing/add/") + base64Of(QByteArray(600, '[')),
        QStringLiteral("orvane:/routing/off"),
        QStringLiteral("https://routing/off"),
        QStringLiteral("x orvane://routing/off"),
        QStringLiteral("\uFF4Frvane://routing/off"),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_FALSE(RoutingProfileLink::parse(link).has_value());
    }
}

TEST(RoutingProfileLinkTest, RecognisesBothPrefixesInAnyCase) {
    EXPECT_TRUE(RoutingProfileLink::isRoutingLink(u"orvane://routing/off"));
    EXPECT_TRUE(RoutingProfileLink::isRoutingLink(u" \u00A0HAPP://Routing/anything"));
    EXPECT_TRUE(RoutingProfileLink::isRoutingLink(u"orvane://routing/"));
    EXPECT_FALSE(RoutingProfileLink::isRoutingLink(u"orvane://routing"));
    EXPECT_FALSE(RoutingProfileLink::isRoutingLink(u"orvane://add?url=x"));
    // A routing link inside the fragment of another link does not count, because the prefix has to
    // come first.
    EXPECT_FALSE(RoutingProfileLink::isRoutingLink(u"vless://u@h:1#orvane://routing/off"));
}

TEST(RoutingProfileLinkTest, FirstInBodyFindsTheFirstLinkPiece) {
    const struct {
        const char16_t* body;
        std::optional<QString> expected;
    } cases[] = {
        {u"vless://a@h:1#x\n# comment\nHAPP://Routing/Add/eyJ9\nOrvane://routing/off\n",
         QStringLiteral("HAPP://Routing/Add/eyJ9")},
        {u"vmess://abc    see orvane://routing/off\ttrailing",
         QStringLiteral("orvane://routing/off")},
        {u"\uFEFForvane://routing/onadd/e30=\r\n", QStringLiteral("orvane://routing/onadd/e30=")},
        {u"vless://a@h:1#orvane://routing/off\nplain text", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.body).toStdString());
        EXPECT_EQ(RoutingProfileLink::firstInBody(QString::fromUtf16(c.body)), c.expected);
    }
}

}  // namespace
}  // namespace orvane
