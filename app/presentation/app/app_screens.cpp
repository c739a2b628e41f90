#include "app/presentation/app/app_screens.h"

#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"

namespace orvane {

namespace {

// A screen whose view model V is made from the container and the page's parameters by
// V::create(container, parameters, owner).
template <typename V>
ScreenDefinition screen(AppContainer& container, const char* qmlFile) {
    return ScreenDefinition{
        QString::fromLatin1(qmlFile),
        [&container](const RouteParameters& parameters, QObject* owner) {
            return static_cast<QObject*>(V::create(container, parameters, owner));
        }};
}

}  // namespace

ScreenSet appScreens([[maybe_unused]] AppContainer& container) {
    ScreenSet screens;
    // screens.emplace(QStringLiteral("HomeScreen"),
    //                 screen<HomeViewModel>(container,
    //                 "presentation/screens/home/HomeScreen.qml"));
    screens.emplace(
        QStringLiteral("SubscriptionSettingsScreen"),
        screen<SubscriptionSettingsViewModel>(
            container,
            "presentation/screens/subscription_settings/SubscriptionSettingsScreen.qml"));
    return screens;
}

}  // namespace orvane
