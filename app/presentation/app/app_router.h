#pragma once

// The router: turns a location ("/more/presets/abc", "/add?url=…", or a link from outside such as
// "orvane://install-sub?url=…") into a page, runs the redirects on the way, and keeps the page
// stacks that the views show: the root navigator's stack, whose bottom is the tab shell, and one
// stack per tab inside the shell. The views follow the stacks through stackChanged(); nothing
// here needs a window, so the whole navigation is tested without one.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/presentation/app/deep_links.h"
#include "app/presentation/app/route_table.h"

namespace orvane {

// What a location leads to after every redirect.
struct RouteResolution {
    // The location the page was found for; the asked one when nothing redirected.
    QString location;
    // Index into the table's routes; nullopt when the not-found page shows.
    std::optional<std::size_t> route;
    RouteParameters parameters;
    // Why nothing matched; empty when a route did.
    QString error;
};

// One page on a stack.
struct PageEntry {
    // Unique among the pages the router shows: the location for a page reached by going there
    // (going to the same location again keeps the page), the location and a count for a pushed
    // one.
    QString key;
    QString location;
    // Index into the table's routes; kShellRoute for the tab shell, kNotFoundRoute for the
    // not-found page.
    int route = 0;
    RouteParameters parameters;

    static constexpr int kShellRoute = -2;
    static constexpr int kNotFoundRoute = -1;
    [[nodiscard]] bool isShell() const { return route == kShellRoute; }
};

class AppRouter;

// Makes the tab shell's view model, owned by `owner`, for the router it drives; `closeWindow`
// closes the window as its close button does.
using ShellFactory =
    std::function<QObject*(AppRouter& router, std::function<void()> closeWindow, QObject* owner)>;

class AppRouter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY locationChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
  public:
    // Starts at "/" (the first tab). `links` decides about links from outside.
    AppRouter(RouteTable table, ExternalLinkPolicy links, QObject* parent = nullptr);

    // Runs the redirects for `location` and finds its page. A redirect may queue a link: this is
    // the navigation's first step, not a dry run.
    RouteResolution resolve(const QString& location);

    // Replaces the current location: a tab's path shows that tab (its other pages dropped), a
    // path below a tab shows its page above the shell over that tab's root, any other path shows
    // its page alone on the root navigator.
    Q_INVOKABLE void go(const QString& location);
    // Stacks the location's page over the current page. A tab's root cannot be stacked: pushing
    // one goes to it.
    Q_INVOKABLE void push(const QString& location);
    // Closes the top page; false when there is nothing to go back to.
    Q_INVOKABLE bool back();
    // Shows a tab with the pages it had; with `initialLocation` the tab starts again from its root
    // page. Pages above the shell are closed.
    Q_INVOKABLE void goBranch(int index, bool initialLocation = false);

    // Sends every stack as it stands (stackChanged with nothing kept, not animated), for views
    // that attach after the router started.
    Q_INVOKABLE void announceStacks();
    // The initial properties of a page's QML file: its view model, made now and owned by `owner`,
    // or the name and parameter lines a placeholder shows.
    Q_INVOKABLE QVariantMap pageProperties(const QVariantMap& page, QObject* owner);

    // The view model that the tab shell's view is given; null until one is set.
    void setShellViewModel(std::function<QObject*(QObject* owner)> factory) {
        shellViewModel_ = std::move(factory);
    }
    Q_INVOKABLE QObject* shellViewModel(QObject* owner);
    // The system's back request (the desktop's Escape or back button) with no dialog open; the
    // shell decides what it means.
    void requestBack() { emit backRequested(); }

    [[nodiscard]] QString location() const;
    [[nodiscard]] bool canGoBack() const;
    [[nodiscard]] int currentTab() const { return currentTab_; }
    [[nodiscard]] const std::vector<PageEntry>& rootStack() const { return root_; }
    // Empty until the tab was first shown.
    [[nodiscard]] const std::vector<PageEntry>& tabStack(int index) const;
    [[nodiscard]] const RouteTable& table() const { return table_; }

    // The page's name ("HomeScreen"; "MainShell" for the shell, the not-found page's name for
    // it) and the view's description of it.
    [[nodiscard]] QString pageName(const PageEntry& entry) const;
    [[nodiscard]] QVariantMap describe(const PageEntry& entry) const;
    // `name = "value"` or `name = null` per parameter, as placeholders show them.
    [[nodiscard]] static QStringList parameterLines(const RouteParameters& parameters);

  signals:
    // The stack of `navigator` (kRootNavigator or a tab) now holds its lowest `keep` pages as they
    // were and then `pages` (descriptions, see describe()), bottom first. No pages: pop to `keep`.
    void stackChanged(int navigator, int keep, const QVariantList& pages, bool animated);
    void locationChanged();
    void currentTabChanged();
    void backRequested();

  private:
    std::optional<QString> deepLinkRedirect(const QString& location);
    PageEntry entryFor(const RouteResolution& resolution, const QString& key) const;
    PageEntry tabRootEntry(int index);
    void show(const RouteResolution& resolution);
    void setStack(int navigator, std::vector<PageEntry> pages, bool animated);
    void setCurrentTab(int index);
    std::vector<PageEntry>& stackOf(int navigator);
    void notifyLocation();

    RouteTable table_;
    ExternalLinkPolicy links_;
    std::vector<PageEntry> root_;
    std::array<std::vector<PageEntry>, kTabCount> tabs_;
    int currentTab_ = 0;
    quint64 pushCount_ = 0;
    QString announcedLocation_;
    bool announcedCanGoBack_ = false;
    std::function<QObject*(QObject* owner)> shellViewModel_;
};

// Where the pages' QML files live: the module's resource folder.
QString pageQmlUrl(const QString& qmlFile);

}  // namespace orvane
