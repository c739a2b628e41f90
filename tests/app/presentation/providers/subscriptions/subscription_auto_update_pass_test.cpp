// Auto-update passes through the container's own wiring: real stores in a private folder, real
// fetches from a loopback HTTP server, virtual time for the ticks.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>

#include "app/core/services/app_version_service.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/subscriptions/subscription_auto_updater.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

QByteArray links(std::initializer_list<const char*> names) {
    QByteArray body;
    for (const char* name : names) {
        body += QByteArray("vless://11111111-2222-3333-4444-555555555555@198.51.100.7:443#") +
                name + "\n";
    }
    return body;
}

class SubscriptionAutoUpdatePassTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        AppVersionService::setValuesForTesting(u"2.0.1"_qs, u"5"_qs);
        SubscriptionsFixture::SetUp();
        // The container brings its own settings holder.
        settings_.reset();
        ASSERT_TRUE(http_.isListening());
        http_.setHandler([this](const RecordedRequest& request) {
            const bool first = request.target.startsWith("/a");
            CannedResponse response{.body = first ? bodyA_ : bodyB_};
            if (first) {
                response.headers = {{"profile-update-interval", "1"}};
            }
            return response;
        });
        container_ = makeContainer();
    }
    void TearDown() override {
        container_.reset();
        SubscriptionsFixture::TearDown();
    }

    std::unique_ptr<AppContainer> makeContainer() {
        return std::make_unique<AppContainer>(
            PlatformBundle{*storage_, protected_, scheduler_, channel_, localAuth_});
    }
    void restart() {
        container_.reset();
        closeStores();
        openStores();
        settings_.reset();
        container_ = makeContainer();
    }

    template <typename H>
    H& get() {
        return container_->get<H>();
    }
    QString urlA() const { return http_.url(u"/a"_qs); }
    QString urlB() const { return http_.url(u"/b"_qs); }
    int requestsTo(const char* path) const {
        int count = 0;
        for (const RecordedRequest& request : http_.requests()) {
            count += request.target == path ? 1 : 0;
        }
        return count;
    }
    std::optional<ServerProfile> serverNamed(const QString& name) {
        for (const ServerProfile& server : awaitTask(get<AllServersProvider>().get())) {
            if (server.name() == name) {
                return server;
            }
        }
        return std::nullopt;
    }
    // Starts the launch pass and waits (in real time: the fetches are real) for it to end.
    void launchAndWait() {
        std::optional<bool> done;
        spawn(recordDone(get<SubscriptionAutoUpdater>().runOnLaunch(), &done), "test launch");
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 20000));
        EXPECT_TRUE(*done);
    }
    static QCoro::Task<> recordDone(QCoro::Task<void> task, std::optional<bool>* done) {
        try {
            co_await std::move(task);
            *done = true;
        } catch (...) {
            *done = false;
        }
    }
    void waitIdle() {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !get<SubscriptionAutoUpdater>().isBusy(); }, 20000));
        settle();
    }

    LoopbackHttpServer http_;
    QByteArray bodyA_ = links({"A1", "A2"});
    QByteArray bodyB_ = links({"B1"});
    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    std::unique_ptr<AppContainer> container_;
};

TEST_F(SubscriptionAutoUpdatePassTest, RefreshesAtLaunchAndWhenDueKeepingTheSelectedServer) {
    awaitTask(get<AppSettingsNotifier>().loaded());
    awaitTask(get<AppSettingsNotifier>().updateAutoUpdateSubscriptions(true));
    for (const QString& url : {urlA(), urlB()}) {
        awaitTask(get<SubscriptionRepositoryProvider>().value()->fetchFromUrl(url));
    }
    const std::optional<ServerProfile> a2 = serverNamed(u"A2"_qs);
    ASSERT_TRUE(a2.has_value());
    get<SelectedServerController>().select(a2);

    // The providers change their lists; the launch refreshes both, whatever their interval.
    bodyA_ = links({"A0", "A2", "A3"});
    bodyB_ = links({"B9"});
    launchAndWait();
    EXPECT_EQ(requestsTo("/a"), 2);
    EXPECT_EQ(requestsTo("/b"), 2);
    // The lists were read again without anyone asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !get<AllServersProvider>().isLoading(); }, 5000));
    QStringList names;
    for (const ServerProfile& server : get<AllServersProvider>().currentOrEmpty()) {
        names << server.name();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{u"A0"_qs, u"A2"_qs, u"A3"_qs, u"B9"_qs}));
    EXPECT_EQ(get<SelectedServerController>().serverId(), a2->id());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !get<SubscriptionListProvider>().isLoading(); }, 5000));
    ASSERT_NE(get<SubscriptionListProvider>().value().data(), nullptr);
    EXPECT_EQ(get<SubscriptionListProvider>().value().data()->size(), 2u);

    // 30 min later /a (one hour) is not due yet and /b has no interval: nothing is fetched.
    bodyA_ = links({"A2", "A4"});
    run(1800s);
    waitIdle();
    EXPECT_EQ(requestsTo("/a"), 2);
    // An hour after the launch pass /a is due; /b never is.
    run(1800s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/a") == 3; }, 20000));
    waitIdle();
    EXPECT_EQ(requestsTo("/b"), 2);
    ASSERT_TRUE(serverNamed(u"A4"_qs).has_value());
    EXPECT_EQ(get<SelectedServerController>().serverId(), a2->id());

    // After a restart: what the passes fetched is there, and this start has its own launch pass.
    restart();
    EXPECT_TRUE(serverNamed(u"A4"_qs).has_value());
    EXPECT_FALSE(serverNamed(u"A3"_qs).has_value());
    EXPECT_EQ(get<SelectedServerController>().serverId(), a2->id());
    launchAndWait();
    EXPECT_EQ(requestsTo("/a"), 4);
    EXPECT_EQ(requestsTo("/b"), 3);
}

TEST_F(SubscriptionAutoUpdatePassTest, TheInsecureSettingMakesANewSourceAndRepository) {
    AppSettingsNotifier& settings = get<AppSettingsNotifier>();
    awaitTask(settings.loaded());
    const auto firstSource = get<RemoteSubscriptionDataSourceProvider>().value();
    const auto firstRepository = get<SubscriptionRepositoryProvider>().value();
    EXPECT_FALSE(firstSource->acceptsAnyCertificate());

    awaitTask(settings.updateAllowInsecureSubscriptions(true));
    const auto secondSource = get<RemoteSubscriptionDataSourceProvider>().value();
    EXPECT_NE(secondSource, firstSource);
    EXPECT_TRUE(secondSource->acceptsAnyCertificate());
    EXPECT_NE(get<SubscriptionRepositoryProvider>().value(), firstRepository);

    // Another setting leaves both alone.
    awaitTask(settings.updateAllowLan(true));
    EXPECT_EQ(get<RemoteSubscriptionDataSourceProvider>().value(), secondSource);

    // A repository replaced meanwhile still completes the fetch it holds.
    EXPECT_EQ(awaitTask(firstRepository->fetchFromUrl(urlB())).size(), 1u);

    // The stored choice is the one the next start uses.
    restart();
    awaitTask(get<AppSettingsNotifier>().loaded());
    EXPECT_TRUE(get<RemoteSubscriptionDataSourceProvider>().value()->acceptsAnyCertificate());
}

}  // namespace
}  // namespace orvane::test
