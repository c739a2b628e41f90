/*
 * Builds the table that pairs each screen's name with its QML file and a factory for its view
 * model, and the factory for the tab shell's view model. No view model is made here: the returned
 * factories do that when they are called, with the parameters and owner given then. They capture
 * the container by reference, so it must outlive both the screen set and the shell factory.
 */
#include "app/presentation/app/app_screens.h"

#include "app/presentation/screens/add_orvane_subscription/add_orvane_subscription_view_model.h"
#include "app/presentation/screens/add_server/add_server_view_model.h"
#include "app/presentation/screens/bridges/bridges_view_model.h"
#include "app/presentation/screens/home/home_view_model.h"
#include "app/presentation/screens/main_shell/main_shell_view_model.h"
#include "app/presentation/screens/profiles/profiles_view_model.h"
#include "app/presentation/screens/routing_import/routing_import_view_model.h"
#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"

namespace orvane {

namespace {

// A screen whose view model V is made from the container and the page's parameters by
// V::create(container, parameters, owner).
template <typename V>
ScreenDefinition screen(AppContainer& container, const char* qmlFile) {
    // The path is copied into a QString, so the definition does not depend on the literal passed
    // in.
    return ScreenDefinition{
        QString::fromLatin1(qmlFile),
        [&container](const RouteParameters& parameters, QObject* owner) {
            // The cast brings every view model type down to one result type, so all factories fit
            // the same field. It needs V to be a complete type derived from QObject, hence the
            // view model headers above.
            return static_cast<QObject*>(V::create(container, parameters, owner));
        }};
}

}  // namespace

ScreenSet appScreens(AppContainer& container) {
    ScreenSet screens;
    // Each key is the base name of its QML file: "BridgesScreen" goes with
    // bridges/BridgesScreen.qml.
    screens.emplace(
        QStringLiteral("BridgesScreen"),
        screen<BridgesViewModel>(container, "presentation/screens/bridges/BridgesScreen.qml"));
    // The two path literals join into one string, so the slash that ends the first must stay.
    screens.emplace(
        QStringLiteral("AddOrvaneSubscriptionScreen"),
        screen<AddOrvaneSubscriptionViewModel>(container,
                                               "presentation/screens/add_orvane_subscription/"
                                               "AddOrvaneSubscriptionScreen.qml"));
    screens.emplace(QStringLiteral("AddServerScreen"),
                    screen<AddServerViewModel>(
                        container, "presentation/screens/add_server/AddServerScreen.qml"));
    screens.emplace(QStringLiteral("RoutingImportScreen"),
                    screen<RoutingImportViewModel>(
                        container, "presentation/screens/routing_import/RoutingImportScreen.qml"));
    screens.emplace(QStringLiteral("HomeScreen"),
                    screen<HomeViewModel>(container, "presentation/screens/home/HomeScreen.qml"));
    screens.emplace(
        QStringLiteral("SubscriptionSettingsScreen"),
        screen<SubscriptionSettingsViewModel>(
            container,
            "presentation/screens/subscription_settings/SubscriptionSettingsScreen.qml"));
    screens.emplace(
        QStringLiteral("ProfilesScreen"),
        screen<ProfilesViewModel>(container, "presentation/screens/profiles/ProfilesScreen.qml"));
    return screens;
}

ShellFactory appShell(AppContainer& container) {
    return [&container](AppRouter& router, std::function<void()> closeWindow, QObject* owner) {
        // closeWindow arrives by value and is moved on. The lambda gives away nothing it captured,
        // so it can be called more than once.
        return static_cast<QObject*>(MainShellViewModel::create(
            container, ShellContext{router, std::move(closeWindow)}, owner));
    };
}

}  // namespace orvane
