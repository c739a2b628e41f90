/*
 * Resolves locations to routes and turns the result into changes of the page stacks. go() and
 * push() both start with resolve(), which loops over link redirects, path matching and route
 * guards until a page or an error is left. The result becomes PageEntry values, which setStack()
 * compares by key with the stack in place so that it announces only the part that changed. The
 * root stack, the tab stacks and the current tab together decide location() and canGoBack(), so
 * navigation changes them first and calls notifyLocation() last.
 */
#include "app/presentation/app/app_router.h"

#include <QRegularExpression>

#include <stdexcept>

#include "app/core/routing/routing_profile_link.h"
#include "app/core/utils/percent_encoding.h"
#include "app/presentation/state/invokable_guard.h"

namespace orvane {

namespace {

// The scheme of a location written as an absolute URI, lower-cased; empty for an in-app path.
QString schemeOf(const QString& location) {
    // The match is anchored at the start and "/" cannot belong to a scheme, so "/add?url=a:b"
    // counts as an in-app path although it contains a colon.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(location);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

struct SplitLocation {
    QString path;
    // nullopt means there was no "?" at all, an empty string a "?" with nothing after it.
    // joinLocation() needs the difference to give "/a?" back unchanged.
    std::optional<QString> query;
};

// An in-app location: the path without a trailing "/" ("/" when empty), the query as written,
// the fragment dropped.
SplitLocation splitLocation(const QString& location) {
    QString rest = location;
    // The fragment goes first, so a "?" behind "#" is not taken for a query: "/a#b?c" becomes the
    // path "/a" without a query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        rest.truncate(hash);
    }
    SplitLocation split;
    const qsizetype question = rest.indexOf(u'?');
    split.path = question >= 0 ? rest.left(question) : rest;
    if (question >= 0) {
        split.query = rest.mid(question + 1);
    }
    while (split.path.size() > 1 && split.path.endsWith(u'/')) {
        split.path.chop(1);
    }
    if (split.path.isEmpty()) {
        split.path = QStringLiteral("/");
    }
    return split;
}

QString joinLocation(const SplitLocation& split) {
    return split.query ? split.path + u'?' + *split.query : split.path;
}

enum class PathMatch { no, yes, badEscape };

// "/more/presets/:id" against "/more/presets/abc": literal segments compare exactly, ":name"
// takes one non-empty segment, percent-decoded.
PathMatch matchPath(const QString& pattern, const QString& path, QHash<QString, QString>& out) {
    const QStringList want = pattern.split(u'/', Qt::SkipEmptyParts);
    // Empty parts are kept so that "/a//b" has three segments and fails against "/a/b". "/" gives
    // one empty segment here while its pattern gives none, hence the separate case for it below.
    const QStringList have = path.split(u'/', Qt::KeepEmptyParts).mid(1);
    if (path == QStringLiteral("/") ? !want.isEmpty() : want.size() != have.size()) {
        return PathMatch::no;
    }
    QHash<QString, QString> parameters;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':')) {
            if (have[i].isEmpty()) {
                return PathMatch::no;
            }
            parameters.insert(want[i].mid(1), have[i]);
        } else if (want[i] != have[i]) {
            return PathMatch::no;
        }
    }
    // Decoding waits until every segment has matched. The split was made on the raw text, so an
    // escaped slash stays inside its value, and a bad escape is reported only for a route whose
    // shape fits.
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const std::optional<QString> decoded = percentDecode(it.value());
        if (!decoded) {
            return PathMatch::badEscape;
        }
        it.value() = *decoded;
    }
    out = std::move(parameters);
    return PathMatch::yes;
}

QString transitionName(PageTransition transition) {
    return transition == PageTransition::fade ? QStringLiteral("fade") : QStringLiteral("swipe");
}

QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
        }
        out += c;
    }
    return out + u'"';
}

}  // namespace

QString pageQmlUrl(const QString& qmlFile) {
    return QStringLiteral("qrc:/Orvane/") + qmlFile;
}

AppRouter::AppRouter(RouteTable table, ExternalLinkPolicy links, QObject* parent)
    : QObject(parent), table_(std::move(table)), links_(std::move(links)) {
    // tabRootEntry() indexes tabPaths without a check of its own, so a list of the wrong length is
    // refused here, before go() runs.
    if (table_.tabPaths.size() != kTabCount) {
        throw std::invalid_argument("a route table names the root path of every tab");
    }
    for (const RouteDefinition& route : table_.routes) {
        if (route.branch >= kTabCount) {
            throw std::invalid_argument("a route names a tab that does not exist");
        }
    }
    go(table_.tabPaths.front());
}

std::optional<QString> AppRouter::deepLinkRedirect(const QString& location) {
    const QString scheme = schemeOf(location);
    // A "happ" location counts only when it is a routing link. Any other gets nullopt, and
    // resolve() then reports it as having no in-app path.
    const bool external =
        scheme == QStringLiteral("orvane") ||
        (scheme == QStringLiteral("happ") && RoutingProfileLink::isRoutingLink(location));
    if (!external) {
        return std::nullopt;
    }
    // While links cannot be opened, the original link, not its in-app path, goes into the policy's
    // queue and navigation continues at "/".
    if (links_.canOpen()) {
        return deepLinkToAppPath(location);
    }
    links_.queue(location);
    return QStringLiteral("/");
}

// Each round handles one location with a fresh RouteResolution and RouteState, so errors and
// parameters found before a redirect do not reach the result. asked is kept because the redirect
// limit error reports the location first requested.
RouteResolution AppRouter::resolve(const QString& asked) {
    QString location = asked;
    QStringList chain{location};
    for (;;) {
        RouteResolution resolution;
        std::optional<QString> next = deepLinkRedirect(location);
        std::optional<std::size_t> matched;
        RouteState state;
        if (!next) {
            if (!schemeOf(location).isEmpty()) {
                resolution.error = QStringLiteral("no in-app path for ") + location;
            } else {
                const SplitLocation split = splitLocation(location);
                // From here on the location is the normalised one: "/a/#x" has become "/a". Page
                // keys are built from it, so both spellings lead to the same page.
                location = joinLocation(split);
                state.location = location;
                state.path = split.path;
                const std::optional<QHash<QString, QString>> query =
                    decodeQuery(split.query.value_or(QString()));
                if (!query) {
                    resolution.error = QStringLiteral("bad escape in the query of ") + location;
                } else {
                    state.query = *query;
                    // The first match wins, so a literal route such as "/a/new" has to stand
                    // before "/a/:id" in the table to be reached.
                    for (std::size_t i = 0; i < table_.routes.size() && !matched; ++i) {
                        const PathMatch match =
                            matchPath(table_.routes[i].path, split.path, state.pathParameters);
                        if (match == PathMatch::yes) {
                            matched = i;
                        } else if (match == PathMatch::badEscape) {
                            resolution.error =
                                QStringLiteral("bad escape in the path of ") + location;
                            break;
                        }
                    }
                    if (!matched && resolution.error.isEmpty()) {
                        resolution.error = QStringLiteral("no route for ") + location;
                    }
                }
            }
            if (matched && table_.routes[*matched].guard) {
                next = table_.routes[*matched].guard(state, links_);
            }
        }
        // A guard that answers with the current location lets it through; following that answer
        // would only loop until the limit.
        if (next && *next != location) {
            // chain starts with the asked location, so its size is one more than the redirects
            // already followed. With a limit of 2, sizes 1 and 2 pass and the third redirect, at
            // size 3, is refused.
            if (chain.size() > table_.redirectLimit) {
                resolution.location = asked;
                resolution.error = QStringLiteral("too many redirects: ") +
                                   chain.join(QStringLiteral(" -> ")) + QStringLiteral(" -> ") +
                                   *next;
                resolution.parameters = {{QStringLiteral("location"), asked},
                                         {QStringLiteral("error"), resolution.error}};
                return resolution;
            }
            location = *next;
            chain.append(location);
            continue;
        }
        resolution.location = location;
        // A route without a page is useful only if its guard redirects. When the guard lets the
        // location through, the result is the "no page" error and route stays nullopt.
        if (matched && !table_.routes[*matched].page.isEmpty()) {
            resolution.route = matched;
            const RouteDefinition& route = table_.routes[*matched];
            resolution.parameters = route.parameters ? route.parameters(state) : RouteParameters{};
            return resolution;
        }
        if (resolution.error.isEmpty()) {
            resolution.error = QStringLiteral("no page for ") + location;
        }
        resolution.parameters = {{QStringLiteral("location"), location},
                                 {QStringLiteral("error"), resolution.error}};
        return resolution;
    }
}

PageEntry AppRouter::entryFor(const RouteResolution& resolution, const QString& key) const {
    PageEntry entry;
    entry.key = key;
    entry.location = resolution.location;
    entry.route =
        resolution.route ? static_cast<int>(*resolution.route) : PageEntry::kNotFoundRoute;
    entry.parameters = resolution.parameters;
    return entry;
}

// The tab's path is resolved like any other, so after a redirect the entry carries the target's
// location as its key.
PageEntry AppRouter::tabRootEntry(int index) {
    const RouteResolution resolution = resolve(table_.tabPaths[index]);
    return entryFor(resolution, resolution.location);
}

void AppRouter::go(const QString& location) {
    guardInvokable("AppRouter.go", [&] { show(resolve(location)); });
}

void AppRouter::push(const QString& location) {
    guardInvokable("AppRouter.push", [&] {
        const RouteResolution resolution = resolve(location);
        // Tested after the redirects, so a location that redirects to a tab's root also switches
        // to that tab.
        if (resolution.route && table_.routes[*resolution.route].isTabRoot()) {
            show(resolution);
            return;
        }
        std::vector<PageEntry> pages = root_;
        // The running count gives each pushed page its own key: pushing "/a" twice yields "/a#1"
        // and "/a#2", if these are the first pushes.
        pages.push_back(
            entryFor(resolution, resolution.location + u'#' + QString::number(++pushCount_)));
        setStack(kRootNavigator, std::move(pages), true);
        notifyLocation();
    });
}

void AppRouter::show(const RouteResolution& resolution) {
    const RouteDefinition* route = resolution.route ? &table_.routes[*resolution.route] : nullptr;
    // The tab stacks stay untouched here, so goBranch() can bring their pages back later.
    if (route == nullptr || route->branch == kRootNavigator) {
        setStack(kRootNavigator, {entryFor(resolution, resolution.location)}, true);
        notifyLocation();
        return;
    }
    PageEntry shell;
    shell.key = QStringLiteral("shell");
    shell.route = PageEntry::kShellRoute;
    const int tab = route->branch;
    if (route->aboveShell) {
        // The tab is reset to its root under the new page, so closing that page with back() shows
        // the root.
        setStack(tab, {tabRootEntry(tab)}, false);
        setStack(kRootNavigator, {shell, entryFor(resolution, resolution.location)}, true);
    } else {
        setStack(tab, {entryFor(resolution, resolution.location)}, true);
        setStack(kRootNavigator, {shell}, true);
    }
    // Comes after the stacks, so a listener of currentTabChanged() finds the tab already filled.
    setCurrentTab(tab);
    notifyLocation();
}

bool AppRouter::back() {
    return guardInvokable("AppRouter.back", [&] {
        // Pages on the root stack close first, then those inside the current tab, and the bottom
        // entry of a stack is not removed. canGoBack() tests the same conditions and has to change
        // together with this.
        if (root_.size() > 1) {
            std::vector<PageEntry> pages(root_.begin(), root_.end() - 1);
            setStack(kRootNavigator, std::move(pages), true);
        } else if (!root_.empty() && root_.back().isShell() && tabs_[currentTab_].size() > 1) {
            const std::vector<PageEntry>& tab = tabs_[currentTab_];
            setStack(currentTab_, std::vector<PageEntry>(tab.begin(), tab.end() - 1), true);
        } else {
            return false;
        }
        notifyLocation();
        return true;
    });
}

void AppRouter::goBranch(int index, bool initialLocation) {
    guardInvokable("AppRouter.goBranch", [&] {
        if (index < 0 || index >= kTabCount) {
            return;
        }
        // An empty stack means the tab has not been shown yet. It needs its root page now, or
        // location() would be empty once the tab is current.
        if (initialLocation || tabs_[index].empty()) {
            setStack(index, {tabRootEntry(index)}, true);
        }
        if (root_.size() != 1 || !root_.front().isShell()) {
            PageEntry shell;
            shell.key = QStringLiteral("shell");
            shell.route = PageEntry::kShellRoute;
            setStack(kRootNavigator, {shell}, true);
        }
        setCurrentTab(index);
        notifyLocation();
    });
}

void AppRouter::announceStacks() {
    const auto announce = [this](int navigator, const std::vector<PageEntry>& pages) {
        QVariantList described;
        for (const PageEntry& entry : pages) {
            described.append(describe(entry));
        }
        emit stackChanged(navigator, 0, described, false);
    };
    for (int tab = 0; tab < kTabCount; ++tab) {
        if (!tabs_[tab].empty()) {
            announce(tab, tabs_[tab]);
        }
    }
    announce(kRootNavigator, root_);
    emit currentTabChanged();
}

QVariantMap AppRouter::pageProperties(const QVariantMap& page, QObject* owner) {
    return guardInvokable("AppRouter.pageProperties", [&] {
        const int route = page.value(QStringLiteral("route")).toInt();
        // The map is passed in by the view, so the route number is checked before it is used as an
        // index. Shell and not-found entries have negative numbers and get the placeholder
        // properties.
        if (route >= 0 && static_cast<std::size_t>(route) < table_.routes.size() &&
            table_.routes[route].viewModel) {
            RouteParameters parameters;
            for (const QVariant& pair : page.value(QStringLiteral("parameters")).toList()) {
                const QVariantList nameValue = pair.toList();
                const QVariant value = nameValue.value(1);
                parameters.emplace_back(
                    nameValue.value(0).toString(),
                    value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
            }
            QObject* model = table_.routes[route].viewModel(parameters, owner);
            return QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue(model)}};
        }
        return QVariantMap{
            {QStringLiteral("pageName"), page.value(QStringLiteral("page"))},
            {QStringLiteral("parameterLines"), page.value(QStringLiteral("parameterLines"))}};
    });
}

QObject* AppRouter::shellViewModel(QObject* owner) {
    return guardInvokable("AppRouter.shellViewModel", [&]() -> QObject* {
        return shellViewModel_ ? shellViewModel_(owner) : nullptr;
    });
}

QString AppRouter::location() const {
    if (root_.empty()) {
        return {};
    }
    if (!root_.back().isShell()) {
        return root_.back().location;
    }
    const std::vector<PageEntry>& tab = tabs_[currentTab_];
    return tab.empty() ? QString() : tab.back().location;
}

bool AppRouter::canGoBack() const {
    return root_.size() > 1 ||
           (!root_.empty() && root_.back().isShell() && tabs_[currentTab_].size() > 1);
}

const std::vector<PageEntry>& AppRouter::tabStack(int index) const {
    return tabs_.at(static_cast<std::size_t>(index));
}

QString AppRouter::pageName(const PageEntry& entry) const {
    if (entry.isShell()) {
        return QStringLiteral("MainShell");
    }
    if (entry.route == PageEntry::kNotFoundRoute) {
        return table_.notFound.page;
    }
    return table_.routes[entry.route].page;
}

QVariantMap AppRouter::describe(const PageEntry& entry) const {
    QVariantList parameters;
    for (const auto& [name, value] : entry.parameters) {
        parameters.append(QVariant(QVariantList{name, value ? QVariant(*value) : QVariant()}));
    }
    // Either negative route number selects table_.notFound. For the shell only the transition
    // comes from it, since its name is fixed and its QML path is left empty.
    const RouteDefinition& route = entry.route >= 0 ? table_.routes[entry.route] : table_.notFound;
    return {
        {QStringLiteral("key"), entry.key},
        {QStringLiteral("location"), entry.location},
        {QStringLiteral("page"), pageName(entry)},
        {QStringLiteral("shell"), entry.isShell()},
        {QStringLiteral("route"), entry.route},
        {QStringLiteral("qml"), entry.isShell() ? QString() : pageQmlUrl(route.qmlFile)},
        {QStringLiteral("transition"), transitionName(route.transition)},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("parameterLines"), parameterLines(entry.parameters)},
    };
}

QStringList AppRouter::parameterLines(const RouteParameters& parameters) {
    QStringList lines;
    for (const auto& [name, value] : parameters) {
        lines.append(name + QStringLiteral(" = ") +
                     (value ? quoted(*value) : QStringLiteral("null")));
    }
    return lines;
}

std::vector<PageEntry>& AppRouter::stackOf(int navigator) {
    return navigator == kRootNavigator ? root_ : tabs_.at(static_cast<std::size_t>(navigator));
}

void AppRouter::setStack(int navigator, std::vector<PageEntry> pages, bool animated) {
    std::vector<PageEntry>& stack = stackOf(navigator);
    std::size_t keep = 0;
    // Only the common run of keys from the bottom is kept. Going from [shell, a, b] to [shell, a]
    // gives keep 2 and nothing added, which is a pop; going to [shell, c] gives keep 1 and one
    // added page.
    while (keep < stack.size() && keep < pages.size() && stack[keep].key == pages[keep].key) {
        ++keep;
    }
    if (keep == stack.size() && keep == pages.size()) {
        return;
    }
    QVariantList added;
    for (std::size_t i = keep; i < pages.size(); ++i) {
        added.append(describe(pages[i]));
    }
    // Stored before the signal, so slots read the new stack. The descriptions are made earlier
    // because pages is moved from here.
    stack = std::move(pages);
    emit stackChanged(navigator, static_cast<int>(keep), added, animated);
}

void AppRouter::setCurrentTab(int index) {
    if (index != currentTab_) {
        currentTab_ = index;
        emit currentTabChanged();
    }
}

void AppRouter::notifyLocation() {
    // canGoBack shares the signal: a second page of the same location changes it alone.
    const QString now = location();
    const bool back = canGoBack();
    if (now != announcedLocation_ || back != announcedCanGoBack_) {
        // Both values are recorded before the signal, so a slot that navigates again is compared
        // with what was just announced.
        announcedLocation_ = now;
        announcedCanGoBack_ = back;
        emit locationChanged();
    }
}

}  // namespace orvane
