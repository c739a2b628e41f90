/*
 * Covers the settings a subscription URL can carry behind its "#": a title, then "?" and
 * query-like parameters. Params::parse() never fails in these tests; what it can't use is left
 * unset, and an unusable URL gives an empty object. Each field accepts several parameter names,
 * taken by the priority of the name, and blank values are passed over. The title has rules of its
 * own for Base64 and length, and it survives a parameter section that can't be decoded.
 */
#include "app/core/subscription/subscription_fragment_params.h"

#include "app/core/utils/base64.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>

namespace orvane {
namespace {

using Params = SubscriptionFragmentParams;

Params parse(const QString& url) {
    return Params::parse(url);
}

TEST(SubscriptionFragmentParamsTest, NothingToReadGivesTheEmptyValue) {
    // The first rows have no fragment, a blank one, or parameters without a usable name or value.
    // The rest do have a title, but the address before it is malformed, and then the fragment
    // isn't read at all.
    for (const char16_t* url :
         {u"", u"https://x.io/sub", u"https://x.io/sub#", u"https://x.io/sub#  ",
          u"https://x.io/sub#%20%09", u"https://x.io/sub#?", u"https://x.io/sub#?&=x&",
          u"1https://x.io/sub#Title", u"://x.io/sub#Title", u"https://[::1/sub#Title",
          u"https://x.io:80a/sub#Title", u"https://x y.io/sub#Title", u"x.io/sub#Title"}) {
        SCOPED_TRACE(QString::fromUtf16(url).toStdString());
        const Params params = parse(QString::fromUtf16(url));
        EXPECT_TRUE(params.isEmpty());
        // An object that calls itself empty must also equal a new one, so no field may hold an
        // empty string in place of no value.
        EXPECT_EQ(params, Params{});
    }
}

TEST(SubscriptionFragmentParamsTest, TitleComesFromThePartOrTheTitleParameters) {
    // Text before "?" beats any title parameter. Among parameters the name ranks, not the
    // position: "name" comes first in the query, but "profile-title" is blank and PROFILETITLE
    // wins. The same name given twice in different case keeps the later value, "C D". A broken
    // escape as in "100%" stays as typed.
    const struct {
        const char16_t* url;
        std::optional<QString> title;
    } cases[] = {
        {u"https://x.io/sub#My%20VPN", QStringLiteral("My VPN")},
        {u"  https://x.io/sub#  Мой VPN  \n", QStringLiteral("Мой VPN")},
        {u"https://x.io/sub#%D0%9C%D0%BE%D0%B9", QStringLiteral("Мой")},
        {u"https://x.io/sub#100%", QStringLiteral("100%")},
        {u"https://x.io/sub#?title=From%20Param", QStringLiteral("From Param")},
        {u"https://x.io/sub#Part?title=Param", QStringLiteral("Part")},
        {u"https://x.io/sub#  ?name=Last&profile-title=%20&PROFILETITLE=Second",
         QStringLiteral("Second")},
        {u"https://x.io/sub#?title=A+B&Title=C+D", QStringLiteral("C D")},
        {u"https://x.io/sub#?title=&name=%20", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.url).toStdString());
        EXPECT_EQ(parse(QString::fromUtf16(c.url)).title, c.title);
    }
}

TEST(SubscriptionFragmentParamsTest, Base64TitlesAreDecodedOrKeptAsTyped) {
    const QString name = QStringLiteral("Привет \U0001F30D");
    const QString encoded = QString::fromStdString(encodeBase64(name.toUtf8()));
    // In a parameter "+" is read as a space, so a plus sign in this Base64 text would break the
    // "?title=" row for a reason that has nothing to do with the decoder.
    ASSERT_FALSE(encoded.contains(u'+'));
    // C3 announces a second UTF-8 byte, but 28 can't be one. The Base64 is correct and its content
    // isn't text.
    const QString invalidUtf8 = QString::fromStdString(encodeBase64(QByteArray("\xC3\x28")));
    // Where decoding fails, the title keeps its prefix and is shown as typed. The prefix must be
    // in lower case and the padding complete: "TWFu" gives "Man", while "TWF" is left alone.
    // Base64 that decodes to spaces is a success with a blank result, so there is no title.
    const struct {
        QString fragment;
        std::optional<QString> title;
    } cases[] = {
        {QStringLiteral("base64:") + encoded, name},
        {QStringLiteral(" base64:  ") + encoded + QStringLiteral(" "), name},
        {QStringLiteral("?title=base64:") + encoded, name},
        {QStringLiteral("base64:!!!"), QStringLiteral("base64:!!!")},
        {QStringLiteral("base64:") + invalidUtf8, QStringLiteral("base64:") + invalidUtf8},
        {QStringLiteral("base64:TWFu"), QStringLiteral("Man")},
        {QStringLiteral("base64:TWF"), QStringLiteral("base64:TWF")},
        {QStringLiteral("Base64:TWFu"), QStringLiteral("Base64:TWFu")},
        {QStringLiteral("base64:") + QString::fromStdString(encodeBase64(QByteArray("   "))),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.toStdString());
        EXPECT_EQ(parse(QStringLiteral("https://x.io/s#") + c.fragment).title, c.title);
    }
}

TEST(SubscriptionFragmentParamsTest, LongTitlesAreCutWithoutSplittingAPair) {
    const QString forty(40, u'x');
    // The limit is 30 UTF-16 code units.
    EXPECT_EQ(parse(QStringLiteral("https://x.io/s#") + forty).title, QString(30, u'x'));

    // This character takes two code units. After 29 letters it would fill units 30 and 31, so it
    // is dropped whole; after 28 it ends exactly at 30 and stays. Half a pair would be invalid
    // text.
    const QString emoji = QStringLiteral("\U0001F600");
    // The pair straddles the limit: it goes whole.
    EXPECT_EQ(parse(QStringLiteral("https://x.io/s#") + QString(29, u'a') + emoji + u'b').title,
              QString(29, u'a'));
    // The pair ends at the limit: it stays.
    EXPECT_EQ(parse(QStringLiteral("https://x.io/s#") + QString(28, u'a') + emoji + u'b').title,
              QString(28, u'a') + emoji);
    // A cut that ends in white space leaves no white space at the end.
    EXPECT_EQ(
        parse(QStringLiteral("https://x.io/s#") + QString(29, u'a') + QStringLiteral("%20tail"))
            .title,
        QString(29, u'a'));
}

TEST(SubscriptionFragmentParamsTest, EveryFieldReadsItsNamesInOrder) {
    // Uses the alternative spellings. The blank "website" is passed over and WebsiteUrl wins over
    // "site"; likewise the blank "announce" at the end doesn't hide the text from "banner-text".
    // Note that "banner-url" is the link of the announcement, whereas the banner image comes from
    // "logo-url".
    const Params params = parse(QStringLiteral(
        "https://x.io/s#T?server_description=%20Fast%20&SUPPORT_URL=https://s&website=%20"
        "&WebsiteUrl=https://w&site=https://ignored&TG=@chan&banner-text=News"
        "&banner-url=https://n&logo-url=https://l&x-orvane-icon=https://i"
        "&x-orvane-project-id=p1&announce="));
    EXPECT_EQ(params.title, QStringLiteral("T"));
    EXPECT_EQ(params.serverDescription, QStringLiteral("Fast"));
    EXPECT_EQ(params.supportUrl, QStringLiteral("https://s"));
    EXPECT_EQ(params.websiteUrl, QStringLiteral("https://w"));
    EXPECT_EQ(params.telegramUrl, QStringLiteral("@chan"));
    EXPECT_EQ(params.announce, QStringLiteral("News"));
    EXPECT_EQ(params.announceUrl, QStringLiteral("https://n"));
    EXPECT_EQ(params.bannerImageUrl, QStringLiteral("https://l"));
    EXPECT_EQ(params.iconImageUrl, QStringLiteral("https://i"));
    EXPECT_EQ(params.projectId, QStringLiteral("p1"));

    // Here several names compete for the same field, each with a letter of its own, so the letter
    // found in a field tells which name won.
    const Params first = parse(QStringLiteral(
        "https://x.io/s#?serverDescription=a&server_description=b&supportUrl=c&support-url=d"
        "&telegram=e&tg=f&announce=g&banner=h&announceUrl=i&bannerUrl=j&image=k&logo=l"
        "&icon=m&appIcon=n&projectId=o&orvaneProjectId=p&web=q&site=r"));
    // Nothing stands before "?" and no title parameter is given.
    EXPECT_EQ(first.title, std::nullopt);
    EXPECT_EQ(first.serverDescription, QStringLiteral("a"));
    EXPECT_EQ(first.supportUrl, QStringLiteral("c"));
    EXPECT_EQ(first.telegramUrl, QStringLiteral("e"));
    EXPECT_EQ(first.announce, QStringLiteral("g"));
    EXPECT_EQ(first.announceUrl, QStringLiteral("i"));
    EXPECT_EQ(first.bannerImageUrl, QStringLiteral("k"));
    EXPECT_EQ(first.iconImageUrl, QStringLiteral("m"));
    EXPECT_EQ(first.projectId, QStringLiteral("o"));
    EXPECT_EQ(first.websiteUrl, QStringLiteral("q"));
}

TEST(SubscriptionFragmentParamsTest, QueryIsReadAfterTheWholeFragmentIsDecoded) {
    // The encoded "&" splits the pair, and a "%25" escape is decoded twice.
    const Params split = parse(QStringLiteral("https://x.io/s#T?announce=a%26tg=x&site=%2541"));
    EXPECT_EQ(split.announce, QStringLiteral("a"));
    EXPECT_EQ(split.telegramUrl, QStringLiteral("x"));
    EXPECT_EQ(split.websiteUrl, QStringLiteral("A"));

    EXPECT_EQ(parse(QStringLiteral("https://x.io/s#?announce=Hello+World")).announce,
              QStringLiteral("Hello World"));
    // A pair without "=" has an empty value and fills nothing.
    EXPECT_EQ(parse(QStringLiteral("https://x.io/s#T?tg&tg")).telegramUrl, std::nullopt);

    // One bad escape drops every parameter; the title part, read undecoded, stays.
    const Params bad = parse(QStringLiteral("https://x.io/s#T?tg=x&site=%E0%A4"));
    EXPECT_EQ(bad.title, QStringLiteral("T"));
    EXPECT_EQ(bad.telegramUrl, std::nullopt);
    EXPECT_EQ(bad.websiteUrl, std::nullopt);
}

}  // namespace
}  // namespace orvane
