// The Home tab's server groups in a real window, driven as a user drives them: expanding,
// selecting, deleting a manual server, and scrolling a group of 10,000 servers.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>

#include "app/presentation/providers/connection/selected_server_controller.h"
#include "tests/fakes/scripted_group_latency.h"
#include "tests/rig/home_server_groups_scene.h"

namespace orvane::test {
namespace {

const QString kA = QStringLiteral("https://a.example/sub");

class HomeServerGroupsTest : public testing::Test {
  protected:
    void SetUp() override { rig_.setLook(Look::lightEn); }
    // The page is bound to the view model and has to go first. Left to the members' own order, the
    // view model would be destroyed before the rig that holds the page. The QPointer turns null if
    // the page is already gone, and deleting null does nothing.
    void TearDown() override {
        delete page_.data();
        vm_.reset();
    }

    void show(std::vector<ServerProfile> servers) {
        // The servers are stored before the view model is built, so that it finds them when it
        // starts.
        storeHomeServers(rig_, std::move(servers));
        vm_ = std::make_unique<HomeServerGroupsViewModel>(
            HomeServerGroupsViewModel::dependencies(rig_.container(), latency_));
        page_ = rig_.load(kHomeServerGroupsQml, {{"viewModel", QVariant::fromValue(vm_.get())}});
        ASSERT_NE(page_, nullptr);
    }
    // Any opacity above zero counts, so a row is "shown" as soon as it begins to fade in. That is
    // why the tests settle after such a wait before they click.
    bool shown(const QString& name) const {
        QQuickItem* item = rig_.item(name);
        return item != nullptr && item->isVisible() && item->opacity() > 0;
    }

    ScreenRig rig_;
    ScriptedGroupLatency latency_;
    std::unique_ptr<HomeServerGroupsViewModel> vm_;
    QPointer<QQuickItem> page_;
};

TEST_F(HomeServerGroupsTest, AnEmptyListShowsTheWayToProfiles) {
    show({});
    EXPECT_TRUE(shown(QStringLiteral("home.addSubscriptionHint")));
}

TEST_F(HomeServerGroupsTest, ExpandSelectAndDeleteAManualServer) {
    std::vector<ServerProfile> servers = homeSubscriptionServers(kA, 3, QStringLiteral("a"));
    // The third argument is missing for m1 and an empty string for m2; both rows must turn up in
    // the manual group.
    servers.push_back(homeServer("m1", "🇩🇪 Home box", std::nullopt, 100));
    servers.push_back(homeServer("m2", "Spare", QString(), 101));
    show(servers);
    EXPECT_FALSE(shown(QStringLiteral("home.addSubscriptionHint")));
    EXPECT_EQ(rig_.item(QStringLiteral("home.group.0.title"))->property("text"),
              QStringLiteral("a.example"));
    EXPECT_FALSE(shown(QStringLiteral("home.row.a1")));

    // The arrow opens the group, the title closes it again.
    ASSERT_TRUE(rig_.click(QStringLiteral("home.group.0.expand")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("home.row.a1")); }, 2000));
    ScreenRig::settle(300);  // the rows fade in and take their places
    ASSERT_TRUE(rig_.click(QStringLiteral("home.row.a1")));
    // Read straight after the click, so the selection must change at once and not after a save.
    EXPECT_EQ(rig_.container().get<SelectedServerController>().serverId(), QStringLiteral("a1"));
    ASSERT_TRUE(rig_.click(QStringLiteral("home.group.0.title")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(QStringLiteral("home.row.a1")); }, 2000));

    ASSERT_TRUE(rig_.click(QStringLiteral("home.group.manual.title")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("home.row.m2.delete")); }, 2000));
    ScreenRig::settle(300);
    ASSERT_TRUE(rig_.click(QStringLiteral("home.row.m1")));
    // The selected manual server offers no delete; the other one does.
    EXPECT_FALSE(shown(QStringLiteral("home.row.m1.delete")));

    // Cancel keeps it; delete removes it.
    ASSERT_TRUE(rig_.click(QStringLiteral("home.row.m2.delete")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(QStringLiteral("deleteServerDialog.confirm")); }, 2000));
    ASSERT_TRUE(rig_.click(QStringLiteral("deleteServerDialog.cancel")));
    // Lets the dialog close, and would give a wrongly started deletion time to show, before the
    // row is looked for.
    ScreenRig::settle(300);
    EXPECT_TRUE(shown(QStringLiteral("home.row.m2")));

    ASSERT_TRUE(rig_.click(QStringLiteral("home.row.m2.delete")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(QStringLiteral("deleteServerDialog.confirm")); }, 2000));
    ASSERT_TRUE(rig_.click(QStringLiteral("deleteServerDialog.confirm")));
    // Waits for the row to be destroyed and not merely hidden, since a collapsed group would hide
    // it as well.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return rig_.item(QStringLiteral("home.row.m2")) == nullptr; }, 3000));
    EXPECT_TRUE(shown(QStringLiteral("home.row.m1")));
    // Deleting another server must leave the selection alone.
    EXPECT_EQ(rig_.container().get<SelectedServerController>().serverId(), QStringLiteral("m1"));
}

TEST_F(HomeServerGroupsTest, TestAGroupThenStopItBetweenBatches) {
    show(homeSubscriptionServers(kA, 40, QStringLiteral("a")));
    latency_.answers[QStringLiteral("192.0.2.10")] = 42;  // every server shares the address
    // Keeps the answers back until release(), so the running state can be examined without a race.
    latency_.hold = true;
    const QString ping = QStringLiteral("home.group.0.ping");

    ASSERT_TRUE(rig_.click(ping));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(QStringLiteral("home.group.0.stopPing")); }, 2000));
    EXPECT_TRUE(shown(QStringLiteral("home.group.0.pinging")));
    EXPECT_TRUE(shown(QStringLiteral("home.group.0.progress")));
    EXPECT_TRUE(shown(QStringLiteral("home.row.a1")));  // the test opened the group
    // Answers are still held, so nothing is counted yet although the first batch has been sent.
    EXPECT_EQ(rig_.item(QStringLiteral("home.group.0.pingStatus"))->property("text"),
              QStringLiteral("0/40 · 0 ok"));

    // Stop is pressed while the first batch is waiting, and the answers are let go afterwards.
    // That batch may still finish; the stop takes effect before the next one.
    ASSERT_TRUE(rig_.click(QStringLiteral("home.group.0.stopPing")));
    latency_.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(ping); }, 2000));
    // Of the 40 servers 28 were asked, so the remaining 12 would have been the second batch.
    EXPECT_EQ(latency_.calls.size(), 28U);  // the second batch never started
    EXPECT_FALSE(shown(QStringLiteral("home.group.0.progress")));
    // The servers that were asked keep their results after the stop, while the total still names
    // the whole group.
    EXPECT_EQ(rig_.item(QStringLiteral("home.group.0.pingStatus"))->property("text"),
              QStringLiteral("28 of 40 responded"));
}

// Rows of the group's own list that exist right now, and whether the last server is among them.
struct ListRows {
    int count = 0;
    bool hasLast = false;
};
// Looks at the direct children of the list's content item, where a ListView puts its rows. A row's
// own buttons have names with the same beginning but lie deeper, so they are not counted. Rows
// outside the visible part count too, because what matters is how many exist.
ListRows rowsOf(QQuickItem* list, const QString& last) {
    ListRows out;
    auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    for (QQuickItem* child : content->childItems()) {
        if (child->objectName().startsWith(u"home.row.")) {
            ++out.count;
            out.hasLast = out.hasLast || child->objectName() == last;
        }
    }
    return out;
}

TEST_F(HomeServerGroupsTest, AGroupOf10000ServersMakesRowsOnlyAsTheyScrollIntoView) {
    show(homeSubscriptionServers(kA, 10000));
    ASSERT_TRUE(rig_.click(QStringLiteral("home.group.0.expand")));
    QQuickItem* list = nullptr;
    // The list is created when the group opens and has no height until it is laid out, so the
    // height is part of the condition.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = rig_.item(QStringLiteral("home.group.0.list"));
            return list != nullptr && list->isVisible() && list->height() > 0;
        },
        3000));
    // 52 % of the 800 px window.
    EXPECT_NEAR(list->height(), 416, 1);
    EXPECT_TRUE(shown(QStringLiteral("home.group.0.scrollHint")));

    // What fits on a few screens of the window, at most.
    const int bound = 3 * 800 / 56;
    // The bound above is 2400 / 56 in whole numbers, so 42 rows; `most` keeps the highest count
    // seen at any step.
    int most = 0;
    const QString last = QStringLiteral("home.row.s9999");
    bool reachedEnd = false;
    // At 56 pixels a row the group is about 560,000 pixels high, so steps of 2800 need about 200
    // rounds. The limit of 2000 ends the loop if the list never reaches its end.
    for (int step = 0; step < 2000 && !reachedEnd; ++step) {
        // A ListView estimates the size of rows it has not made and may move its origin, so the
        // end is worked out anew in each round.
        const double end = list->property("originY").toDouble() +
                           list->property("contentHeight").toDouble() - list->height();
        const double contentY = list->property("contentY").toDouble();
        list->setProperty("contentY", std::min(end, contentY + 2800));  // fifty rows a step
        // Lets the list make and drop rows for the new position before they are counted.
        QCoreApplication::processEvents();
        const ListRows rows = rowsOf(list, last);
        most = std::max(most, rows.count);
        reachedEnd = list->property("atYEnd").toBool();
    }
    ASSERT_TRUE(reachedEnd);
    // The last step relied on an estimated height; this call makes the list place its last row
    // exactly.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ScreenRig::settle(50);
    const ListRows atEnd = rowsOf(list, last);
    EXPECT_TRUE(atEnd.hasLast);
    // Without this a list that made no rows at all would pass the upper bound.
    EXPECT_GT(most, 0);
    EXPECT_LE(most, bound);
}

}  // namespace
}  // namespace orvane::test
