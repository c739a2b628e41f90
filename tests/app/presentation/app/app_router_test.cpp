/*
 * Exercises AppRouter from pure text conversion up to navigation. A location is resolved by
 * matching it against a route table and following guards until a page or the not-found page is
 * reached; the external link policy decides whether a link may open now or is handed to a queue
 * while the router goes home. Navigation then applies the result to a root stack, which holds the
 * shell and the pages above it, and to one stack per tab. Most tests use the application's own
 * table through RouterFixture, while small hand-built tables cover the redirect limit and view
 * model creation.
 */
#include "app/presentation/app/app_router.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// A router over the application's table whose permission test the test sets, and which records
// every link it was asked to hold.
class RouterFixture {
  public:
    // Both callbacks capture this and read the members when called, so setCanOpen() affects the
    // next resolution without a new router. They also tie the router to this very object, which
    // therefore has to stay where it was constructed.
    explicit RouterFixture(bool canOpen = true)
        : canOpen_(canOpen),
          router_(appRouteTable(),
                  ExternalLinkPolicy{[this] { return canOpen_; },
                                     [this](const QString& link) { queued_.append(link); }}) {}

    AppRouter& router() { return router_; }
    QStringList& queued() { return queued_; }
    void setCanOpen(bool canOpen) { canOpen_ = canOpen; }

  private:
    bool canOpen_;
    QStringList queued_;
    // Declared last so that the flag and the queue used by its callbacks are constructed before it
    // and destroyed after it.
    AppRouter router_;
};

// The resolution holds an index into the table's routes, so it has to come from the same router.
// No index means that nothing matched, and the page is then the table's not-found page.
QString pageOf(AppRouter& router, const RouteResolution& resolution) {
    return resolution.route ? router.table().routes[*resolution.route].page
                            : router.table().notFound.page;
}

// Turns the navigator number into readable text for the case table: the route for "/profiles"
// gives "branch 1", while a page shown above the shell gives "root". The not-found page has no
// route index to look up and is counted as "root".
QString navigatorOf(AppRouter& router, const RouteResolution& resolution) {
    if (!resolution.route) {
        return u"root"_s;
    }
    const int navigator = router.table().routes[*resolution.route].navigator();
    return navigator == kRootNavigator ? u"root"_s : u"branch %1"_s.arg(navigator);
}

// One resolution: the first two fields are the input, the rest is the expected outcome. The
// expected location is the one reached after redirects, so "/servers" expects "/profiles".
struct PathCase {
    const char* location;
    bool canOpen;
    const char* expectedLocation;
    const char* page;
    // An empty optional means that the query did not carry the parameter, an empty string that it
    // came without a value. "/add" gives no url and no mode, while "/add?url=a+b%2Bc&url=&mode"
    // gives "" for both, because the last url wins.
    RouteParameters parameters;
    const char* navigator;
    // The link the router held for later, or nothing.
    std::optional<QString> queued;
};

// Parameters of the not-found page: where it was asked for, and why nothing matched.
RouteParameters notFound(const char* location, const char* error) {
    return {{u"location"_s, QString::fromUtf8(location)}, {u"error"_s, QString::fromUtf8(error)}};
}

// Some rows differ by one detail that matters. "/more/presets/new" opens the edit page without an
// id, so the fixed segment wins over an id of "new", yet "/more/presets/new/edit" does edit the id
// "new". A plus stays a plus in a path, as in "/more/presets/a+b/edit", but means a blank in a
// query. A trailing slash and a fragment such as "#top" are dropped from the resolved location,
// whereas a location that matches nothing is kept unchanged.
const std::vector<PathCase>& pathCases() {
    static const std::vector<PathCase> cases = {
        // The tabs and the page above the shell.
        {"/", true, "/", "HomeScreen", {}, "branch 0", {}},
        {"/profiles", true, "/profiles", "ProfilesScreen", {}, "branch 1", {}},
        {"/profiles/", true, "/profiles", "ProfilesScreen", {}, "branch 1", {}},
        {"/settings", true, "/settings", "SettingsScreen", {}, "branch 2", {}},
        {"/more", true, "/more", "MoreScreen", {}, "branch 3", {}},
        {"/profiles/sub%201/settings",
         true,
         "/profiles/sub%201/settings",
         "SubscriptionSettingsScreen",
         {{u"id"_s, u"sub 1"_s}},
         "root",
         {}},
        // Pages and redirects above the shell.
        {"/servers", true, "/profiles", "ProfilesScreen", {}, "branch 1", {}},
        {"/more/security", true, "/settings/security", "SecuritySettingsScreen", {}, "root", {}},
        {"/add-orvane", true, "/add-orvane", "AddOrvaneSubscriptionScreen", {}, "root", {}},
        {"/add", true, "/add", "AddServerScreen", {{u"url"_s, {}}, {u"mode"_s, {}}}, "root", {}},
        {"/add?url=https%3A%2F%2Fs.example%2Fa%3Fb%3D1%26c&mode=config",
         true,
         "/add?url=https%3A%2F%2Fs.example%2Fa%3Fb%3D1%26c&mode=config",
         "AddServerScreen",
         {{u"url"_s, u"https://s.example/a?b=1&c"_s}, {u"mode"_s, u"config"_s}},
         "root",
         {}},
        {"/add?url=a+b%2Bc&url=&mode",
         true,
         "/add?url=a+b%2Bc&url=&mode",
         "AddServerScreen",
         {{u"url"_s, u""_s}, {u"mode"_s, u""_s}},
         "root",
         {}},
        {"/install-sub",
         true,
         "/add",
         "AddServerScreen",
         {{u"url"_s, {}}, {u"mode"_s, {}}},
         "root",
         {}},
        {"/install-sub?url=https://s.example/a b",
         true,
         "/add?url=https%3A%2F%2Fs.example%2Fa+b&mode=sub",
         "AddServerScreen",
         {{u"url"_s, u"https://s.example/a b"_s}, {u"mode"_s, u"sub"_s}},
         "root",
         {}},
        {"/install-config?url=vless%3A%2F%2Fid%40h%3A443",
         true,
         "/add?url=vless%3A%2F%2Fid%40h%3A443&mode=config",
         "AddServerScreen",
         {{u"url"_s, u"vless://id@h:443"_s}, {u"mode"_s, u"config"_s}},
         "root",
         {}},
        {"/import-routing", true, "/", "HomeScreen", {}, "branch 0", {}},
        {"/import-routing?data=", true, "/", "HomeScreen", {}, "branch 0", {}},
        {"/import-routing?data=happ%3A%2F%2Frouting%2Foff%2F",
         true,
         "/import-routing?data=happ%3A%2F%2Frouting%2Foff%2F",
         "RoutingImportScreen",
         {{u"data"_s, u"happ://routing/off/"_s}},
         "root",
         {}},
        {"/settings/bug-report", true, "/settings/bug-report", "BugReportScreen", {}, "root", {}},
        {"/settings/security",
         true,
         "/settings/security",
         "SecuritySettingsScreen",
         {},
         "root",
         {}},
        {"/more/project/%D0%BF1",
         true,
         "/more/project/%D0%BF1",
         "ProjectDetailScreen",
         {{u"id"_s, u"п1"_s}},
         "root",
         {}},
        {"/more/bridges", true, "/more/bridges", "BridgesScreen", {}, "root", {}},
        {"/more/log/", true, "/more/log", "LogScreen", {}, "root", {}},
        {"/more/backup", true, "/more/backup", "BackupScreen", {}, "root", {}},
        {"/more/presets", true, "/more/presets", "PresetsScreen", {}, "root", {}},
        {"/more/presets/new",
         true,
         "/more/presets/new",
         "PresetEditScreen",
         {{u"id"_s, {}}},
         "root",
         {}},
        {"/more/presets/new/edit",
         true,
         "/more/presets/new/edit",
         "PresetEditScreen",
         {{u"id"_s, u"new"_s}},
         "root",
         {}},
        {"/more/presets/ru_no_vpn",
         true,
         "/more/presets/ru_no_vpn",
         "PresetDetailsScreen",
         {{u"id"_s, u"ru_no_vpn"_s}},
         "root",
         {}},
        {"/more/presets/a+b/edit#top",
         true,
         "/more/presets/a+b/edit",
         "PresetEditScreen",
         {{u"id"_s, u"a+b"_s}},
         "root",
         {}},
        // Nothing matches: the not-found page, with the location left as it was.
        {"/nowhere",
         true,
         "/nowhere",
         "NotFoundScreen",
         notFound("/nowhere", "no route for /nowhere"),
         "root",
         {}},
        {"/More/log",
         true,
         "/More/log",
         "NotFoundScreen",
         notFound("/More/log", "no route for /More/log"),
         "root",
         {}},
        {"/more/presets//edit",
         true,
         "/more/presets//edit",
         "NotFoundScreen",
         notFound("/more/presets//edit", "no route for /more/presets//edit"),
         "root",
         {}},
        {"/add?url=%zz",
         true,
         "/add?url=%zz",
         "NotFoundScreen",
         notFound("/add?url=%zz", "bad escape in the query of /add?url=%zz"),
         "root",
         {}},
        {"/more/project/%C3",
         true,
         "/more/project/%C3",
         "NotFoundScreen",
         notFound("/more/project/%C3", "bad escape in the path of /more/project/%C3"),
         "root",
         {}},
        // Links from outside while they may open.
        {"orvane://install-sub?url=https%3A%2F%2Fs.example%2Fsub",
         true,
         "/add?url=https%3A%2F%2Fs.example%2Fsub&mode=sub",
         "AddServerScreen",
         {{u"url"_s, u"https://s.example/sub"_s}, {u"mode"_s, u"sub"_s}},
         "root",
         {}},
        {"ORVANE://Install-Config?url=trojan%3A%2F%2Fp%40h%3A1",
         true,
         "/add?url=trojan%3A%2F%2Fp%40h%3A1&mode=config",
         "AddServerScreen",
         {{u"url"_s, u"trojan://p@h:1"_s}, {u"mode"_s, u"config"_s}},
         "root",
         {}},
        {"orvane://routing/onadd/eyJOYW1lIjoiQSJ9",
         true,
         "/import-routing?data=orvane%3A%2F%2Frouting%2Fonadd%2FeyJOYW1lIjoiQSJ9",
         "RoutingImportScreen",
         {{u"data"_s, u"orvane://routing/onadd/eyJOYW1lIjoiQSJ9"_s}},
         "root",
         {}},
        {"happ://routing/add/eyJOYW1lIjoiQSJ9",
         true,
         "/import-routing?data=happ%3A%2F%2Frouting%2Fadd%2FeyJOYW1lIjoiQSJ9",
         "RoutingImportScreen",
         {{u"data"_s, u"happ://routing/add/eyJOYW1lIjoiQSJ9"_s}},
         "root",
         {}},
        // Another client's scheme is not the program's unless it carries a routing link.
        {"happ://install-sub?url=x",
         true,
         "happ://install-sub?url=x",
         "NotFoundScreen",
         notFound("happ://install-sub?url=x", "no in-app path for happ://install-sub?url=x"),
         "root",
         {}},
        {"orvane://install-sub",
         true,
         "orvane://install-sub",
         "NotFoundScreen",
         notFound("orvane://install-sub", "no in-app path for orvane://install-sub"),
         "root",
         {}},
        // Links held while they may not open: the router goes home and hands the link over.
        {"orvane://install-sub?url=u",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://install-sub?url=u"_s},
        {"orvane://whatever", false, "/", "HomeScreen", {}, "branch 0", u"orvane://whatever"_s},
        {"happ://routing/off/", false, "/", "HomeScreen", {}, "branch 0", u"happ://routing/off/"_s},
        {"/add?url=https://a.example/s b&mode=config",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://install-config?url=https%3A%2F%2Fa.example%2Fs+b"_s},
        {"/add?url=x&mode=sub",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://install-sub?url=x"_s},
        {"/add?url=x", false, "/", "HomeScreen", {}, "branch 0", u"orvane://install-sub?url=x"_s},
        {"/add?mode=config",
         false,
         "/add?mode=config",
         "AddServerScreen",
         {{u"url"_s, {}}, {u"mode"_s, u"config"_s}},
         "root",
         {}},
        {"/install-sub?url=x",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://install-sub?url=x"_s},
        {"/install-config?url=x",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://install-config?url=x"_s},
        {"/install-config",
         false,
         "/add",
         "AddServerScreen",
         {{u"url"_s, {}}, {u"mode"_s, {}}},
         "root",
         {}},
        {"/import-routing?data=orvane%3A%2F%2Frouting%2Foff%2F",
         false,
         "/",
         "HomeScreen",
         {},
         "branch 0",
         u"orvane://routing/off/"_s},
        {"/import-routing", false, "/", "HomeScreen", {}, "branch 0", {}},
        {"/more/log", false, "/more/log", "LogScreen", {}, "root", {}},
        {"happ://install-sub?url=x",
         false,
         "happ://install-sub?url=x",
         "NotFoundScreen",
         notFound("happ://install-sub?url=x", "no in-app path for happ://install-sub?url=x"),
         "root",
         {}},
    };
    return cases;
}

TEST(AppRouterTest, EveryPathAndLinkLeadsToItsPage) {
    for (const PathCase& c : pathCases()) {
        SCOPED_TRACE(std::string(c.location) + (c.canOpen ? "" : " (held)"));
        // A new fixture for each row starts with an empty queue, so a link held by one row cannot
        // show up in the next.
        RouterFixture fixture(c.canOpen);
        const RouteResolution resolution = fixture.router().resolve(QString::fromUtf8(c.location));
        EXPECT_EQ(resolution.location, QString::fromUtf8(c.expectedLocation));
        EXPECT_EQ(pageOf(fixture.router(), resolution), QString::fromUtf8(c.page));
        EXPECT_EQ(resolution.parameters, c.parameters);
        EXPECT_EQ(navigatorOf(fixture.router(), resolution), QString::fromUtf8(c.navigator));
        // resolve() alone hands a held link over, so the queue can be read without navigating. A
        // row without a link requires an empty queue, and one with a link requires exactly that
        // single entry.
        EXPECT_EQ(fixture.queued(), c.queued ? QStringList{*c.queued} : QStringList{});
    }
}

// A link held while the user could not open it reaches the same page once they can.
TEST(AppRouterTest, AHeldAddLinkOpensTheSamePageLater) {
    // The value is full of characters that mean something in a query. If any step left "&b="
    // unescaped, the rest would become a parameter of its own; a bare "+" would turn into a blank,
    // and the final "%" would be a broken escape.
    const QString url = u"https://s.example/sub?a=1&b=x y+z!*'()~ü%"_s;
    for (const QString& mode : {u"sub"_s, u"config"_s}) {
        SCOPED_TRACE(mode.toStdString());
        RouterFixture fixture(false);
        fixture.router().go(u"/add?url="_s + encodeQueryValue(url) + u"&mode="_s + mode);
        EXPECT_EQ(fixture.router().location(), u"/");
        // Stops the test here if nothing was queued, since front() below needs an element.
        ASSERT_EQ(fixture.queued().size(), 1);

        fixture.setCanOpen(true);
        fixture.router().go(fixture.queued().front());
        const PageEntry& page = fixture.router().rootStack().back();
        EXPECT_EQ(fixture.router().pageName(page), u"AddServerScreen");
        EXPECT_EQ(page.parameters, (RouteParameters{{u"url"_s, url}, {u"mode"_s, mode}}));
    }
}

// A table whose routes redirect along a chain "/r0" -> "/r1" -> ... -> "/r<length>" (a page).
RouteTable chainTable(int length) {
    RouteTable table;
    table.tabPaths = {u"/"_s, u"/b"_s, u"/c"_s, u"/d"_s};
    // Each tab root takes its path from tabPaths at its own index, and its branch is that same
    // index, so the paths and the routes cannot disagree.
    for (int tab = 0; tab < kTabCount; ++tab) {
        RouteDefinition route;
        route.path = table.tabPaths[tab];
        route.page = u"Tab%1"_s.arg(tab);
        route.branch = tab;
        table.routes.push_back(route);
    }
    // Only the routes before the last one redirect. With a length of 0 the loop adds none and
    // "/r0" is the end page itself, which leaves a small table for tests that need no chain.
    for (int i = 0; i < length; ++i) {
        RouteDefinition route;
        route.path = u"/r%1"_s.arg(i);
        const QString next = u"/r%1"_s.arg(i + 1);
        // The target is captured by value because the guard is stored in the table and runs long
        // after this iteration's variable is gone.
        route.guard = [next](const RouteState&, const ExternalLinkPolicy&) { return next; };
        table.routes.push_back(route);
    }
    RouteDefinition end;
    end.path = u"/r%1"_s.arg(length);
    end.page = u"End"_s;
    table.routes.push_back(end);
    // A loop that never settles.
    RouteDefinition ping;
    ping.path = u"/ping"_s;
    // These two guards send each location to the other unconditionally, so the page set for
    // "/pong" is never reached.
    ping.guard = [](const RouteState&, const ExternalLinkPolicy&) { return u"/pong"_s; };
    RouteDefinition pong;
    pong.path = u"/pong"_s;
    pong.page = u"Pong"_s;
    pong.guard = [](const RouteState&, const ExternalLinkPolicy&) { return u"/ping"_s; };
    table.routes.push_back(ping);
    table.routes.push_back(pong);
    table.notFound.page = u"Missing"_s;
    return table;
}

// Lets links open at once and drops any it is asked to hold, for tests in which holding plays no
// part.
ExternalLinkPolicy openLinks() {
    return {[] { return true; }, [](const QString&) {}};
}

TEST(AppRouterTest, ARedirectChainStopsAfterFiveSteps) {
    // With a length of 6, "/r1" reaches "/r6" in five redirects, the most that is accepted, and
    // "/r0" would need a sixth.
    AppRouter router(chainTable(6), openLinks());
    const RouteResolution five = router.resolve(u"/r1"_s);
    EXPECT_EQ(five.location, u"/r6");
    EXPECT_EQ(pageOf(router, five), u"End");

    const RouteResolution six = router.resolve(u"/r0"_s);
    EXPECT_FALSE(six.route.has_value());
    // After a refused chain the location stays the one asked for, not the place where following
    // stopped.
    EXPECT_EQ(six.location, u"/r0");
    // The message lists the start and each step, including the target of the sixth redirect that
    // broke the limit.
    EXPECT_EQ(six.error, u"too many redirects: /r0 -> /r1 -> /r2 -> /r3 -> /r4 -> /r5 -> /r6");

    const RouteResolution loop = router.resolve(u"/ping"_s);
    EXPECT_FALSE(loop.route.has_value());
    // Only the beginning is compared, as it already shows the alternation; the chain above checks
    // a complete message.
    EXPECT_TRUE(loop.error.startsWith(u"too many redirects: /ping -> /pong -> /ping"));
    // Navigation ends as well: the failed resolution puts the table's not-found page on top of the
    // root stack.
    router.go(u"/ping"_s);
    EXPECT_EQ(router.pageName(router.rootStack().back()), u"Missing");
}

// Letters, digits and "-._~" stay as they are and a blank becomes "+". Anything else is written as
// its UTF-8 bytes in uppercase hex, so "ü" gives the two escapes "%C3%BC" and the emoji gives
// four.
TEST(AppRouterTest, QueryValuesEncodeEverythingButTheUnreservedCharacters) {
    const std::vector<std::pair<QString, QString>> cases = {
        {u"AZaz09-._~"_s, u"AZaz09-._~"_s},
        {u"a b"_s, u"a+b"_s},
        {u"!*'()"_s, u"%21%2A%27%28%29"_s},
        {u"+&=?#/%"_s, u"%2B%26%3D%3F%23%2F%25"_s},
        {u"ü"_s, u"%C3%BC"_s},
        {u"😀"_s, u"%F0%9F%98%80"_s},
        {QString(QChar(0xD800)), u"%EF%BF%BD"_s},
        {u""_s, u""_s},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(encodeQueryValue(text), encoded);
        // A lone surrogate has no UTF-8 form and is encoded as the replacement character U+FFFD,
        // bytes EF BF BD. The original is lost at that point, so this one case cannot survive the
        // round trip.
        if (text != QString(QChar(0xD800))) {
            EXPECT_EQ(decodeQueryValue(encoded), text);
        }
    }
}

TEST(AppRouterTest, QueryDecodingReadsPlusAsBlankAndRefusesBadEscapes) {
    // A plus written as "%2B" has to stay a plus. Unescaping first and replacing pluses afterwards
    // would turn it into a blank and give "a b  c".
    EXPECT_EQ(decodeQueryValue(u"a+b%2B%20c"), u"a b+ c"_s);
    // Lowercase hex digits are accepted although the encoder writes uppercase ones.
    EXPECT_EQ(decodeQueryValue(u"%c3%bc"), u"ü"_s);
    // The first three are incomplete or not hexadecimal. The last two are well-formed escapes
    // whose bytes are not UTF-8: C3 lacks its second byte, and FF and FE never occur in it.
    for (const QString& bad : {u"%"_s, u"%2"_s, u"%zz"_s, u"%C3"_s, u"%FF%FE"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(decodeQueryValue(bad), std::nullopt);
        // One bad escape voids the whole query, even though "a=1" could be read. The next line
        // requires the same when the escape is in a name.
        EXPECT_EQ(decodeQuery(u"a=1&b="_s + bad), std::nullopt);
        EXPECT_EQ(decodeQuery(bad + u"=1"_s), std::nullopt);
    }
    // Repeated names keep the last value, so "a" is "2". Empty pieces and pieces without a name
    // are skipped, and "flag" without "=" gets an empty value. Only the first "=" separates name
    // from value, so "x%3Dy=z" reads as "x=y=z", and names are decoded too, turning "c+d" into "c
    // d".
    const auto query = decodeQuery(u"a=1&&a=2&flag&=skipped&b=x%3Dy=z&c+d=%26"_s);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(*query,
              (QHash<QString, QString>{
                  {u"a"_s, u"2"_s}, {u"flag"_s, u""_s}, {u"b"_s, u"x=y=z"_s}, {u"c d"_s, u"&"_s}}));
}

// The path is built anew from the decoded url, so other parameters such as "x=1" are dropped and
// the host supplies the mode. A url that is present but empty still maps, giving
// "/add?url=&mode=sub". A link without a url, with a bad escape, with an unknown or malformed
// host, or without a scheme gives no path at all.
TEST(AppRouterTest, DeepLinksMapToInAppPaths) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {u"orvane://install-sub?url=https%3A%2F%2Fa.example%2Fs"_s,
         u"/add?url=https%3A%2F%2Fa.example%2Fs&mode=sub"_s},
        {u"orvane://install-config?url=a+b&x=1"_s, u"/add?url=a+b&mode=config"_s},
        // The host decides, whatever the scheme.
        {u"happ://install-sub?url=x"_s, u"/add?url=x&mode=sub"_s},
        {u"orvane://install-sub?url="_s, u"/add?url=&mode=sub"_s},
        // A routing link travels whole, blanks and case included.
        {u"ORVANE://Routing/off/"_s, u"/import-routing?data=ORVANE%3A%2F%2FRouting%2Foff%2F"_s},
        {u" happ://routing/add/e30= "_s,
         u"/import-routing?data=+happ%3A%2F%2Frouting%2Fadd%2Fe30%3D+"_s},
        {u"orvane://install-sub"_s, std::nullopt},
        {u"orvane://install-sub?link=x"_s, std::nullopt},
        {u"orvane://install-sub?url=%zz"_s, std::nullopt},
        {u"orvane://other?url=x"_s, std::nullopt},
        {u"orvane://bad host?url=x"_s, std::nullopt},
        {u"install-sub?url=x"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto& [link, path] : cases) {
        SCOPED_TRACE(link.toStdString());
        // The conversion is a free function that consults no policy, so holding a link is decided
        // elsewhere, in the router.
        EXPECT_EQ(deepLinkToAppPath(link), path);
    }
}

// GoogleTest constructs this class anew for each test, so each one starts at "/" with links
// allowed and an empty queue.
class AppRouterNavigationTest : public testing::Test {
  protected:
    // Reduces a stack to its page names, bottom first, so that a failed comparison prints
    // something readable.
    QStringList pages(const std::vector<PageEntry>& stack) {
        QStringList names;
        for (const PageEntry& entry : stack) {
            names.append(router().pageName(entry));
        }
        return names;
    }
    AppRouter& router() { return fixture_.router(); }

    RouterFixture fixture_;
};

TEST_F(AppRouterNavigationTest, StartsOnTheFirstTabWithTheOtherTabsNotBuiltYet) {
    EXPECT_EQ(router().location(), u"/");
    EXPECT_FALSE(router().canGoBack());
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"MainShell"_s});
    EXPECT_EQ(pages(router().tabStack(0)), QStringList{u"HomeScreen"_s});
    // A tab's stack stays empty until the tab is first visited, so code that reads the front of a
    // stack must not assume a page is there.
    for (int tab = 1; tab < kTabCount; ++tab) {
        EXPECT_TRUE(router().tabStack(tab).empty());
    }
    // A false result means that nothing was closed: the first tab's root is the end of the way
    // back.
    EXPECT_FALSE(router().back());
}

TEST_F(AppRouterNavigationTest, PushStacksPagesOverTheShellAndBackClosesThem) {
    QSignalSpy changes(&router(), &AppRouter::stackChanged);
    QSignalSpy moved(&router(), &AppRouter::locationChanged);
    router().goBranch(2);
    EXPECT_EQ(router().location(), u"/settings");
    EXPECT_EQ(router().currentTab(), 2);

    router().push(u"/more/presets/p1"_s);
    router().push(u"/more/presets/p1/edit"_s);
    EXPECT_EQ(pages(router().rootStack()),
              (QStringList{u"MainShell"_s, u"PresetDetailsScreen"_s, u"PresetEditScreen"_s}));
    EXPECT_EQ(router().location(), u"/more/presets/p1/edit");
    EXPECT_TRUE(router().canGoBack());
    // Each push adds one page over the ones kept.
    ASSERT_EQ(changes.size(), 3);
    // The signal carries the navigator, the number of pages kept from the bottom and the list of
    // pages added. Entry 0 belongs to the tab switch above, so the first push is entry 1.
    EXPECT_EQ(changes[1][0].toInt(), kRootNavigator);
    // The second push found the shell and the details page on the root stack, so two pages are
    // kept and one is added.
    EXPECT_EQ(changes[2][1].toInt(), 2);
    const QVariantList pushed = changes[2][2].toList();
    ASSERT_EQ(pushed.size(), 1);
    const QVariantMap page = pushed.front().toMap();
    EXPECT_EQ(page[u"page"_s].toString(), u"PresetEditScreen");
    EXPECT_EQ(page[u"transition"_s].toString(), u"swipe");
    EXPECT_EQ(page[u"qml"_s].toString(), u"qrc:/Orvane/presentation/app/PlaceholderPage.qml");
    // Parameters reach the placeholder as ready-made text lines, with the value in quotes.
    EXPECT_EQ(page[u"parameterLines"_s].toStringList(), QStringList{u"id = \"p1\""_s});

    EXPECT_TRUE(router().back());
    // Closing the top one of three pages is reported as two kept and none added.
    EXPECT_EQ(changes.back()[1].toInt(), 2);
    EXPECT_TRUE(changes.back()[2].toList().isEmpty());
    EXPECT_TRUE(router().back());
    EXPECT_EQ(router().location(), u"/settings");
    EXPECT_FALSE(router().canGoBack());
    EXPECT_FALSE(router().back());
    // The tab switch, two pushes and two successful closings each moved the location once; the
    // refused back() added nothing.
    EXPECT_EQ(moved.size(), 5);

    // Pushing the same location twice gives two pages, each closed on its own.
    router().push(u"/more/log"_s);
    router().push(u"/more/log"_s);
    EXPECT_EQ(router().rootStack().size(), 3u);
    // Keys identify an entry on the stack and not its location, so two pages for the same path
    // remain distinguishable.
    EXPECT_NE(router().rootStack()[1].key, router().rootStack()[2].key);
}

TEST_F(AppRouterNavigationTest, TabsKeepTheirPagesAndGoReplacesTheLocation) {
    router().goBranch(1);
    router().goBranch(3);
    // Remembered so that a later check can tell the same page from a new one with the same name.
    const QString homeKey = router().tabStack(0).front().key;

    // A page below a tab shows above the shell, over that tab's root.
    router().go(u"/profiles/s1/settings"_s);
    // The tab follows from the path: tab 3 was current, but a path below "/profiles" selects tab
    // 1, and going back then lands on that tab's root.
    EXPECT_EQ(router().currentTab(), 1);
    EXPECT_EQ(pages(router().rootStack()),
              (QStringList{u"MainShell"_s, u"SubscriptionSettingsScreen"_s}));
    EXPECT_TRUE(router().back());
    EXPECT_EQ(router().location(), u"/profiles");

    // A page outside the tabs replaces everything on the root stack: nothing to go back to.
    router().go(u"/more/log"_s);
    // Unlike the settings page above, "/more/log" belongs to no tab when reached with go(), so
    // even the shell leaves the root stack. Opening it with push() further down keeps the shell
    // underneath.
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"LogScreen"_s});
    EXPECT_FALSE(router().canGoBack());
    EXPECT_FALSE(router().back());

    // Going to a tab brings the shell back; every tab kept its page.
    router().go(u"/"_s);
    EXPECT_EQ(router().currentTab(), 0);
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"MainShell"_s});
    // An equal key shows that the home page outlived the time without a shell and was not built
    // again.
    EXPECT_EQ(router().tabStack(0).front().key, homeKey);
    EXPECT_EQ(pages(router().tabStack(3)), QStringList{u"MoreScreen"_s});

    // Pushing a tab's root goes to it instead of stacking it.
    router().push(u"/more/log"_s);
    router().push(u"/settings"_s);
    // The log page pushed just before is closed as well, because moving to a tab's root leaves
    // only the shell on the root stack.
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"MainShell"_s});
    EXPECT_EQ(router().currentTab(), 2);

    // A tab switch closes the pages above the shell.
    router().push(u"/more/log"_s);
    router().goBranch(0, true);
    EXPECT_EQ(router().location(), u"/");
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"MainShell"_s});
}

TEST_F(AppRouterNavigationTest, GoingWhereTheRouterAlreadyIsChangesNothing) {
    // Pushed before the spy exists, so that this change is not counted below.
    router().push(u"/more/backup"_s);
    QSignalSpy changes(&router(), &AppRouter::stackChanged);
    // Selecting the tab that is already current still has work to do while a page covers the
    // shell.
    router().goBranch(0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][1].toInt(), 1);  // the shell stays, the page above it goes
    changes.clear();
    // Both ways of naming the current place, by path and by tab index, must stay silent, as a
    // signal would make its listeners update for nothing.
    router().go(u"/"_s);
    router().goBranch(0);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(AppRouterNavigationTest, AHeldLinkGoesHomeAndIsHandedOver) {
    fixture_.setCanOpen(false);
    // An ordinary page opens even while links may not, and it gives the held links below something
    // to close.
    router().push(u"/more/log"_s);
    router().go(u"orvane://install-sub?url=a"_s);
    // The router is already home by now, yet the link is still handed over. Both stay in the queue
    // in the order they came, the later one not replacing the earlier.
    router().go(u"orvane://install-sub?url=b"_s);
    EXPECT_EQ(router().location(), u"/");
    EXPECT_EQ(pages(router().rootStack()), QStringList{u"MainShell"_s});
    EXPECT_EQ(fixture_.queued(),
              (QStringList{u"orvane://install-sub?url=a"_s, u"orvane://install-sub?url=b"_s}));
}

TEST_F(AppRouterNavigationTest, PlaceholdersGetTheirNameAndParameterLines) {
    router().push(u"/add?url=say+%22hi%22%5C"_s);
    // A page's data passes through two steps: describe() turns the stack entry into a map, and
    // pageProperties() turns that map into the properties the page is created with.
    const QVariantMap page = router().describe(router().rootStack().back());
    QObject owner;
    const QVariantMap properties = router().pageProperties(page, &owner);
    EXPECT_EQ(properties[u"pageName"_s].toString(), u"AddServerScreen");
    EXPECT_EQ(properties[u"parameterLines"_s].toStringList(),
              (QStringList{u"url = \"say \\\"hi\\\"\\\\\""_s, u"mode = null"_s}));
    EXPECT_FALSE(properties.contains(u"viewModel"_s));
}

TEST(AppRouterViewModelTest, APageWithAFactoryGetsItsViewModelOwnedByThePage) {
    // A chain length of 0 supplies just the tabs and a few plain routes around the one under test.
    RouteTable table = chainTable(0);
    RouteDefinition detail;
    detail.path = u"/item/:id"_s;
    detail.page = u"ItemScreen"_s;
    // Runs on the matched state, where ":id" in the path has been bound to "42", and its result is
    // what the factory below receives.
    detail.parameters = [](const RouteState& state) {
        return RouteParameters{{u"id"_s, state.pathParameter(u"id"_s)}};
    };
    detail.viewModel = [](const RouteParameters& parameters, QObject* owner) {
        // Giving the model a parent hands its lifetime to Qt: it is deleted together with the
        // owner, so nothing here deletes it.
        auto* model = new QObject(owner);
        // The object name carries the parameter out of the factory, which lets the test see that
        // the value from the path arrived.
        model->setObjectName(u"model of "_s + parameters.front().second.value_or(u"?"_s));
        return model;
    };
    table.routes.push_back(detail);
    AppRouter router(std::move(table), openLinks());
    router.push(u"/item/42"_s);

    auto owner = std::make_unique<QObject>();
    const QVariantMap properties =
        router.pageProperties(router.describe(router.rootStack().back()), owner.get());
    auto* model = properties[u"viewModel"_s].value<QObject*>();
    // Has to hold before the model is used below, since a missing or differently typed property
    // would convert to a null pointer.
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->objectName(), u"model of 42");
    EXPECT_EQ(model->parent(), owner.get());
    // The view model is the only property here: the name and parameter lines given to placeholder
    // pages are left out.
    EXPECT_EQ(properties.size(), 1);
}

}  // namespace
}  // namespace orvane
