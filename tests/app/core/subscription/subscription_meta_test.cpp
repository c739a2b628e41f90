/*
 * Feeds hand-built HTTP header lists through SubscriptionMeta::fromHeaders and compares the
 * resulting optional fields, and calls parseHeaderInteger directly for the number syntax those
 * fields rely on. The cases fix which header name wins when several carry the same kind of value,
 * and what a blank value does to the names after it. They also fix how Base64 text is decoded or
 * kept. An unusable value leaves its own field absent without disturbing the others.
 */
#include "app/core/subscription/subscription_meta.h"

#include "app/core/utils/base64.h"

#include <gtest/gtest.h>

#include <QString>

namespace orvane {
namespace {

SubscriptionMeta meta(const HeaderList& headers) {
    return SubscriptionMeta::fromHeaders(headers);
}
QString b64(const QByteArray& bytes) {
    return QString::fromStdString(encodeBase64(bytes));
}

// The limits are those of a signed 64-bit number. 9223372036854775808 and 0x8000000000000000 are
// both 2^63, one past INT64_MAX, and give nothing instead of wrapping to a negative value. The
// whole text must be the number, so a leading blank, a trailing letter or a prefix without digits
// refuses it.
TEST(SubscriptionMetaTest, ParsesIntegersAsDecimalOrHexadecimal) {
    struct Case {
        const char16_t* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {u"0", 0},
        {u"+42", 42},
        {u"-42", -42},
        {u"0x1F", 31},
        {u"0XfF", 255},
        {u"-0x10", -16},
        {u"9223372036854775807", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"9223372036854775808", std::nullopt},
        {u"0x8000000000000000", std::nullopt},
        {u"1.5", std::nullopt},
        {u"1e9", std::nullopt},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"0x", std::nullopt},
        {u"12a", std::nullopt},
        {u" 1", std::nullopt},
        {u"\u0661", std::nullopt},  // Arabic-Indic one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(parseHeaderInteger(QString::fromUtf16(c.text)), c.expected);
    }
}

TEST(SubscriptionMetaTest, ReadsTrafficAndExpiryFromUserInfo) {
    const SubscriptionMeta m =
        meta({{u"Subscription-Userinfo"_qs, u"upload=1; download=2;total=3; expire=0"_qs}});
    EXPECT_EQ(m.upload, 1);
    EXPECT_EQ(m.download, 2);
    EXPECT_EQ(m.total, 3);
    EXPECT_EQ(m.expire, TimePoint{});

    // A repeated key takes its later value, so upload=5 followed by upload=0x10 gives 16. A value
    // that is no integer, a key without "=" and a value with a second "=" leave their fields
    // absent, and total2 is not mistaken for total.
    const SubscriptionMeta odd = meta(
        {{u"subscription-userinfo"_qs,
          u"upload=5; upload=0x10; total=1.5e9; download; Expire=9; expire=1=2; x=1; total2=4"_qs}});
    EXPECT_EQ(odd.upload, 16);
    EXPECT_EQ(odd.total, std::nullopt);
    EXPECT_EQ(odd.download, std::nullopt);
    EXPECT_EQ(odd.expire, std::nullopt);
}

TEST(SubscriptionMetaTest, AnExpiryOutsideTheDateRangeCountsAsAbsent) {
    // The upload=7 in front shows that a refused expiry drops only itself and not the rest of the
    // header.
    const auto expireOf = [](const QString& value) {
        return meta({{u"subscription-userinfo"_qs, u"upload=7; expire="_qs + value}});
    };
    EXPECT_EQ(expireOf(QString::number(kMaxExpireSeconds)).expire,
              TimePoint(std::chrono::seconds(kMaxExpireSeconds)));
    EXPECT_EQ(expireOf(QString::number(-kMaxExpireSeconds)).expire,
              TimePoint(std::chrono::seconds(-kMaxExpireSeconds)));
    // One second past either bound is refused, while the bounds themselves are accepted above. The
    // last value is INT64_MAX, which reads well as an integer, so it is the date range that turns
    // it down.
    for (const QString& value :
         {QString::number(kMaxExpireSeconds + 1), QString::number(-kMaxExpireSeconds - 1),
          u"9223372036854775807"_qs}) {
        const SubscriptionMeta m = expireOf(value);
        EXPECT_EQ(m.expire, std::nullopt) << value.toStdString();
        EXPECT_EQ(m.upload, 7);
    }
}

TEST(SubscriptionMetaTest, TitleComesFromTheFirstPresentTitleHeaderThenTheFileName) {
    // For titles the Base64 prefix is looked for before trimming: a leading blank makes "
    // base64:eA==" plain text. Data that does not decode, or decodes to bytes that are not UTF-8
    // such as FF, leaves the text after the prefix as the title. Header priority goes by name and
    // not by position in the list. A file name ends at a blank or quote, even inside quotes, and
    // loses its last extension only, unless nothing would remain, as with ".YAML".
    struct Case {
        HeaderList headers;
        std::optional<QString> title;
    } cases[] = {
        {{{u"profile-title"_qs, u" base64:"_qs + b64("x")}}, u"base64:eA=="_qs},
        {{{u"profile-title"_qs, u"base64: "_qs + b64(" Мой VPN ")}}, u"Мой VPN"_qs},
        {{{u"profile-title"_qs, u"base64:!!"_qs}}, u"!!"_qs},
        {{{u"profile-title"_qs, u"base64:"_qs + b64("\xFF")}}, b64("\xFF")},
        {{{u"content-title"_qs, u"C"_qs}, {u"profile-title"_qs, u"P"_qs}}, u"P"_qs},
        {{{u"profile-title"_qs, u"P"_qs}, {u"X-Subscription-Title"_qs, u"X"_qs}}, u"X"_qs},
        // A blank first header hides the others; the file name takes over.
        {{{u"x-subscription-title"_qs, u"  "_qs},
          {u"profile-title"_qs, u"P"_qs},
          {u"content-disposition"_qs, u"attachment; filename=\"My Sub.yaml\""_qs}},
         u"My"_qs},
        {{{u"content-disposition"_qs, u"attachment; filename=clash.yaml"_qs}}, u"clash"_qs},
        {{{u"content-disposition"_qs, u"attachment;filename = 'sub.txt.json'"_qs}}, u"sub.txt"_qs},
        {{{u"content-disposition"_qs, u"attachment; filename*=UTF-8''x.yaml"_qs}}, u"UTF-8"_qs},
        {{{u"content-disposition"_qs, u"attachment; filename=.YAML"_qs}}, u".YAML"_qs},
        {{{u"content-disposition"_qs, u"filename; filename=\"\"; filename=b.conf"_qs}}, u"b"_qs},
        {{{u"content-disposition"_qs, u"inline"_qs}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or(u"(absent)"_qs).toStdString());
        EXPECT_EQ(meta(c.headers).title, c.title);
    }
}

TEST(SubscriptionMetaTest, AnnouncementAndDescriptionKeepUndecodableBase64Whole) {
    // Announcements differ from titles in three ways. The value is trimmed before the prefix is
    // looked for, decoded text keeps its own trailing blank, and undecodable text stays whole with
    // its prefix. A blank server-description, unlike a blank announce, lets the next name supply
    // the value.
    const SubscriptionMeta m = meta({
        {u"announce"_qs, u" base64:"_qs + b64("Скидка ") + u" "_qs},
        {u"subscription-announce"_qs, u"ignored"_qs},
        {u"server-description"_qs, u" "_qs},
        {u"x-server-description"_qs, u"base64:%%"_qs},
    });
    EXPECT_EQ(m.announce, u"Скидка "_qs);
    EXPECT_EQ(m.serverDescription, u"base64:%%"_qs);

    // The first present announcement counts even when blank.
    EXPECT_EQ(meta({{u"announce"_qs, u" "_qs}, {u"subscription-announce"_qs, u"x"_qs}}).announce,
              std::nullopt);
}

TEST(SubscriptionMetaTest, LinkFieldsTakeTheFirstNonBlankName) {
    // The blank support-url gives way to profile-web-page-url, whose value is trimmed. TG-URL
    // shows that the case of a header name does not matter.
    const SubscriptionMeta m = meta({
        {u"support-url"_qs, u" "_qs},
        {u"profile-web-page-url"_qs, u" https://s "_qs},
        {u"announceurl"_qs, u"https://a"_qs},
        {u"x-orvane-website"_qs, u"https://w"_qs},
        {u"TG-URL"_qs, u"https://t"_qs},
        {u"logo-url"_qs, u"https://b"_qs},
        {u"app-icon"_qs, u"https://i"_qs},
        {u"projectid"_qs, u"p1"_qs},
        {u"x-routing"_qs, u"orvane://routing/x"_qs},
    });
    EXPECT_EQ(m.supportUrl, u"https://s"_qs);
    EXPECT_EQ(m.announceUrl, u"https://a"_qs);
    EXPECT_EQ(m.websiteUrl, u"https://w"_qs);
    EXPECT_EQ(m.telegramUrl, u"https://t"_qs);
    EXPECT_EQ(m.bannerImageUrl, u"https://b"_qs);
    EXPECT_EQ(m.iconImageUrl, u"https://i"_qs);
    EXPECT_EQ(m.projectId, u"p1"_qs);
    EXPECT_EQ(m.routingLink, u"orvane://routing/x"_qs);
}

// The interval follows the same integer syntax as above, so 0x18 means 24 hours. Zero and negative
// numbers parse but are dropped, which leaves 1 as the smallest interval.
TEST(SubscriptionMetaTest, UpdateIntervalMustBeAWholeNumberOfAtLeastOneHour) {
    struct Case {
        const char16_t* value;
        std::optional<std::int64_t> hours;
    } cases[] = {{u"12", 12},
                 {u"1", 1},
                 {u"0x18", 24},
                 {u"0", std::nullopt},
                 {u"-3", std::nullopt},
                 {u"1.5", std::nullopt},
                 {u"soon", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.value).toStdString());
        EXPECT_EQ(meta({{u"update-interval"_qs, QString::fromUtf16(c.value)}}).updateIntervalHours,
                  c.hours);
    }
    // A blank first name defers to the next.
    EXPECT_EQ(meta({{u"profile-update-interval"_qs, u""_qs}, {u"x-update-interval"_qs, u"6"_qs}})
                  .updateIntervalHours,
              6);
}

}  // namespace
}  // namespace orvane
