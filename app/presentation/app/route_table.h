#pragma once

// The one list of the application's in-app paths. Each route names its path, the page it shows
// (with its QML file and, once a screen has one, the factory of its view model), the navigator
// that shows it, its transition and its guard (a redirect that runs before the page is built).
// The table is plain data: the router reads it, a test can hand the router a table of its own.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// The navigator above the tab shell; a page shown on it covers the bottom navigation.
constexpr int kRootNavigator = -1;
constexpr int kTabCount = 4;

enum class PageTransition {
    // Tab roots: fade in while sliding up from 3 % of the height.
    fade,
    // Every other page: slides in from the side and can be dragged away sideways to go back.
    swipe,
};

// The values a page is given, in the order the page declares them. A value may be absent (the
// query of "/add" without "url"), which is not the same as empty.
using RouteParameters = std::vector<std::pair<QString, std::optional<QString>>>;

// A location as a route sees it: the path with its parameters, the query decoded.
struct RouteState {
    QString location;
    QString path;
    QHash<QString, QString> pathParameters;
    QHash<QString, QString> query;

    [[nodiscard]] std::optional<QString> queryValue(const QString& name) const;
    // The path parameter, or the empty text when the path has none of that name.
    [[nodiscard]] QString pathParameter(const QString& name) const;
};

// Whether a link from outside may be opened now, and where to keep it until it may. The root view
// hands both in; the router never decides them itself.
struct ExternalLinkPolicy {
    std::function<bool()> canOpen;
    // A newer link replaces an older one.
    std::function<void(const QString& link)> queue;
};

// A redirect: the location to go to instead, or nothing to let the route show its page.
using RouteGuard =
    std::function<std::optional<QString>(const RouteState&, const ExternalLinkPolicy&)>;
using RouteParametersOf = std::function<RouteParameters(const RouteState&)>;
// Builds the page's view model, owned by `owner` (the page), from the page's parameters.
using ViewModelFactory = std::function<QObject*(const RouteParameters&, QObject* owner)>;

struct RouteDefinition {
    // "/more/presets/:id/edit": ":name" stands for one non-empty segment.
    QString path;
    // Empty for a route that only redirects.
    QString page;
    // Inside the QML module, e.g. "presentation/app/PlaceholderPage.qml".
    QString qmlFile;
    // The tab this route belongs to, or kRootNavigator for a route outside the tab shell.
    int branch = kRootNavigator;
    // A route of a tab whose page is shown on the root navigator, above the whole shell. It keeps
    // its tab's root page below it.
    bool aboveShell = false;
    PageTransition transition = PageTransition::swipe;
    RouteGuard guard;
    RouteParametersOf parameters;
    // None while the page is a placeholder.
    ViewModelFactory viewModel;

    // The root page of a tab.
    [[nodiscard]] bool isTabRoot() const { return branch != kRootNavigator && !aboveShell; }
    // kRootNavigator or the tab whose stack shows the page.
    [[nodiscard]] int navigator() const { return isTabRoot() ? branch : kRootNavigator; }
};

struct RouteTable {
    // Matched in this order: the first route whose path fits wins.
    std::vector<RouteDefinition> routes;
    // The page shown for a location that nothing matches.
    RouteDefinition notFound;
    // The path of each tab's root page, by tab index.
    std::vector<QString> tabPaths;
    // Redirects of one navigation beyond this many show the not-found page.
    int redirectLimit = 5;
};

// A screen that exists: its QML file inside the module and how its view model is made. Pages of
// the table that have none show the placeholder.
struct ScreenDefinition {
    QString qmlFile;
    ViewModelFactory viewModel;
};
// By page name ("HomeScreen").
using ScreenSet = std::map<QString, ScreenDefinition>;

// The application's routes: the four tabs, then the routes above the shell, each page shown by
// its screen in `screens` where there is one.
RouteTable appRouteTable(const ScreenSet& screens = {});

// The QML file every page uses until its screen exists: it shows the page's name and parameters.
inline constexpr char kPlaceholderQml[] = "presentation/app/PlaceholderPage.qml";

}  // namespace orvane
