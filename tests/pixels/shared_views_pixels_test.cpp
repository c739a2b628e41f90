// The shared small views on a real X server: the gallery of every block in both themes and both
// languages, kept as screenshots with their item maps, and the pixels the blocks promise.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/core/async/spawn.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"

namespace orvane::test {
namespace {

// Loads a QML gallery of shared views and compares pixels of its shots with the theme's colours,
// sampling at offsets from the rectangles of named items. The gallery's `section` property chooses
// which blocks are on show, so it is set and given time to settle before each shot. The second
// test uses the same gallery as a backdrop and drives the snack bars and the confirm dialog
// through their hosts in the rig's container, clearing or cancelling each before the next is
// shown.
TEST(SharedViewsPixelsTest, TheGalleryInEveryLookWithItsDividersAndPill) {
    ScreenRig rig;
    QQuickItem* gallery =
        rig.load(QUrl::fromLocalFile(QStringLiteral(ORVANE_RIG_QML_DIR "/SharedViewsGallery.qml")));
    ASSERT_NE(gallery, nullptr);
    const Theme& theme = rig.container().get<Theme>();

    rig.forEachLook([&](Look look) {
        SCOPED_TRACE(static_cast<int>(look));
        // Set again in every look, because the previous one ended on "panels".
        gallery->setProperty("section", QStringLiteral("rows"));
        ScreenRig::settle(150);
        const QImage rows = rig.shoot(QStringLiteral("gallery"), QStringLiteral("rows"));
        const QColor card = theme.cardColor();

        // The divider under a row starts 62 px from the row's left edge and ends 16 px before its
        // right edge; left of it is the card.
        const QRect row = rectOf(rig, QStringLiteral("gallery.row.tappable"));
        ASSERT_TRUE(row.isValid());
        // bottom() is the last pixel row inside the item, which is where the divider is drawn.
        const int dividerY = row.bottom();
        EXPECT_TRUE(near(rows.pixelColor(row.left() + 61, dividerY), card))
            << qPrintable(rows.pixelColor(row.left() + 61, dividerY).name());
        // Together with the check at 61 this pins the divider's first pixel: 61 is still card, 62
        // is already line.
        EXPECT_TRUE(near(rows.pixelColor(row.left() + 62, dividerY), theme.outlineVariant()))
            << qPrintable(rows.pixelColor(row.left() + 62, dividerY).name());
        // right() is itself the row's last pixel. In a row covering 0 to 299 the line's last pixel
        // is 283, and 284 to 299 are the 16 px of card.
        EXPECT_TRUE(near(rows.pixelColor(row.right() - 16, dividerY), theme.outlineVariant()));
        EXPECT_TRUE(near(rows.pixelColor(row.right() - 15, dividerY), card));

        // The pill: #F0F7FF in light, the primary container at 35 % over the card in dark.
        const QRect pill = rectOf(rig, QStringLiteral("gallery.row.language.pill"));
        ASSERT_TRUE(pill.isValid());
        // Half the height in from the left is where a fully rounded end gives way to the straight
        // upper edge, and 2 px down is still above the text. For a pill 28 px high that is 14 px
        // in.
        const QColor pillColor = rows.pixelColor(pill.left() + pill.height() / 2, pill.top() + 2);
        // The dark background is translucent, so it has to be blended with the card before it can
        // be compared with a pixel on the screen.
        const QColor expected =
            theme.dark() ? over(theme.languagePillBackground(), card) : QColor(0xF0, 0xF7, 0xFF);
        EXPECT_TRUE(near(pillColor, expected))
            << qPrintable(pillColor.name()) << " vs " << qPrintable(expected.name());
        EXPECT_EQ(theme.languagePillText(),
                  theme.dark() ? theme.primary() : QColor(0x00, 0x7A, 0xFF));

        gallery->setProperty("section", QStringLiteral("panels"));
        ScreenRig::settle(150);
        const QImage panels = rig.shoot(QStringLiteral("gallery"), QStringLiteral("panels"));
        // The choice's divider starts 50 px in.
        const QRect choice = rectOf(rig, QStringLiteral("gallery.row.choice0"));
        ASSERT_TRUE(choice.isValid());
        EXPECT_TRUE(near(panels.pixelColor(choice.left() + 49, choice.bottom()), card));
        EXPECT_TRUE(
            near(panels.pixelColor(choice.left() + 50, choice.bottom()), theme.outlineVariant()));
    });
}

// The answer is dropped, since the test looks only at how the dialog appears. The host is held by
// reference across the await, so it must outlive the dialog.
QCoro::Task<> askAndForget(DialogHost& host) {
    co_await host.confirm(
        {QStringLiteral("Удалить сервер?"), QStringLiteral("Сервер будет удалён из списка."),
         QStringLiteral("Удалить"), QStringLiteral("Отмена")},
        true);
}

TEST(SharedViewsPixelsTest, TheSnackBarsAndTheDialogAsShown) {
    ScreenRig rig;
    QQuickItem* gallery =
        rig.load(QUrl::fromLocalFile(QStringLiteral(ORVANE_RIG_QML_DIR "/SharedViewsGallery.qml")));
    ASSERT_NE(gallery, nullptr);
    SnackBarHost& snacks = rig.container().get<SnackBarHost>();
    rig.forEachLook([&](Look) {
        snacks.showApp(QStringLiteral("check_circle"), QStringLiteral("Импорт завершён"),
                       QStringLiteral("Добавлено серверов: 3"), Theme::goodState());
        ScreenRig::settle(150);
        const QImage app = rig.shoot(QStringLiteral("gallery"), QStringLiteral("app-snackbar"));
        // The tile behind the symbol is the accent at 18 %.
        const QRect card = rectOf(rig, QStringLiteral("snackBar.card"));
        ASSERT_TRUE(card.isValid());
        // Each channel is 18 % accent and 82 % surface: an accent channel of 100 over a surface
        // channel of 200 gives 18 + 164 = 182.
        EXPECT_TRUE(near(app.pixelColor(card.left() + 20, card.center().y()),
                         over(Theme::withOpacity(Theme::goodState(), 0.18),
                              rig.container().get<Theme>().surfaceContainerHigh())))
            << qPrintable(app.pixelColor(card.left() + 20, card.center().y()).name());

        SnackBarHost::Message message;
        message.text = QStringLiteral("Server removed");
        message.actionLabel = QStringLiteral("Undo");
        // An empty action is enough, as Undo is not clicked here.
        message.action = [] {};
        message.persistent = true;
        // Takes the app snack bar away first, so that the next picture shows the plain one.
        snacks.clearAll();
        snacks.show(std::move(message));
        ScreenRig::settle(150);
        rig.shoot(QStringLiteral("gallery"), QStringLiteral("plain-snackbar"));
        snacks.clearAll();

        // Started without waiting for it: the dialog is answered by the click further down, so
        // awaiting the task here would never get that far.
        spawn(askAndForget(rig.container().get<DialogHost>()), "test");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.item(QStringLiteral("confirmDialog.confirm")) != nullptr; }, 5000));
        ScreenRig::settle(400);
        rig.shoot(QStringLiteral("gallery"), QStringLiteral("dialog"));
        // Cancelling lets the spawned coroutine finish, and the pause after it gives the dialog
        // time to close before the next look shows its snack bar.
        ASSERT_TRUE(rig.click(QStringLiteral("confirmDialog.cancel")));
        ScreenRig::settle(300);
    });
}

}  // namespace
}  // namespace orvane::test
