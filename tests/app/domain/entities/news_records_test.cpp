/*
 * Checks how news records received as JSON become notices, project details and app posts, and how
 * notices are then grouped into threads. The three readers share their habits: absent or null
 * fields take defaults, some texts are trimmed, and a value of another kind fails the whole record
 * with TypeError. The creation time is the exception, since anything unreadable there turns into
 * the current time. Grouping works on notices built directly, without JSON.
 */
#include "app/domain/entities/app_news_post.h"
#include "app/domain/entities/project_info.h"
#include "app/domain/entities/project_notice.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <string>

namespace orvane {
namespace {

Json json(const char* text) {
    return parseUntrustedJson(text);
}

// The record takes its own clock reading, so an exact match is impossible. A minute of difference
// either way is allowed, and msecsTo compares instants, so the zone of the given time does not
// matter.
void expectAboutNow(const QDateTime& time) {
    EXPECT_LE(std::abs(time.msecsTo(QDateTime::currentDateTime())), 60'000)
        << time.toString(Qt::ISODateWithMs).toStdString();
}

TEST(ProjectNoticeTest, ANoticeWithOnlyAnIdTakesTheDefaults) {
    const ProjectNotice notice = ProjectNotice::fromJson(json(R"({"id":12})"));
    EXPECT_EQ(notice.id(), 12);
    // Qt treats a null and an empty QString as equal, so these checks ask only for empty text. The
    // optional fields below are stricter and must hold no value.
    EXPECT_EQ(notice.projectId(), QString());
    EXPECT_EQ(notice.projectName(), QString());
    EXPECT_EQ(notice.parentId(), std::nullopt);
    EXPECT_EQ(notice.type(), QStringLiteral("news"));
    EXPECT_EQ(notice.title(), QString());
    EXPECT_EQ(notice.body(), QString());
    EXPECT_EQ(notice.status(), QStringLiteral("info"));
    EXPECT_EQ(notice.impact(), std::nullopt);
    EXPECT_EQ(notice.image(), std::nullopt);
    EXPECT_EQ(notice.promoCode(), std::nullopt);
    EXPECT_EQ(notice.promoUntil(), std::nullopt);
    expectAboutNow(notice.createdAt());
    EXPECT_EQ(notice.startedAt(), std::nullopt);
    EXPECT_EQ(notice.resolvedAt(), std::nullopt);
}

TEST(ProjectNoticeTest, FullNoticeReadsEveryField) {
    const ProjectNotice notice = ProjectNotice::fromJson(json(R"({
        "id": 7.9, "projectId": "p1", "projectName": " Project ", "parentId": 3,
        "type": "incident", "title": "Outage", "body": "Line 1\nLine 2", "status": "fixing",
        "impact": "  major ", "image": "  https://x/i.png\t", "promoCode": "   ",
        "promoUntil": "2025-04-01", "createdAt": "2025-03-01 10:00:00",
        "startedAt": "2025-03-01T09:30:00+01:00", "resolvedAt": null, "extra": {"ignored": true}
    })"));
    // The fraction is cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(notice.id(), 7);
    EXPECT_EQ(notice.projectName(), QStringLiteral(" Project "));
    EXPECT_EQ(notice.parentId(), 3);
    EXPECT_EQ(notice.type(), QStringLiteral("incident"));
    EXPECT_EQ(notice.body(), QStringLiteral("Line 1\nLine 2"));
    EXPECT_EQ(notice.status(), QStringLiteral("fixing"));
    // Cleaning differs by field. The impact keeps its blanks, the image loses blanks and the tab
    // around it, and a promo code made only of blanks becomes no value.
    EXPECT_EQ(notice.impact(), QStringLiteral("  major "));
    EXPECT_EQ(notice.image(), QStringLiteral("https://x/i.png"));
    EXPECT_EQ(notice.promoCode(), std::nullopt);
    // A date alone means midnight in local time, while a date and time without a zone, as in
    // createdAt below, is taken as UTC. Both sides must keep this difference or the test would
    // fail on machines outside UTC.
    EXPECT_EQ(notice.promoUntil(), QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(notice.createdAt(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    // The offset is applied: 09:30 at +01:00 is 08:30 UTC.
    EXPECT_EQ(notice.startedAt(), QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC));
    EXPECT_EQ(notice.resolvedAt(), std::nullopt);
}

TEST(ProjectNoticeTest, AnUnreadableOrEmptyCreatedAtIsNow) {
    // Even false, which is not text, gives the current time here, where in the other fields a
    // wrong kind throws. These records have no id either, so its absence does not fail the read.
    for (const char* text :
         {R"({"createdAt":""})", R"({"createdAt":"soon"})", R"({"createdAt":false})"}) {
        SCOPED_TRACE(text);
        expectAboutNow(ProjectNotice::fromJson(json(text)).createdAt());
    }
}

TEST(NewsRecordsTest, AValueOfAnotherKindFailsTheWholeRecord) {
    // Each record carries one bad value. Nothing is converted between kinds: the text "1" is no id
    // and the number 5 is no title.
    const char* notices[] = {
        R"({"id":"1"})",        R"({"title":5})",     R"({"parentId":"3"})",
        R"({"type":["news"]})", R"({"status":true})", R"({"impact":1})",
        R"({"image":{}})",      R"({"promoCode":0})", R"({"projectId":1})",
    };
    for (const char* text : notices) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ProjectNotice::fromJson(json(text)), TypeError);
    }
    const char* projects[] = {R"({"name":1})", R"({"banner":false})", R"({"support":5})",
                              R"({"telegram":{}})"};
    for (const char* text : projects) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ProjectInfo::fromJson(json(text)), TypeError);
    }
    // A version written as the number 1.2 is refused; it has to be text.
    const char* posts[] = {R"({"id":true})", R"({"body":[]})", R"({"version":1.2})"};
    for (const char* text : posts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(AppNewsPost::fromJson(json(text)), TypeError);
    }
    // The document itself must be an object. A top-level null fails too, although a null field,
    // such as a project name, is accepted.
    for (const char* text : {"[]", "\"notice\"", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ProjectNotice::fromJson(json(text)), TypeError);
        EXPECT_THROW(ProjectInfo::fromJson(json(text)), TypeError);
        EXPECT_THROW(AppNewsPost::fromJson(json(text)), TypeError);
    }
}

TEST(ProjectInfoTest, ReadsTextsAndCleansBannerAndDescription) {
    const ProjectInfo full = ProjectInfo::fromJson(json(
        R"({"projectId":"p1","name":"Орвейн","banner":" https://b/1.png ","description":"\uFEFF ",)"
        R"("support":"https://s","telegram":null})"));
    EXPECT_EQ(full.projectId(), QStringLiteral("p1"));
    EXPECT_EQ(full.name(), QStringLiteral("Орвейн"));
    EXPECT_EQ(full.banner(), QStringLiteral("https://b/1.png"));
    EXPECT_EQ(full.description(), std::nullopt);

    const ProjectInfo empty = ProjectInfo::fromJson(json(R"({"name":null})"));
    EXPECT_EQ(empty, ProjectInfo(ProjectInfo::Fields{}));
}

TEST(AppNewsPostTest, ReadsFieldsWithDefaults) {
    const AppNewsPost post = AppNewsPost::fromJson(
        json(R"({"id":-3.7,"title":"New","body":"b","createdAt":"2025-03-01T10:00:00Z",)"
             R"("version":" 1.2.0 "})"));
    // Truncation goes toward zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(post.id(), -3);
    EXPECT_EQ(post.title(), QStringLiteral("New"));
    EXPECT_EQ(post.body(), QStringLiteral("b"));
    EXPECT_EQ(post.createdAt(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(post.version(), QStringLiteral("1.2.0"));

    const AppNewsPost bare = AppNewsPost::fromJson(json(R"({"version":""})"));
    // An absent id reads as 0 and does not fail, so posts without one share the same id.
    EXPECT_EQ(bare.id(), 0);
    EXPECT_EQ(bare.title(), QString());
    EXPECT_EQ(bare.version(), std::nullopt);
    expectAboutNow(bare.createdAt());
}

// Builds a notice with just what grouping needs. The day of March 2025 is the sorting key, and the
// time is fixed at noon so that only the day decides.
ProjectNotice notice(std::int64_t id, std::optional<std::int64_t> parentId, int day) {
    ProjectNotice::Fields f;
    f.id = id;
    f.parentId = parentId;
    f.createdAt = QDateTime(QDate(2025, 3, day), QTime(12, 0), Qt::UTC);
    return ProjectNotice(std::move(f));
}

// Reduces notices to their ids in list order, so that one comparison covers both membership and
// order.
std::vector<std::int64_t> ids(const QList<ProjectNotice>& notices) {
    std::vector<std::int64_t> out;
    for (const ProjectNotice& n : notices) {
        out.push_back(n.id());
    }
    return out;
}

TEST(GroupProjectNoticesTest, RootsAndTheirRepliesNewestFirstOrphansDropped) {
    // The input is out of order on purpose, with a reply ahead of its root. Root 2 (day 5) must
    // come before root 1 (day 2), and under root 1 reply 12 (day 4) before 11 (day 3). Notice 99
    // is the newest of all but disappears, because its parent 42 is not in the list.
    const QList<ProjectNotice> notices{
        notice(11, 1, 3),   // reply to 1, older
        notice(1, {}, 2),   // older root
        notice(99, 42, 9),  // reply to a root that is not there
        notice(2, {}, 5),   // newer root
        notice(12, 1, 4),   // reply to 1, newer
    };
    const QList<GroupedProjectNotice> groups = groupProjectNotices(notices);
    // Must stop the test on a wrong size, since the next lines index both groups.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].notice().id(), 2);
    EXPECT_TRUE(groups[0].replies().isEmpty());
    EXPECT_EQ(groups[1].notice().id(), 1);
    EXPECT_EQ(ids(groups[1].replies()), (std::vector<std::int64_t>{12, 11}));

    EXPECT_TRUE(groupProjectNotices({}).isEmpty());
    // A list holding nothing but an orphan reply gives no groups; the reply is not promoted to a
    // root.
    EXPECT_TRUE(groupProjectNotices({notice(5, 1, 1)}).isEmpty());
}

}  // namespace
}  // namespace orvane
