// The walk from a pasted link to a connection in the running program: runApp on a real window
// over store files in a temporary folder, the runner's channel handler with the core shim, a
// loopback subscription server and v2ray servers on loopback addresses. The user adds a share
// link, then a subscription URL, sees both groups on Home, pings the hand-added group, picks its
// server and connects with the power button, then disconnects.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_entry.h"
#include "app/core/async/spawn.h"
#include "app/core/utils/json.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_start.h"
#include "app/presentation/app/launch_refresh.h"
#include "app/presentation/app/orvane_root.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "runner/platform/core_process.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/ports.h"
#include "tests/support/v2ray_server.h"

namespace orvane {
namespace {

using runner::test::VpnRig;
using test::awaitTask;
using test::freeLoopbackPort;

// Each step of the walk acts on the program from outside and then waits for the result. SetUp
// starts the servers, hands the program its overrides, runs it on view_ and takes root_ and
// container_ once the start has reached its root stage. The test then moves by router and by
// clicks on items found by object name, and compares what the screen shows with the container's
// providers and with the handler in rig_. The program works on objects the fixture owns, so
// TearDown drops the view before those members go.
const char kUuid[] = "0b7e1f3c-52a4-4c1e-8d55-7f1a2b3c4d5e";

// Finishes at once and fetches nothing, so the requests subscription_ records come from the pasted
// URL and not from a refresh at launch.
class NoRefresh final : public LaunchRefresh {
  public:
    QCoro::Task<void> runOnLaunch() override { co_return; }
};

// A VLESS server and its share link.
class VlessServer : public test::V2rayServer {
  public:
    // The one client the server accepts carries kUuid, the same id that link() writes, and
    // decryption "none" pairs with the link's encryption=none. Changing one side alone makes the
    // server refuse the connection.
    VlessServer(const QString& folder, const QString& address, quint16 port)
        : V2rayServer(folder, QStringLiteral("vless-%1").arg(port), address, port,
                      {{"protocol", "vless"},
                       {"settings",
                        {{"clients", Json::array({{{"id", kUuid}}})}, {"decryption", "none"}}}}) {}
    [[nodiscard]] QString link(const QString& name) const {
        return QStringLiteral("vless://%1@%2:%3?encryption=none&type=tcp#%4")
            .arg(QLatin1String(kUuid), address())
            .arg(port())
            .arg(name);
    }
};

// Depth first, a parent before its children, and the first match wins. A null item gives null, so
// callers can poll before the scene has a root.
QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (item == nullptr) {
        return nullptr;
    }
    // A hidden match is passed over and the search goes on, so a visible item of the same name
    // elsewhere in the tree can still be found.
    if (item->objectName() == name && item->isVisible()) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

class AddToConnectWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip leaves SetUp here, but gtest still calls TearDown, which therefore has to cope
        // with an empty view_.
        if (!QFile::exists(QStringLiteral("/usr/bin/v2ray"))) {
            GTEST_SKIP() << "v2ray is not installed";
        }
        ASSERT_TRUE(home_.isValid());
        first_ = std::make_unique<VlessServer>(home_.path(), QStringLiteral("127.0.0.2"),
                                               freeLoopbackPort("127.0.0.2"));
        second_ = std::make_unique<VlessServer>(home_.path(), QStringLiteral("127.0.0.3"),
                                                freeLoopbackPort("127.0.0.3"));
        // Both servers must accept connections before the program runs; otherwise a ping or a
        // connect could fail only because a server was still starting.
        ASSERT_TRUE(first_->waitUntilListening());
        ASSERT_TRUE(second_->waitUntilListening());
        site_.respond({204});
        subscription_.respond(test::CannedResponse{.body = second_->link(u"Sub one"_qs).toUtf8()});

        // The overrides hold plain pointers to fixture members, and they are set before runApp
        // because the program starts with them.
        AppPlatformOverrides overrides;
        overrides.protectedStore = &protectedStore_;
        overrides.localAuth = &auth_;
        overrides.launchRefresh = &refresh_;
        overrides.storeHome = home_.path();
        overrides.executableFolder = home_.path();
        overrides.instanceSocket = home_.filePath(QStringLiteral("instance"));
        // Does nothing, so a request by the program to exit cannot end the test process.
        overrides.exit = [](int) {};
        setAppPlatformOverrides(std::move(overrides));

        view_ = std::make_unique<QQuickView>();
        view_->resize(400, 800);
        ASSERT_TRUE(runApp(AppHost{view_.get(), &rig_.channel, nullptr}, {}));
        // Collects errors that escape from spawned tasks from here on; TearDown fails the test if
        // there are some. What escaped during runApp itself is not in the list.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        view_->show();
        AppStart* app = view_->findChild<AppStart*>();
        ASSERT_NE(app, nullptr);
        // root() and container() are read only after this stage is reached; the fixture borrows
        // both pointers and does not delete them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->stage() == AppStart::Stage::root; }, 10000));
        root_ = app->root();
        container_ = app->container();
        root_->acceptTerms();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root_->gate() == u"app"; }, 5000));
        // The test compares the status with the English word "Connected", so the language must not
        // depend on the machine.
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(u"en")));
        // Free ports keep the core's inbounds clear of other programs on the machine, and the ping
        // URL points at site_, so its check needs no internet.
        awaitTask(container_->get<AppSettingsNotifier>().applyRemotePatch(
            {{"socksPort", freeLoopbackPort()},
             {"httpPort", freeLoopbackPort()},
             {"pingTestUrl", site_.url("/generate_204").toStdString()},
             {"enableBuiltinGeoRouting", false},
             {"enableAdBlock", false}}));
    }
    void TearDown() override {
        // The AppStart found in SetUp is a child of view_ and is deleted with it, so root_ and
        // container_ must not be used after this.
        view_.reset();
        // The locale is shared by the whole process; putting the default back keeps English from
        // leaking into tests that run later.
        CurrentAppLocale::setLocale(AppLocale());
        // Queued work runs while the handler is still in place, so an error it lets escape is
        // counted. The handler captures this fixture and is removed right after.
        QCoreApplication::processEvents();
        setEscapedErrorHandler(nullptr);
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    // Searches the scene anew on each call. Pages come and go during the walk, so callers should
    // ask again after a wait and not keep the pointer.
    QQuickItem* item(const QString& name) const { return findNamed(view_->rootObject(), name); }
    // A user's click in the middle of the named item, once it has come to rest on screen.
    bool click(const QString& name) {
        // A missing or disabled item has no centre, which click() treats as not yet ready.
        const auto centre = [&]() -> std::optional<QPointF> {
            QQuickItem* target = item(name);
            if (target == nullptr || !target->isEnabled()) {
                return std::nullopt;
            }
            return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        };
        std::optional<QPointF> last;
        // Rest means two polls in a row with the same centre inside the window. With centres at x
        // 350, 220, 200, 200 the fourth poll clicks; in a window 400 wide a centre at x 400 is
        // still outside. The first poll has nothing to compare with and never passes.
        const bool resting = QTest::qWaitFor(
            [&] {
                const std::optional<QPointF> now = centre();
                const bool still = now && last && *now == *last && now->x() >= 0 &&
                                   now->x() < view_->width() && now->y() >= 0 &&
                                   now->y() < view_->height();
                // Stored even when empty, so an item that vanishes for a moment has to prove its
                // rest again from the start.
                last = now;
                if (!still) {
                    // Spaces the polls out, so that a slow animation has time to move the item
                    // between two of them.
                    QTest::qWait(50);
                }
                return still;
            },
            10000);
        if (!resting) {
            ADD_FAILURE() << "no item at rest named " << name.toStdString();
            return false;
        }
        // last holds the resting centre, because the final poll stored it before returning. True
        // means only that the click was sent; callers wait for its effect themselves.
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, last->toPoint());
        return true;
    }
    AppRouter& router() { return root_->router(); }
    bool at(const QString& location) {
        return QTest::qWaitFor([&] { return router().location() == location; }, 15000);
    }

    // Declared first and so destroyed last, after the servers that were given this folder.
    QTemporaryDir home_;
    test::FakeProtectedStore protectedStore_;
    test::FakeLocalAuth auth_;
    NoRefresh refresh_;
    VpnRig rig_;
    test::LoopbackHttpServer site_;
    test::LoopbackHttpServer subscription_;
    std::unique_ptr<VlessServer> first_;
    std::unique_ptr<VlessServer> second_;
    std::unique_ptr<QQuickView> view_;
    OrvaneRoot* root_ = nullptr;
    AppContainer* container_ = nullptr;
    std::vector<std::string> escaped_;
};

// The steps build on each other: the pasted server must exist before it can be pinged, and be
// picked before the power button is pressed.
TEST_F(AddToConnectWalkTest, PasteALinkAndASubscriptionThenConnectAndDisconnect) {
    // From Home's add button to the add page; a share link pasted imports at once.
    router().go(QStringLiteral("/add"));
    ASSERT_TRUE(at(u"/add"_qs));
    QGuiApplication::clipboard()->setText(first_->link(u"Pasted"_qs));
    ASSERT_TRUE(click(u"addServer.paste"_qs));
    ASSERT_TRUE(at(u"/profiles"_qs));

    // A subscription URL pasted: the flash plays, then the profiles.
    router().go(QStringLiteral("/add"));
    ASSERT_TRUE(at(u"/add"_qs));
    QGuiApplication::clipboard()->setText(subscription_.url(u"/sub"_qs));
    ASSERT_TRUE(click(u"addServer.paste"_qs));
    // The flash is waited for before the page change, since it may be gone once the profiles are
    // open. On failure the request count tells a URL that was not fetched from an import that went
    // wrong afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(u"importSuccessFlash"_qs) != nullptr; }, 15000))
        << container_->get<SnackBarHost>().title().toStdString() << " at "
        << router().location().toStdString() << ", requests " << subscription_.requests().size();
    ASSERT_TRUE(at(u"/profiles"_qs));

    // Home shows both groups: the hand-added server and the subscription.
    router().go(QStringLiteral("/"));
    ASSERT_TRUE(at(u"/"_qs));
    // Both titles must be there in the same poll.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return item(u"home.group.0.title"_qs) != nullptr &&
                   item(u"home.group.manual.title"_qs) != nullptr;
        },
        10000));

    // Ping all (tcp, the default) of the hand-added group fills its rows with times.
    QString pastedId;
    // The program gives the server its id, so it is looked up by name. The row's object name then
    // follows from it: id abc gives home.row.abc.
    for (const ServerProfile& server :
         awaitTask(container_->get<ServerRepository>().getAllServers())) {
        if (server.name() == u"Pasted") {
            pastedId = server.id();
        }
    }
    ASSERT_FALSE(pastedId.isEmpty());
    const QString pastedRow = u"home.row."_qs + pastedId;
    // The group may be open already; expand is clicked only when the row cannot be found.
    if (item(pastedRow) == nullptr) {
        ASSERT_TRUE(click(u"home.group.manual.expand"_qs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(pastedRow) != nullptr; }, 10000));
    ASSERT_TRUE(click(u"home.group.manual.ping"_qs));
    // Its one server answered: it heads the group as the fastest, with its time.
    const QString fastest = u"home.group.manual.fastest"_qs;
    // The item can exist before it has a time, so its text is checked too: "42 ms" passes, an
    // empty text does not.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* latency = item(fastest + u".latency"_qs);
            return latency != nullptr && latency->property("text").toString().endsWith(u"ms");
        },
        20000))
        << (item(fastest + u".latency"_qs)
                ? item(fastest + u".latency"_qs)->property("text").toString().toStdString()
                : std::string("no latency"));

    // Pick the pasted server, then the power button connects.
    ASSERT_TRUE(click(fastest + u".area"_qs));
    // The choice must have reached the controller before the power button is clicked, so that the
    // connection is made to this server.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return container_->get<SelectedServerController>().serverId() == pastedId; }, 5000));
    ASSERT_TRUE(click(u"home.power"_qs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* status = item(u"home.status"_qs);
            return status != nullptr && status->property("text").toString() == u"Connected";
        },
        60000))
        << (item(u"home.status"_qs)
                ? item(u"home.status"_qs)->property("text").toString().toStdString()
                : std::string("no status"));
    // Compares the screen's word with the runner's own state. It is an ASSERT because the lines
    // below read the pid from coreProcess.
    ASSERT_TRUE(rig_.handler.state().coreRunning());
    EXPECT_EQ(rig_.world.routeRuns.back().server, "127.0.0.2");

    // The power button again disconnects.
    const std::int64_t pid = rig_.handler.state().coreProcess->pid();
    ASSERT_TRUE(click(u"home.power"_qs));
    // The process and the app's phase are separate signals, and the disconnect counts as finished
    // only when both have changed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !rig_.handler.state().coreRunning() &&
                   container_->get<VpnPhaseProvider>().value() == VpnPhase::idle;
        },
        60000));
    // Asks about the pid itself, read while the core ran, and so does not rely on the handler's
    // own record.
    EXPECT_FALSE(runner::test::processAlive(pid));
    EXPECT_NE(item(u"home.status"_qs)->property("text").toString(), u"Connected");
}

}  // namespace
}  // namespace orvane
