#include "app/presentation/app/qml_singletons.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

namespace orvane {

namespace {

// Kept on the engine itself, so the entry goes away with its engine and every engine of a
// process (tests make several) has its own.
constexpr char kAppShellProperty[] = "orvaneAppShell";
constexpr char kRouterProperty[] = "orvaneAppRouter";

}  // namespace

void setQmlAppShell(QQmlEngine& engine, AppShell* shell) {
    engine.setProperty(kAppShellProperty, QVariant::fromValue(QPointer<AppShell>(shell)));
}

AppShell* AppShellSingleton::create(QQmlEngine* engine, QJSEngine* /*jsEngine*/) {
    AppShell* shell = engine->property(kAppShellProperty).value<QPointer<AppShell>>();
    if (shell != nullptr) {
        // Without this the engine would delete the shell as it goes, under the feet of its owner.
        QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
    }
    return shell;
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

AppStringsObject* StringsSingleton::create(QQmlEngine* /*engine*/, QJSEngine* /*jsEngine*/) {
    return new AppStringsObject;
}

}  // namespace orvane
