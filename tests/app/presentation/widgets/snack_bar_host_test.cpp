// The window's snack bar host on a virtual clock: what is on screen, what waits, and for how long.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>

#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Every test drives time by hand through clock_, so no test sleeps and each duration is checked to
// the millisecond.
class SnackBarHostTest : public testing::Test {
  protected:
    // Builds a message with only text and the persistent flag set; a test that needs an action
    // adds it to the returned copy.
    SnackBarHost::Message plain(const QString& text, bool persistent = false) {
        SnackBarHost::Message message;
        message.text = text;
        message.persistent = persistent;
        return message;
    }

    test::FakeScheduler clock_;
    Theme theme_;
    // Declared last because members are built in order and destroyed in reverse: the host must not
    // outlive the clock and theme it was built from.
    SnackBarHost host_{clock_, theme_};
};

TEST_F(SnackBarHostTest, PlainOnesWaitTheirTurnFourSecondsEach) {
    host_.showText(QStringLiteral("one"));
    host_.showText(QStringLiteral("two"));
    EXPECT_EQ(host_.title(), QStringLiteral("one"));
    EXPECT_FALSE(host_.appStyle());
    EXPECT_EQ(host_.waiting(), 1U);
    // One millisecond short of the limit the first message must still be up; the next millisecond
    // ends it and brings in the second.
    clock_.advance(SnackBarHost::kPlainDuration - 1ms);
    EXPECT_EQ(host_.title(), QStringLiteral("one"));
    clock_.advance(1ms);
    EXPECT_EQ(host_.title(), QStringLiteral("two"));
    // The second message gets its own full duration, counted from when it appeared and not from
    // when it was queued.
    clock_.advance(SnackBarHost::kPlainDuration);
    EXPECT_FALSE(host_.showing());
    EXPECT_EQ(host_.title(), QString());
}

TEST_F(SnackBarHostTest, TheAppSnackBarClearsEverythingAndStaysFiveSeconds) {
    host_.showText(QStringLiteral("one"));
    host_.showText(QStringLiteral("two"));
    host_.showApp(QStringLiteral("check_circle"), QStringLiteral("first"));
    host_.showApp(QStringLiteral("error"), QStringLiteral("second"), QStringLiteral("why"),
                  QColor(0xFF, 0, 0));
    // Only the latest is there; nothing waits behind it.
    EXPECT_TRUE(host_.appStyle());
    EXPECT_TRUE(host_.floating());
    EXPECT_EQ(host_.title(), QStringLiteral("second"));
    EXPECT_EQ(host_.subtitle(), QStringLiteral("why"));
    EXPECT_EQ(host_.icon(), QStringLiteral("error"));
    EXPECT_EQ(host_.accentColor(), QColor(0xFF, 0, 0));
    // rgb() leaves the alpha out, so this compares the hue alone and the next check covers the
    // opacity.
    EXPECT_EQ(host_.accentTint().rgb(), QColor(0xFF, 0, 0).rgb());
    EXPECT_NEAR(host_.accentTint().alphaF(), 0.18, 0.001);
    EXPECT_EQ(host_.waiting(), 0U);
    // A plain message would be gone by now; the next advance adds just the difference between the
    // two durations, which lands exactly on the app one's end.
    clock_.advance(SnackBarHost::kPlainDuration);
    EXPECT_TRUE(host_.showing());
    clock_.advance(SnackBarHost::kAppDuration - SnackBarHost::kPlainDuration);
    EXPECT_FALSE(host_.showing());
}

TEST_F(SnackBarHostTest, WithoutAnAccentTheThemesPrimaryIsUsed) {
    host_.showApp(QStringLiteral("info"), QStringLiteral("t"), QString());
    EXPECT_EQ(host_.accentColor(), theme_.primary());
    EXPECT_EQ(host_.subtitle(), QString());
}

TEST_F(SnackBarHostTest, APersistentOneStaysUntilItsActionCloseOrTheNextOne) {
    int undone = 0;
    SnackBarHost::Message message = plain(QStringLiteral("removed"), true);
    message.actionLabel = QStringLiteral("Undo");
    message.action = [&] {
        ++undone;
        // An action that shows another snack bar keeps it on screen.
        host_.showText(QStringLiteral("restored"));
    };
    host_.show(std::move(message));
    // A persistent message has no time limit, so even an hour leaves it on screen.
    clock_.advance(1h);
    EXPECT_EQ(host_.title(), QStringLiteral("removed"));
    EXPECT_EQ(host_.actionLabel(), QStringLiteral("Undo"));
    // The action calls showText() while triggerAction() is still running, so the host must not
    // clear the screen after the action returns, or "restored" would be lost.
    host_.triggerAction();
    host_.triggerAction();  // the second press finds a snack bar without an action
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(host_.title(), QStringLiteral("restored"));

    // The next snack bar replaces a persistent one at once; close() moves on to what waits.
    host_.clearAll();
    host_.show(plain(QStringLiteral("sticky"), true));
    host_.showText(QStringLiteral("next"));
    EXPECT_EQ(host_.title(), QStringLiteral("next"));
    host_.showText(QStringLiteral("after"));
    host_.close();
    EXPECT_EQ(host_.title(), QStringLiteral("after"));
    host_.clearAll();
    EXPECT_FALSE(host_.showing());
    // Hiding the message is not enough: a timer left running could later end a message shown after
    // the clear.
    EXPECT_EQ(clock_.activeTimers(), 0U);
}

TEST_F(SnackBarHostTest, ViewsAreToldOfEveryNewSnackBar) {
    QSignalSpy changed(&host_, &SnackBarHost::changed);
    const int before = host_.serial();
    host_.showText(QStringLiteral("same"));
    clock_.advance(SnackBarHost::kPlainDuration);
    host_.showText(QStringLiteral("same"));
    // The text is the same both times, so only the serial tells a view that a new message has
    // arrived.
    EXPECT_EQ(host_.serial(), before + 2);
    // Three signals for two messages: the first appears, it times out, the second appears. The
    // serial skips the time-out.
    EXPECT_EQ(changed.count(), 3);
}

}  // namespace
}  // namespace orvane
