// The shared small views in a real window, driven as a user drives them: rows, switches, help,
// choices, the language pill, the confirmation dialog and the window's snack bar.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <optional>

#include "app/core/async/spawn.h"
#include "app/presentation/app/desktop/desktop_services.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "tests/rig/screen_rig.h"

namespace orvane::test {
namespace {

const QUrl kGallery =
    QUrl::fromLocalFile(QStringLiteral(ORVANE_RIG_QML_DIR "/SharedViewsGallery.qml"));

// The Russian look is set before the gallery loads, and the language test starts from it. gallery_
// is a plain pointer into what rig_ loaded; if the load fails, the fatal assertion in SetUp keeps
// the test body from running.
class SharedViewsTest : public testing::Test {
  protected:
    void SetUp() override {
        rig_.setLook(Look::lightRu);
        gallery_ = rig_.load(kGallery);
        ASSERT_NE(gallery_, nullptr);
    }

    // The gallery counts in QML properties. A name it does not have reads as 0 too, so a check for
    // 0 means something only beside one that sees the counter move.
    int count(const char* name) const { return gallery_->property(name).toInt(); }
    // Searches a fresh list of items on each call, so the state is current. An unknown name gives
    // an empty object, whose "checked" and "visible" then read as false.
    QJsonObject entry(const QString& name) const {
        for (const auto& value : rig_.items()) {
            if (value.toObject().value(QStringLiteral("name")).toString() == name) {
                return value.toObject();
            }
        }
        return {};
    }
    // The marker keeps a missing item apart from one whose text is empty.
    QString text(const QString& name) const {
        QQuickItem* found = rig_.item(name);
        return found != nullptr ? found->property("text").toString() : QStringLiteral("<none>");
    }

    ScreenRig rig_;
    QQuickItem* gallery_ = nullptr;
};

TEST_F(SharedViewsTest, RowsReactOnlyWhereTheyShould) {
    // A tappable row takes a tap anywhere; a row without one takes none, its button still does.
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.tappable")));
    EXPECT_EQ(count("rowTaps"), 1);
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.still")));
    // The click was delivered, as the assertion above requires, yet the count stays at the 1 left
    // by the first row. The counters are never reset within the test.
    EXPECT_EQ(count("rowTaps"), 1);
    EXPECT_EQ(count("badgeTaps"), 0);
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.still.button")));
    EXPECT_EQ(count("badgeTaps"), 1);
    EXPECT_EQ(count("rowTaps"), 1);
}

TEST_F(SharedViewsTest, TheSwitchShowsTheModelsValueAfterEveryClick) {
    struct Step {
        const char* target;
        bool reported;
    };
    // The row's text, the switch itself, then the row again: each asks for the opposite of the
    // value the model holds, and the switch follows the model.
    const Step steps[] = {{"gallery.row.switch", true},
                          {"gallery.row.switch.switch", false},
                          {"gallery.row.switch.area", true}};
    // Grows by one value a step: true, then true and false, then true, false and true. Comparing
    // the whole list catches a click that reports twice as well as one that reports the wrong
    // value.
    QVariantList expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        ASSERT_TRUE(rig_.click(QString::fromLatin1(step.target)));
        expected.append(step.reported);
        EXPECT_EQ(gallery_->property("switchReports").toList(), expected);
        // Read from the switch on screen, so a report that did not come back as the new state
        // would fail here.
        EXPECT_EQ(entry(QStringLiteral("gallery.row.switch.switch")).value("checked").toBool(),
                  step.reported);
    }
    // The help button asks only for help.
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.switch.help")));
    EXPECT_EQ(count("helpTaps"), 1);
    EXPECT_EQ(gallery_->property("switchReports").toList(), expected);
}

TEST_F(SharedViewsTest, ChoicesSelectOneAndTheDestructiveButtonPresses) {
    gallery_->setProperty("section", QStringLiteral("panels"));
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.choice2")));
    EXPECT_EQ(count("choice"), 2);
    for (const char* name : {"gallery.row.choice0", "gallery.row.choice1", "gallery.row.choice2"}) {
        // The expected state comes from the name: only the one ending in 2 may be checked, which
        // also shows that the earlier choice was released.
        EXPECT_EQ(entry(QString::fromLatin1(name)).value("checked").toBool(),
                  QString::fromLatin1(name).endsWith(u'2'))
            << name;
    }
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.action")));
    EXPECT_EQ(count("actionPresses"), 1);
    ASSERT_TRUE(rig_.type(QStringLiteral("gallery.field"), QStringLiteral("ok ё")));
    EXPECT_EQ(text(QStringLiteral("gallery.field")), QStringLiteral("ok ё"));
}

TEST_F(SharedViewsTest, ThePillShowsTheCurrentLanguageAndATapSwitchesEveryText) {
    EXPECT_EQ(text(QStringLiteral("languagePill.name")), QStringLiteral("Русский"));
    EXPECT_EQ(rig_.item(QStringLiteral("languagePill.flag"))->property("code"),
              QStringLiteral("ru"));
    EXPECT_TRUE(rig_.item(QStringLiteral("languagePill.flag"))->property("known").toBool());

    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.row.language")));
    LocaleNotifier& locale = rig_.container().get<LocaleNotifier>();
    // The click only starts the change of language, so the test waits for the notifier before it
    // reads any text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return locale.languageCode() == u"en"; }, 5000));
    EXPECT_EQ(text(QStringLiteral("languagePill.name")), QStringLiteral("English"));
    // Flag codes are not language codes: English, whose code is "en", is shown with the flag "us".
    EXPECT_EQ(rig_.item(QStringLiteral("languagePill.flag"))->property("code"),
              QStringLiteral("us"));
    // The row's own title follows at once.
    EXPECT_EQ(rig_.item(QStringLiteral("gallery.row.language"))->property("title"),
              QStringLiteral("Language"));

    // The app bar's button switches back.
    gallery_->setProperty("section", QStringLiteral("panels"));
    ASSERT_TRUE(rig_.click(QStringLiteral("gallery.languageButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locale.languageCode() == u"ru"; }, 5000));
    EXPECT_EQ(rig_.item(QStringLiteral("gallery.row.language"))->property("title"),
              QStringLiteral("Язык"));
}

// The dialog's answer, recorded when the task ends.
struct Answer {
    bool done = false;
    // Empty both before an answer and after a dismissal, which is why done is kept beside it.
    std::optional<bool> value;
};

// The task keeps only the pointer, so the Answer must live until the task ends. The value is
// stored before done is set, so whoever waits for done can read the value at once.
QCoro::Task<> ask(DialogHost& host, bool dismissible, Answer* answer) {
    answer->value = co_await host.confirm(
        ConfirmDialogContent{QStringLiteral("Remove?"), QStringLiteral("It cannot be undone."),
                             QStringLiteral("Remove"), QStringLiteral("Keep")},
        dismissible);
    answer->done = true;
}

TEST_F(SharedViewsTest, TheDialogAnswersTrueFalseOrNothing) {
    struct Case {
        const char* name;
        bool dismissible;
        const char* click;  // an item, or null for a tap outside the dialog
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"confirm", false, "confirmDialog.confirm", true},
        {"cancel", true, "confirmDialog.cancel", false},
        {"outside, dismissible", true, nullptr, std::nullopt},
    };
    DialogHost& host = rig_.container().get<DialogHost>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        spawn(ask(host, c.dismissible, &answer), "test");
        // The dialog opens after spawn returns. Waiting for a visible button with a width ensures
        // that there is something to click, not just an item that has yet to be laid out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* confirm = rig_.item(QStringLiteral("confirmDialog.confirm"));
                return confirm != nullptr && confirm->isVisible() && confirm->width() > 0;
            },
            5000));
        ScreenRig::settle(300);
        EXPECT_EQ(text(QStringLiteral("confirmDialog.title")), QStringLiteral("Remove?"));
        if (c.click != nullptr) {
            ASSERT_TRUE(rig_.click(QString::fromLatin1(c.click)));
        } else {
            // A point close to the window's corner, which the dialog does not cover.
            rig_.clickAt(QPointF(8, 8));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.done; }, 5000));
        // Cancel and dismissal must stay distinct: the first gives false, the second an optional
        // without a value.
        EXPECT_EQ(answer.value, c.expected);
        // Gives the closed dialog time to go, as the next round waits for a button of the same
        // name and could otherwise find the old one.
        ScreenRig::settle(300);
    }

    // Not dismissible: a tap outside leaves it open; only a button answers.
    Answer answer;
    spawn(ask(host, false, &answer), "test");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig_.item(QStringLiteral("confirmDialog.cancel")) != nullptr; }, 5000));
    ScreenRig::settle(300);
    rig_.clickAt(QPointF(8, 8));
    ScreenRig::settle(200);
    // Only done can show this, as an unanswered value and a dismissed one look the same.
    EXPECT_FALSE(answer.done);
    // Besides checking the button, this ends the task while the local answer it writes to still
    // exists.
    ASSERT_TRUE(rig_.click(QStringLiteral("confirmDialog.cancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.done; }, 5000));
    EXPECT_EQ(answer.value, false);
}

TEST_F(SharedViewsTest, TheSnackBarShowsAboveThePageAndItsActionRunsOnce) {
    SnackBarHost& snacks = rig_.container().get<SnackBarHost>();
    int undone = 0;
    SnackBarHost::Message message;
    message.text = QStringLiteral("Server removed");
    message.actionLabel = QStringLiteral("Undo");
    message.action = [&undone] { ++undone; };
    message.persistent = true;
    snacks.show(std::move(message));
    // Lets the window catch up with the host before its items are read and clicked.
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("snackBar.title")), QStringLiteral("Server removed"));
    ASSERT_TRUE(rig_.click(QStringLiteral("snackBar.action")));
    // One click must run the action once and also take the message down, both in the host and on
    // screen.
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(snacks.showing());
    EXPECT_FALSE(entry(QStringLiteral("snackBar")).value("visible").toBool());

    // Shown after the first message has gone, so this also proves that the bar comes back after
    // being closed by its action.
    snacks.showApp(QStringLiteral("check_circle"), QStringLiteral("Imported"),
                   QStringLiteral("3 servers"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(entry(QStringLiteral("snackBar")).value("visible").toBool());
    EXPECT_EQ(text(QStringLiteral("snackBar.subtitle")), QStringLiteral("3 servers"));
}

}  // namespace
}  // namespace orvane::test

namespace orvane {
namespace {

// The desktop's clipboard as the program uses it: what is set is read back as plain text.
TEST(QtClipboardTest, KeepsPlainText) {
    QtClipboard clipboard;
    // The last letter is outside ASCII, so the round trip also shows that such text comes back
    // unchanged.
    clipboard.setText(QStringLiteral("vless://id@host:443#ё"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("vless://id@host:443#ё"));
}

}  // namespace
}  // namespace orvane
