/*
 * Checks that language, accent and theme mode reach a live QML page and survive a restart. The
 * fixture builds storage, container and view in that order and takes them down in reverse, while
 * the folder and the fakes stay for the whole test. Each change goes through a function of the
 * page, and its effect is read from the label's text or from pixels of the rendered window. A
 * second start over the same folder then has to show the same state.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/theme/color_scheme.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane {
namespace {

// A page that shows a text of the table and a swatch of the theme, and changes language, accent
// and mode through the holders' singletons, as the screens will.
constexpr char kPage[] = R"(
import QtQuick
import Orvane

Rectangle {
    width: 200
    height: 100
    color: Theme.pageBackground

    function switchLanguage() { AppLanguage.switchLanguage() }
    function pickAccent(color) { AccentColor.choose(color) }
    function pickMode(mode) { ThemeMode.choose(mode) }

    Text {
        objectName: "label"
        text: Strings.connected
        font: Theme.bodyMedium
        color: Theme.onSurface
    }
    Rectangle {
        objectName: "swatch"
        x: 100
        width: 100
        height: 100
        color: Theme.primary
    }
}
)";

// The real stores in a private folder and the container of the application over them; start()
// opens them again, as the program does when it starts.
class AppearanceQmlTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Also runs when start() gave up halfway; resetting an empty pointer does nothing.
    void TearDown() override {
        stop();
        CurrentAppLocale::setLocale(AppLocale());
    }

    // Order matters: storage is initialized before the container is built on it, and the
    // singletons are exposed before the page loads, because its bindings use them at once. A
    // failed assertion returns from here only, not from the calling test.
    void start() {
        storage_ = std::make_unique<AppLocalStorage>(protectedStore_, dir_.filePath("Documents"),
                                                     dir_.filePath("program"));
        test::awaitTask(storage_->initialize());
        container_ = std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protectedStore_, clock_, channel_, localAuth_});
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/"));
        container_->exposeTo(*view_->engine());
        const QString page = dir_.filePath(QStringLiteral("AppearancePage.qml"));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kPage) > 0);
        file.close();
        view_->setSource(QUrl::fromLocalFile(page));
        ASSERT_NE(view_->rootObject(), nullptr);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // Releases users before what they use: the view's bindings refer to objects exposed by the
    // container, and the container was given the storage.
    void stop() {
        view_.reset();
        container_.reset();
        test::closeAppStores();
        storage_.reset();
        // What the next start shows must come from the store, not from this process.
        CurrentAppLocale::setLocale(AppLocale());
    }

    QString label() const {
        return view_->rootObject()->findChild<QQuickItem*>("label")->property("text").toString();
    }
    // The swatch covers x from 100 to 200 and y from 0 to 100, so (150, 50) is its centre. Reading
    // the rendered pixel tests what is drawn, not just the property's value.
    QColor swatch() const { return view_->grabWindow().pixelColor(150, 50); }
    // Untyped parameters of QML functions are seen as QVariant, so the argument must be passed as
    // one for the method to be found. An invalid variant, the default, means a call without
    // arguments.
    void call(const char* function, const QVariant& argument = {}) {
        if (argument.isValid()) {
            ASSERT_TRUE(QMetaObject::invokeMethod(view_->rootObject(), function,
                                                  Q_ARG(QVariant, argument)));
        } else {
            ASSERT_TRUE(QMetaObject::invokeMethod(view_->rootObject(), function));
        }
    }

    // The members down to localAuth_ live across stop() and start(), so the second run finds what
    // the first one stored; the three pointers are rebuilt each time.
    QTemporaryDir dir_;
    test::FakeProtectedStore protectedStore_;
    test::FakeScheduler clock_;
    MethodChannel channel_{kVpnChannelName};
    test::FakeLocalAuth localAuth_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(AppearanceQmlTest, SwitchingLanguageAndAccentChangesTextsAndColoursAndIsKept) {
    start();
    // The folder is new, so the first start has to show the defaults: the default accent in its
    // light scheme and the Russian text.
    const QColor defaultPrimary =
        QColor::fromRgba(ColorScheme::fromSeed(kDefaultAccentColor, false).primary);
    EXPECT_EQ(label(), u"Подключено");
    EXPECT_EQ(swatch(), defaultPrimary);

    call("switchLanguage");
    // Read without waiting: the label's binding has to be updated by the time the call returns.
    EXPECT_EQ(label(), u"Connected");

    call("pickAccent", QColor(0x10, 0xB9, 0x81));
    // The colour 10 B9 81 with full opacity is 0xFF10B981, so this seed matches the accent just
    // picked.
    const QColor green = QColor::fromRgba(ColorScheme::fromSeed(0xFF10B981, false).primary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return swatch() == green; }, 5000));

    call("pickMode", QStringLiteral("dark"));
    const ColorScheme dark = ColorScheme::fromSeed(0xFF10B981, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return swatch() == QColor::fromRgba(dark.primary); }, 5000));
    // The point (5, 90) lies left of the swatch and below the single line of text, so it shows the
    // page background.
    EXPECT_EQ(view_->grabWindow().pixelColor(5, 90), QColor::fromRgba(dark.surfaceContainerLowest));

    stop();
    start();
    EXPECT_EQ(label(), u"Connected");
    // The dark primary is derived from both accent and mode, so this one pixel shows that both
    // were kept.
    EXPECT_EQ(swatch(), QColor::fromRgba(dark.primary));
}

}  // namespace
}  // namespace orvane
