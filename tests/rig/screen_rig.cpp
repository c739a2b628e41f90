/*
 * Builds a working application window for one test, drives it and takes it down again. The
 * constructor goes from stores to container to window, and each stage needs the one before it.
 * load() then hangs one screen at a time on the root page, and lookups, clicks and pictures work
 * on the whole window, dialogs included. Changes of look go through the application's own
 * notifiers, and shoot() reads the look back from there to name its files. Animations advance only
 * while the event loop runs, so tests call settle() between an action and a picture.
 */
#include "tests/rig/screen_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include "app/l10n/app_locale.h"
#include "app/presentation/app/app_screens.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"
#include "tools/ui_map/ui_map.h"

namespace orvane::test {

namespace {

// The window's page: the screen under the window's one snack bar.
constexpr char kRigPage[] = R"(
import QtQuick
import Orvane

Rectangle {
    objectName: "rigPage"
    color: Theme.pageBackground
    SnackBarView {
        z: 10
        bottomInset: 0
    }
}
)";

}  // namespace

// The checks here are EXPECT because a fatal assertion cannot be used in a constructor. A failure
// is recorded and the test runs on, which is why load() has to cope with a missing root page.
ScreenRig::ScreenRig() {
    EXPECT_TRUE(dir_.isValid());
    storage_ = std::make_unique<AppLocalStorage>(protectedStore_, dir_.filePath("Documents"),
                                                 dir_.filePath("program"));
    awaitTask(storage_->initialize());
    // The container is given the rig's own fakes. They are members declared before container_, so
    // they outlive it.
    container_ = std::make_unique<AppContainer>(PlatformBundle{
        *storage_, protectedStore_, clock_, channel_, localAuth_, &clipboard_, &urls_});
    view_ = std::make_unique<QQuickView>();
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    // The import path and the container's objects must be in the engine before setSource(), since
    // the rig page imports Orvane and reads Theme as it loads.
    view_->engine()->addImportPath(QStringLiteral("qrc:/"));
    container_->exposeTo(*view_->engine());
    const QString page = dir_.filePath(QStringLiteral("RigPage.qml"));
    QFile file(page);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kRigPage) > 0);
    // Closing flushes the text to disk before the engine reads the file.
    file.close();
    view_->setSource(QUrl::fromLocalFile(page));
    EXPECT_NE(view_->rootObject(), nullptr) << qPrintable(view_->errors().value(0).toString());
    view_->resize(400, 800);
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    // Dialogs need an item of the window to open in, and the root object exists only after
    // setSource().
    container_->get<DialogHost>().setView(view_->rootObject());
}

// The order matters. The screen goes first, while what its bindings read is still there, then the
// window with its engine. The router follows, before the container its screens were made from, and
// the storage goes last. The locale is shared by the whole process, so it is set back for the next
// test.
ScreenRig::~ScreenRig() {
    delete content_.data();
    view_.reset();
    router_.reset();
    container_.reset();
    test::closeAppStores();
    storage_.reset();
    CurrentAppLocale::setLocale(AppLocale());
}

// Later calls return the same router with whatever state it has reached.
AppRouter& ScreenRig::useAppRouter() {
    if (!router_) {
        router_ = std::make_unique<AppRouter>(
            appRouteTable(appScreens(*container_)),
            ExternalLinkPolicy{[] { return true; }, [](const QString&) {}});
        setQmlRouter(*view_->engine(), router_.get());
    }
    return *router_;
}

QQuickItem* ScreenRig::load(const QUrl& url, const QVariantMap& properties) {
    QQuickItem* page = view_->rootObject();
    if (page == nullptr) {
        return nullptr;
    }
    // The old screen goes before the new one is made, so that item() cannot find a name in the
    // wrong screen. If the new one fails to load, the page stays empty.
    delete content_.data();
    QQmlComponent component(view_->engine(), url);
    QVariantMap initial = properties;
    // Set as an initial property so that bindings on the parent have a value while the screen is
    // being made. It replaces a "parent" passed by the caller.
    initial.insert(QStringLiteral("parent"), QVariant::fromValue(page));
    auto* made = qobject_cast<QQuickItem*>(component.createWithInitialProperties(initial));
    if (made == nullptr) {
        ADD_FAILURE() << "the screen did not load: " << qPrintable(component.errorString());
        return nullptr;
    }
    // Keeps the QML garbage collector from deleting the screen, which the rig deletes itself.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    made->setParent(page);
    made->setParentItem(page);
    // The size is copied once: a screen without its own binding does not follow a later resize of
    // the window.
    made->setWidth(page->width());
    made->setHeight(page->height());
    content_ = made;
    settle(100);
    return made;
}

void ScreenRig::setLook(Look look) {
    const bool dark = look == Look::darkRu || look == Look::darkEn;
    const bool russian = look == Look::lightRu || look == Look::darkRu;
    awaitTask(container_->get<ThemeModeNotifier>().setThemeMode(dark ? ThemeMode::dark
                                                                     : ThemeMode::light));
    awaitTask(container_->get<LocaleNotifier>().setLocale(
        AppLocale(russian ? QStringLiteral("ru") : QStringLiteral("en"))));
    // One wait covers both changes.
    settle();
}

void ScreenRig::forEachLook(const std::function<void(Look)>& step) {
    // The rig is left in dark English afterwards.
    for (const Look look : {Look::lightRu, Look::lightEn, Look::darkRu, Look::darkEn}) {
        setLook(look);
        step(look);
    }
}

QQuickItem* ScreenRig::item(const QString& name) const {
    return uimap::findItem(view_->contentItem(), name);
}

bool ScreenRig::click(const QString& name) {
    QQuickItem* target = item(name);
    const bool clicked = target != nullptr && uimap::click(target);
    // Delivers events the click has queued. Animations it starts still need settle().
    QCoreApplication::processEvents();
    return clicked;
}

bool ScreenRig::type(const QString& name, const QString& text) {
    QQuickItem* target = item(name);
    const bool typed = target != nullptr && uimap::typeText(target, text);
    QCoreApplication::processEvents();
    return typed;
}

void ScreenRig::clickAt(QPointF point) {
    // toPoint() rounds, so (10.6, 20.4) is clicked at (11, 20).
    QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    QCoreApplication::processEvents();
}

QJsonArray ScreenRig::items() const {
    return uimap::itemMap(view_->contentItem());
}

QString ScreenRig::lookSuffix() const {
    const bool dark = container_->get<Theme>().dark();
    const bool russian = container_->get<LocaleNotifier>().languageCode() == u"ru";
    return QStringLiteral("%1-%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                       russian ? QStringLiteral("ru") : QStringLiteral("en"));
}

QImage ScreenRig::shoot(const QString& screen, const QString& state) {
    const QImage picture = uimap::shot(view_.get());
    const QString folder = QStringLiteral(ORVANE_RIG_ARTIFACTS);
    QDir().mkpath(folder);
    // For example "subscription-settings" and "default" in light English give
    // subscription-settings-default-light-en. The same screen, state and look overwrite the
    // earlier files, so each state needs its own name.
    const QString base = QStringLiteral("%1/%2-%3-%4").arg(folder, screen, state, lookSuffix());
    EXPECT_TRUE(picture.save(base + QStringLiteral(".png"))) << qPrintable(base);
    QFile map(base + QStringLiteral(".items.json"));
    EXPECT_TRUE(map.open(QIODevice::WriteOnly) &&
                map.write(QJsonDocument(items()).toJson(QJsonDocument::Indented)) > 0);
    return picture;
}

void ScreenRig::settle(int ms) {
    // Keeps the event loop running, where a plain sleep would freeze the animations. The rig's
    // fake clock is not moved.
    QTest::qWait(ms);
}

}  // namespace orvane::test
