/*
 * Checks the consent dialog shown before a subscription is imported, and the request object that
 * holds its choice. The window tests show a real QQuickView, open the dialog from its page, find
 * items by object name or text and click them, while record() stores the answer once the task
 * ends. The remaining tests do without the dialog: they ask where there is no window, or call the
 * request object directly.
 */
#include "app/presentation/widgets/subscription_privacy_dialog.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>
#include <optional>

#include "app/l10n/app_locale.h"

namespace orvane {
namespace {

using Answer = std::optional<HwidPrivacyMode>;

// The two levels of optional differ: the outer one is empty while the question is open, the inner
// one when the user gave no consent.
QCoro::Task<> record(QCoro::Task<Answer> task, std::optional<Answer>* out) {
    *out = co_await task;
}

// Searches depth first through childItems(), the visual tree, and returns the first match, a
// parent before its children. A null root gives null.
template <typename Match>
QQuickItem* findItem(QQuickItem* root, const Match& match) {
    if (root == nullptr) {
        return nullptr;
    }
    if (match(root)) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, match)) {
            return found;
        }
    }
    return nullptr;
}

class SubscriptionPrivacyDialogTest : public testing::Test {
  protected:
    // The locale is fixed to English because the texts are compared with the English strings.
    // TearDown puts the default back, as the locale is shared by the whole process.
    void SetUp() override {
        CurrentAppLocale::setLocale(AppLocale(u"en"));
        view_.engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view_.engine());
        component.setData("import QtQuick\nItem { objectName: \"screen\" }",
                          QUrl(QStringLiteral("qrc:/privacy_dialog_test.qml")));
        QObject* root = component.create();
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        view_.setContent(QUrl(QStringLiteral("qrc:/privacy_dialog_test.qml")), &component, root);
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        // The checks below count on 400 by 800: the barrier's size, the card's width and the
        // points clicked near the corners.
        view_.resize(400, 800);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }
    void TearDown() override { CurrentAppLocale::setLocale(AppLocale()); }

    // Closing may take a while, so this waits up to 5 s for the object to leave the view's tree,
    // not just for it to be hidden.
    bool dialogGone() {
        return QTest::qWaitFor(
            [&] {
                return view_.findChild<QObject*>(QStringLiteral("subscriptionPrivacyDialog")) ==
                       nullptr;
            },
            5000);
    }

    // Asks from the view's page and waits until the dialog is open.
    QObject* ask() {
        // A QCoro task runs at once up to its first wait, so the dialog can be looked up on the
        // next line. The task is kept in waiting_ because it must live until the answer comes.
        waiting_.emplace(record(requestSubscriptionImportConsent(view_.rootObject()), &answer_));
        QObject* dialog = view_.findChild<QObject*>(QStringLiteral("subscriptionPrivacyDialog"));
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog";
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
        return dialog;
    }
    // Starts from the window's content item and not from the page, since the dialog lies over the
    // whole window. Hidden items are passed over.
    QQuickItem* named(const QString& name) {
        return findItem(view_.contentItem(), [&](QQuickItem* item) {
            return item->objectName() == name && item->isVisible();
        });
    }
    // An item without a `text` property reads as an empty string, so it cannot match a text that
    // is not empty.
    QQuickItem* showingText(const QString& text) {
        return findItem(view_.contentItem(), [&](QQuickItem* item) {
            return item->isVisible() && item->property("text").toString() == text;
        });
    }
    // The assertion only leaves this helper. The test goes on, and fails at its next wait for an
    // answer.
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        // Scene coordinates are the window's own, which is what mouseClick expects.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view_, Qt::LeftButton, {}, centre.toPoint());
    }
    void clickAt(QPoint point) { QTest::mouseClick(&view_, Qt::LeftButton, {}, point); }

    QQuickView view_;
    std::optional<QCoro::Task<>> waiting_;
    std::optional<Answer> answer_;
};

TEST_F(SubscriptionPrivacyDialogTest, ShowsTheTextsAndGivesTheChosenMode) {
    QObject* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    const AppStrings en{AppLocale(u"en")};
    for (const QString& text :
         {en.addSubscriptionTitle(), en.subscriptionPrivacyBody(), en.subscriptionPrivacyFooter(),
          en.hwidTransferTitle(), en.allow(), en.cancel()}) {
        EXPECT_NE(showingText(text), nullptr) << text.toStdString();
    }
    for (const char* mode : {"real", "random", "none"}) {
        QQuickItem* choice =
            named(QStringLiteral("subscriptionPrivacyDialog.mode.") + QLatin1String(mode));
        ASSERT_NE(choice, nullptr) << mode;
        // Of the three modes only "real" is checked before the user has chosen.
        EXPECT_EQ(choice->property("checked").toBool(), QLatin1String(mode) == u"real");
    }

    // The dialog dims the window itself: a barrier over the whole window at 52 %, a card of at
    // most 420 with radius 22 and a red border, and the waves at 0.7 between them.
    QQuickItem* barrier = named(QStringLiteral("subscriptionPrivacyDialog.barrier"));
    ASSERT_NE(barrier, nullptr);
    EXPECT_EQ(barrier->size(), QSizeF(400, 800));
    EXPECT_NEAR(barrier->property("color").value<QColor>().alphaF(), 0.52, 0.01);
    QQuickItem* card = named(QStringLiteral("subscriptionPrivacyDialog.card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 360);  // the window less its margins of 20
    EXPECT_EQ(card->property("radius").toDouble(), 22);
    const QColor border =
        card->property("border").value<QObject*>()->property("color").value<QColor>();
    // rgb() leaves the opacity out, so colour and opacity are checked apart, the latter with a
    // tolerance.
    EXPECT_EQ(border.rgb(), QColor(0xEF, 0x44, 0x44).rgb());
    EXPECT_NEAR(border.alphaF(), 0.32, 0.01);
    QQuickItem* waves = named(QStringLiteral("pulsingEdgeWaves"));
    ASSERT_NE(waves, nullptr);
    EXPECT_DOUBLE_EQ(waves->property("intensity").toDouble(), 0.7);
    const QColor allow = named(QStringLiteral("subscriptionPrivacyDialog.allow"))
                             ->property("background")
                             .value<QQuickItem*>()
                             ->property("color")
                             .value<QColor>();
    EXPECT_EQ(allow, QColor(0xDC, 0x26, 0x26));

    // A tap on the barrier, beside the card or at the window's corners, neither closes it nor
    // answers.
    clickAt(QPoint(3, 3));
    clickAt(QPoint(397, 797));
    clickAt(barrier->mapToScene(QPointF(200, 10)).toPoint());
    // Gives a wrong close or answer time to happen; checked at once, the dialog could still count
    // as open.
    QTest::qWait(50);
    EXPECT_TRUE(dialog->property("opened").toBool());
    EXPECT_FALSE(answer_.has_value());

    click(named(QStringLiteral("subscriptionPrivacyDialog.mode.random")));
    EXPECT_TRUE(named(QStringLiteral("subscriptionPrivacyDialog.mode.random"))
                    ->property("checked")
                    .toBool());
    // The choices exclude each other: checking "random" has to clear "real".
    EXPECT_FALSE(
        named(QStringLiteral("subscriptionPrivacyDialog.mode.real"))->property("checked").toBool());
    click(named(QStringLiteral("subscriptionPrivacyDialog.allow")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer_.has_value(); }, 5000));
    EXPECT_EQ(*answer_, HwidPrivacyMode::random);
    EXPECT_TRUE(dialogGone());
}

TEST_F(SubscriptionPrivacyDialogTest, AllowAtOnceGivesRealAndCancelGivesNothing) {
    ASSERT_NE(ask(), nullptr);
    click(named(QStringLiteral("subscriptionPrivacyDialog.allow")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer_.has_value(); }, 5000));
    EXPECT_EQ(*answer_, HwidPrivacyMode::real);

    // An answer left from the first round would satisfy the next wait at once.
    answer_.reset();
    // ask() finds the dialog by name, so the old one must be gone or it could be taken for the new
    // one.
    ASSERT_TRUE(dialogGone());
    ASSERT_NE(ask(), nullptr);
    click(named(QStringLiteral("subscriptionPrivacyDialog.mode.none")));
    click(named(QStringLiteral("subscriptionPrivacyDialog.cancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer_.has_value(); }, 5000));
    // The outer optional is set and the inner one empty: cancelling discards the "none" chosen
    // just before.
    EXPECT_FALSE(answer_->has_value());
}

// Both answers are there without the event loop having run, so the task must end at once and not
// wait for a dialog that cannot be shown.
TEST(SubscriptionPrivacyConsentTest, WithoutAWindowTheAnswerIsNothing) {
    std::optional<Answer> answer;
    auto none = record(requestSubscriptionImportConsent(nullptr), &answer);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());

    answer.reset();
    // A real item that was never put into a window; its window() is null.
    QQuickItem detached;
    auto windowless = record(requestSubscriptionImportConsent(&detached), &answer);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

TEST(SubscriptionPrivacyConsentTest, TheTextsFollowTheLanguage) {
    // The strings are handed in, so this object speaks Russian whatever the current locale is.
    const SubscriptionPrivacyRequest ru{AppStrings(AppLocale(u"ru"))};
    EXPECT_EQ(ru.title(), u"Добавление подписки");
    EXPECT_EQ(ru.allowText(), u"Разрешить");
    const QVariantList choices = ru.choices();
    // Each choice is a map with a mode, a label and a description. The order matters, as the list
    // is compared as a whole.
    ASSERT_EQ(choices.size(), 3);
    QStringList modes;
    for (const QVariant& choice : choices) {
        const QVariantMap map = choice.toMap();
        modes << map.value(QStringLiteral("mode")).toString();
        EXPECT_FALSE(map.value(QStringLiteral("label")).toString().isEmpty());
        EXPECT_FALSE(map.value(QStringLiteral("description")).toString().isEmpty());
    }
    EXPECT_EQ(modes, (QStringList{u"real"_qs, u"random"_qs, u"none"_qs}));
    EXPECT_EQ(ru.mode(), u"real");
}

TEST(SubscriptionPrivacyConsentTest, OnlyTheLastChoiceBeforeAllowCounts) {
    SubscriptionPrivacyRequest request{AppStrings(AppLocale(u"en"))};
    request.choose(QStringLiteral("random"));
    // An unknown mode is ignored, and the earlier choice of "random" stays.
    request.choose(QStringLiteral("no such mode"));
    EXPECT_EQ(request.mode(), u"random");
    request.confirm();
    ASSERT_TRUE(request.answer().has_value());
    EXPECT_EQ(*request.answer(), HwidPrivacyMode::random);
    // Answered once: a later cancel or choice changes nothing.
    request.cancel();
    request.choose(QStringLiteral("none"));
    EXPECT_EQ(*request.answer(), HwidPrivacyMode::random);

    SubscriptionPrivacyRequest cancelled{AppStrings(AppLocale(u"en"))};
    cancelled.choose(QStringLiteral("none"));
    cancelled.cancel();
    // Confirming after a cancel must not turn the refusal into consent.
    cancelled.confirm();
    EXPECT_FALSE(cancelled.answer().has_value());
}

}  // namespace
}  // namespace orvane
