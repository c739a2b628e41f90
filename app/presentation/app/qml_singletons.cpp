#include "app/presentation/app/qml_singletons.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

// Kept on the engine itself, so the entry goes away with its engine and every engine of a
// process (tests make several) has its own.
constexpr char kAppShellProperty[] = "orvaneAppShell";
constexpr char kRouterProperty[] = "orvaneAppRouter";

AppShell* namedShell(QQmlEngine* engine) {
    return engine->property(kAppShellProperty).value<QPointer<AppShell>>();
}

}  // namespace

void setQmlAppShell(QQmlEngine& engine, AppShell* shell) {
    engine.setProperty(kAppShellProperty, QVariant::fromValue(QPointer<AppShell>(shell)));
}

AppShell* AppShellSingleton::create(QQmlEngine* engine, QJSEngine* /*jsEngine*/) {
    AppShell* shell = namedShell(engine);
    if (shell != nullptr) {
        // Without this the engine would delete the shell as it goes, under the feet of its owner.
        QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
    }
    return shell;
}

Theme* ThemeSingleton::create(QQmlEngine* engine, QJSEngine* jsEngine) {
    Theme* theme = AppContainer::exposedTo(engine) != nullptr
                       ? containerSingleton<Theme>(engine, jsEngine)
                       : new Theme;
    if (AppShell* shell = namedShell(engine)) {
        theme->setSystemDark(shell->dark());
        QObject::connect(shell, &AppShell::darkChanged, theme,
                         [theme, shell] { theme->setSystemDark(shell->dark()); });
    }
    return theme;
}

void setQmlRouter(QQmlEngine& engine, AppRouter* router) {
    engine.setProperty(kRouterProperty, QVariant::fromValue(QPointer<AppRouter>(router)));
}

AppRouter* AppRouterSingleton::create(QQmlEngine* engine, QJSEngine* /*jsEngine*/) {
    AppRouter* router = engine->property(kRouterProperty).value<QPointer<AppRouter>>();
    if (router != nullptr) {
        QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    }
    return router;
}

AppStringsObject* StringsSingleton::create(QQmlEngine* engine, QJSEngine* /*jsEngine*/) {
    // The texts are those of the language holder: made now, it makes the stored language current
    // before the first text is read.
    if (AppContainer* container = AppContainer::exposedTo(engine)) {
        guardInvokable("Strings.create", [container] { container->get<LocaleNotifier>(); });
    }
    return new AppStringsObject;
}

}  // namespace orvane
