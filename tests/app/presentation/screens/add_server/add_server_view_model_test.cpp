// The add page's logic over the container's real stores and a loopback server: the classifier,
// share links and JSON with their sort indexes, a subscription URL with the device headers, its
// failures and retry, the artwork wait, routing links, paste, the outside links with their
// questions, and a page closed while its import runs.

#include "app/presentation/screens/add_server/add_server_view_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/core/utils/base64.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/repository_providers.h"
#include "app/presentation/providers/presets/preset_notifier.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/widgets/network_image.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tests/app/presentation/providers/subscriptions/subscriptions_fixture.h"
#include "tests/fakes/fake_desktop_services.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {
namespace {

QString vless(const char* host, const char* name) {
    return QStringLiteral("vless://11111111-2222-3333-4444-555555555555@%1:443#%2")
        .arg(QLatin1String(host), QLatin1String(name));
}

// The payload is the JSON in base64, placed after the action in the path. The tests use two
// actions: add for a link the user enters, and onadd for one carried inside a subscription body.
QString routingLink(const char* action, const QByteArray& json) {
    return QStringLiteral("orvane://routing/%1/").arg(QLatin1String(action)) +
           QString::fromStdString(encodeBase64(json));
}

const QByteArray kWork = R"({"Name":"Work","GlobalProxy":false,"DirectSites":["corp.example"]})";

// Encodes a real image in memory, since the artwork test expects the loader to cache what it
// receives, and that needs bytes that decode.
QByteArray png() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(AddInputClassifier, DecidesInTheOrderOfItsTests) {
    struct Case {
        QString text;
        AddInputKind kind;
    };
    // The order decides wherever a text could fit two kinds. Brackets count as JSON at the start
    // of the trimmed text, not inside a URL's query, and a web address is a subscription when it
    // stands alone: the same address on two lines is read as share links. Upper-casing the routing
    // link spoils its base64 payload but not its kind, so the payload is not read here.
    const Case cases[] = {
        {u""_qs, AddInputKind::empty},
        {u" \n\n \t\n"_qs, AddInputKind::empty},
        {routingLink("add", kWork), AddInputKind::routingLink},
        {u"  "_qs + routingLink("add", kWork).toUpper(), AddInputKind::routingLink},
        {u"\uFEFF[{\"type\":\"socks5\"}]"_qs, AddInputKind::json},
        {u"  {\"outbounds\": []}"_qs, AddInputKind::json},
        {u"https://example.com/sub"_qs, AddInputKind::subscriptionUrl},
        {u"\n  HTTPS://example.com/sub  \n\n"_qs, AddInputKind::subscriptionUrl},
        {u"Http://example.com/sub"_qs, AddInputKind::subscriptionUrl},
        {u"https://example.com/sub?filter=[ru]|{de}"_qs, AddInputKind::subscriptionUrl},
        {u"https://example.com/sub\nhttps://example.com/sub"_qs, AddInputKind::shareLinks},
        {u"ftp://example.com/sub"_qs, AddInputKind::shareLinks},
        {vless("198.51.100.7", "a"), AddInputKind::shareLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(classifyAddInput(c.text), c.kind);
    }
}

// Builds the page's view model over a container with real stores, while the server, clipboard,
// clock and both questions are under the test's control. A test calls open, then submit or one of
// the awaitable Now methods, and reads the outcome from the stores, the snack bar and the recorded
// navigation.
class AddServerViewModelTest : public SubscriptionsFixture {
  protected:
    void SetUp() override {
        SubscriptionsFixture::SetUp();
        settings_.reset();
        ASSERT_TRUE(http_.isListening());
        // Status, headers and body are looked up when a request arrives, so a test can change them
        // between two submissions, as the retry test does with its 503 followed by 200.
        http_.setHandler([this](const RecordedRequest& request) {
            if (request.target == "/banner.png") {
                return banner_;
            }
            return CannedResponse{.status = status_, .headers = headers_, .body = body_};
        });
        container_ = std::make_unique<AppContainer>(PlatformBundle{
            *storage_, protected_, scheduler_, channel_, localAuth_, &clipboard_, nullptr});
        awaitTask(container_->get<LocaleNotifier>().setLocale(AppLocale(u"en")));
    }
    // The order is fixed: the page uses objects owned by the container, so it is deleted before
    // the container is reset, and the base fixture's teardown comes last. The locale is
    // process-wide and has to be restored by hand.
    void TearDown() override {
        delete model_.data();
        container_.reset();
        CurrentAppLocale::setLocale(AppLocale());
        SubscriptionsFixture::TearDown();
    }

    // A page opened with this query; its questions answer as the test says and are counted.
    AddServerViewModel* open(std::optional<QString> url = std::nullopt,
                             std::optional<QString> mode = std::nullopt) {
        // The parts come from the container as in normal use, and just the two questions are
        // replaced, so no dialog is needed to answer them.
        AddServerViewModel::Parts parts = AddServerViewModel::partsFrom(*container_);
        parts.askConsent = [this]() -> QCoro::Task<std::optional<HwidPrivacyMode>> {
            ++consentAsked_;
            // Read when the question is asked, so a test sets the answer before starting the page.
            // An empty value stands for a cancelled dialog, which differs from choosing a mode.
            co_return consent_;
        };
        parts.askConfirm =
            [this](ConfirmDialogContent content) -> QCoro::Task<std::optional<bool>> {
            ++confirmAsked_;
            confirmTitle_ = content.title;
            co_return confirm_;
        };
        // Replaces the page of an earlier call, so a test can open several in turn over the same
        // stores. The new spy starts empty, which is why goes() lists the navigation of the
        // current page alone.
        delete model_.data();
        model_ = new AddServerViewModel(std::move(parts), std::move(url), std::move(mode));
        going_ = std::make_unique<QSignalSpy>(model_.data(), &AddServerViewModel::goRequested);
        return model_;
    }
    void submit(const QString& text) {
        model_->setInput(text);
        awaitTask(model_->submitNow());
    }
    // Takes the first argument of each recorded signal, the route, in the order of emission.
    std::vector<QString> goes() const {
        std::vector<QString> out;
        for (const QList<QVariant>& args : *going_) {
            out.push_back(args.front().toString());
        }
        return out;
    }
    // Milliseconds since the epoch on the fake clock, the same scale as the sort indexes of
    // imported servers. The clock moves when a test advances it, so a value read before an import
    // can be compared exactly afterwards.
    std::int64_t nowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   scheduler_.now().time_since_epoch())
            .count();
    }
    std::vector<ServerProfile> servers() {
        return awaitTask(container_->get<ServerRepository>().getAllServers());
    }
    std::vector<Subscription> subscriptions() {
        return awaitTask(container_->get<SubscriptionLocalDataSource>().getAll());
    }
    std::vector<DeviceParamsPreset> presets() {
        return awaitTask(container_->get<DeviceParamsPresetLocalDataSource>().getAll());
    }
    SnackBarHost& snackBars() { return container_->get<SnackBarHost>(); }

    LoopbackHttpServer http_;
    int status_ = 200;
    RawHeaders headers_;
    QByteArray body_ =
        (vless("198.51.100.7", "one") + u'\n' + vless("198.51.100.8", "two")).toUtf8();
    CannedResponse banner_{.headers = {{"Content-Type", "image/png"}}, .body = png()};
    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    FakeClipboard clipboard_;
    std::unique_ptr<AppContainer> container_;
    // Guards against a second delete: once a test has deleted the page, this is null and
    // TearDown's delete has no effect.
    QPointer<AddServerViewModel> model_;
    std::unique_ptr<QSignalSpy> going_;
    // Empty by default, as is confirm_, so a test that sets no answer gets the result of a
    // dismissed dialog.
    std::optional<HwidPrivacyMode> consent_;
    std::optional<bool> confirm_;
    int consentAsked_ = 0;
    int confirmAsked_ = 0;
    QString confirmTitle_;
};

TEST_F(AddServerViewModelTest, EmptyInputAndEmptyClipboardSayWhatIsMissingAndKeepTheText) {
    open();
    submit(u"  \n \n\t"_qs);
    EXPECT_EQ(snackBars().title(), u"Paste a link to continue");
    EXPECT_EQ(model_->input(), u"  \n \n\t");

    model_->setInput(u"typed"_qs);
    // White space alone counts as an empty clipboard, and the text typed earlier is not
    // overwritten by it.
    clipboard_.setText(u" \n "_qs);
    awaitTask(model_->pasteNow());
    EXPECT_EQ(snackBars().title(), u"Clipboard is empty");
    EXPECT_EQ(model_->input(), u"typed");
    EXPECT_TRUE(goes().empty());
    EXPECT_TRUE(servers().empty());
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(AddServerViewModelTest, ShareLinksLandAfterEarlierOnesWithGaplessIndexes) {
    open();
    // Stored earlier, with an index far below the clock.
    awaitTask(
        container_->get<ServerRepository>().addServer(ServerProfile({.id = u"old"_qs,
                                                                     .name = u"old"_qs,
                                                                     .protocol = u"vless"_qs,
                                                                     .address = u"198.51.100.1"_qs,
                                                                     .port = 443,
                                                                     .sortIndex = 5})));
    const std::int64_t base = nowMs();
    // Five lines, three of them servers. The unreadable line and the mail address are skipped
    // without using up an index, so the servers get base, base + 1 and base + 2 rather than gaps
    // at the skipped places.
    submit(vless("198.51.100.7", "a") + u"\nnot a link\n  "_qs + vless("198.51.100.8", "b") +
           u"\nmailto:someone@example.com\n"_qs + vless("198.51.100.9", "c"));

    const auto stored = servers();
    ASSERT_EQ(stored.size(), 4U);
    // The older server has index 5, far below any index taken from the clock, so it stays first
    // and the import follows it in the order of the text.
    EXPECT_EQ(stored[0].name(), u"old");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i + 1].name(), QString(QChar(u'a' + i)));
        EXPECT_EQ(stored[i + 1].sortIndex(), base + i);
    }
    EXPECT_EQ(snackBars().title(), u"Imported 3 servers");
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
    EXPECT_FALSE(model_->busy());

    // Two http URLs are two HTTP proxies, not a subscription; nothing readable still reports 0.
    open();
    // The first import used base to base + 2. One second moves the clock on by 1000, so the next
    // two indexes start clear of them.
    scheduler_.advance(1s);
    const std::int64_t next = nowMs();
    // The two lines are identical and both are kept, which brings the total from four servers to
    // six.
    submit(u"http://127.0.0.1:8080\nhttp://127.0.0.1:8080"_qs);
    const auto more = servers();
    ASSERT_EQ(more.size(), 6U);
    EXPECT_EQ(more[4].sortIndex(), next);
    EXPECT_EQ(more[5].sortIndex(), next + 1);
    EXPECT_EQ(more[4].protocol(), u"http");
    EXPECT_TRUE(http_.requests().empty());

    open();
    // An import without a single server still counts as finished here: it reports zero and moves
    // on to the profiles, unlike JSON without servers, which keeps the page open.
    submit(u"nothing\nreadable"_qs);
    EXPECT_EQ(snackBars().title(), u"Imported 0 servers");
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
    EXPECT_EQ(servers().size(), 6U);
}

TEST_F(AddServerViewModelTest, JsonAfterAByteOrderMarkImportsAndJsonWithoutServersStays) {
    open();
    // Valid JSON with nothing to import. The text must survive, since the user has to correct it,
    // and the page must be usable again for the second submission below.
    submit(u"{\"servers\": []}"_qs);
    EXPECT_EQ(snackBars().title(),
              u"No servers found in JSON — check format (Xray outbounds / Happ export)");
    EXPECT_EQ(model_->input(), u"{\"servers\": []}");
    EXPECT_TRUE(goes().empty());
    EXPECT_FALSE(model_->busy());

    const std::int64_t base = nowMs();
    submit(
        u"\uFEFF[{\"type\":\"socks5\",\"server\":\"127.0.0.1\",\"port\":1080,\"name\":\"s1\"},"
        "{\"type\":\"http\",\"server\":\"127.0.0.1\",\"port\":8080,\"name\":\"h1\"}]"_qs);
    const auto stored = servers();
    ASSERT_EQ(stored.size(), 2U);
    // The indexes start at the clock's value and follow the order of the array: the first entry
    // gets base and the second base + 1.
    EXPECT_EQ(stored[0].sortIndex(), base);
    EXPECT_EQ(stored[1].sortIndex(), base + 1);
    EXPECT_EQ(snackBars().title(), u"Imported 2 servers");
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
}

TEST_F(AddServerViewModelTest, ASubscriptionUrlSendsTheEditorsValuesAndFlashes) {
    open();
    // The spaces around the value must be gone from the header that is sent, as the comparison
    // below requires an exact match.
    model_->form().setUserAgent(u"  MyAgent/1.0 "_qs);
    // With this mode the request has to leave out the hardware identifier header altogether; an
    // empty header would fail the check.
    model_->form().setMode(HwidPrivacyMode::none);
    AllServersProvider& all = container_->get<AllServersProvider>();
    // Taken before the import, because the providers are shared: a higher generation afterwards
    // shows that the server list was made stale for every page that uses it.
    const auto generation = all.generation();

    model_->setInput(u"  "_qs + http_.url(u"/sub"_qs) + u"\n"_qs);
    auto running = model_->submitNow();
    awaitTask(std::move(running));

    ASSERT_EQ(http_.requests().size(), 1U);
    const RecordedRequest& request = http_.requests().front();
    EXPECT_EQ(request.header("User-Agent"), QByteArray("MyAgent/1.0"));
    EXPECT_FALSE(request.header("x-hwid").has_value());
    EXPECT_TRUE(model_->flashShown());
    EXPECT_EQ(model_->importedCount(), 2);
    EXPECT_FALSE(model_->busy());
    EXPECT_FALSE(snackBars().showing());
    EXPECT_GT(all.generation(), generation);

    const auto stored = subscriptions();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front().hwidPrivacyMode(), HwidPrivacyMode::none);
    const auto made = presets();
    // The edited values were not tied to a preset, so the import made one with a generated name.
    // The subscription stores its id, which links later use to the same values.
    ASSERT_EQ(made.size(), 1U);
    EXPECT_TRUE(made.front().name().startsWith(u"Custom "));
    EXPECT_EQ(stored.front().deviceParamsPresetId(), made.front().id());

    // Only the flash's end moves on.
    EXPECT_TRUE(goes().empty());
    model_->flashFinished();
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
}

TEST_F(AddServerViewModelTest, SubscriptionBodiesOfEachFormatImportWithTheDeviceHeaders) {
    struct Case {
        const char* what;
        QByteArray body;
        int servers;
    };
    // The first body is encoded from body_ while the table is built, so it keeps the original
    // links although the loop overwrites body_. In the second document the freedom outbound is not
    // a server, so its two outbounds count as one.
    const Case cases[] = {
        {"base64 share links", body_.toBase64(), 2},
        {"an Xray JSON document",
         R"({"outbounds":[{"protocol":"socks","tag":"s1","settings":{"servers":[{"address":)"
         R"("127.0.0.1","port":1080}]}},{"protocol":"freedom","tag":"direct"}]})",
         1},
        {"a Clash document",
         "proxies:\n  - {name: a, type: ss, server: c.example, port: 1, cipher: aes-128-gcm, "
         "password: p}\n  - {name: b, type: socks5, server: d.example, port: 2}\n",
         2},
    };
    int path = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        body_ = c.body;
        open();
        // Every case gets its own path, /sub1 to /sub3. With one shared URL the later imports
        // could update the first subscription, and the total of three would not hold.
        const QString url = http_.url(QStringLiteral("/sub%1").arg(++path));
        submit(url);
        EXPECT_FALSE(snackBars().showing()) << snackBars().title().toStdString();
        EXPECT_TRUE(model_->flashShown());
        EXPECT_EQ(model_->importedCount(), c.servers);
        // The server keeps the requests of all the cases, so the latest one belongs to this round.
        const RecordedRequest& request = http_.requests().back();
        EXPECT_TRUE(request.header("x-hwid").has_value());
        EXPECT_TRUE(request.header("x-device-os").has_value());
        EXPECT_TRUE(request.header("User-Agent").has_value());
    }
    EXPECT_EQ(subscriptions().size(), 3U);
}

TEST_F(AddServerViewModelTest, AnUntrustedHttpsServerFailsWithoutNamingTheUrl) {
    // A second server with TLS, whose certificate the client does not accept, so the import fails
    // before a body is read. The query carries a marker word that makes a leaked URL easy to spot
    // in the message.
    LoopbackHttpServer https(LoopbackHttpServer::Scheme::https);
    ASSERT_TRUE(https.isListening());
    https.respond(CannedResponse{.body = body_});
    open();
    const QString url = https.url(u"/sub?token=secret"_qs);
    submit(url);
    EXPECT_TRUE(snackBars().title().startsWith(u"Import failed: "));
    // Network error texts often quote the address. Neither the query nor the host may reach the
    // message, though the input field keeps the full URL for another try.
    EXPECT_FALSE(snackBars().title().contains(u"secret"));
    EXPECT_FALSE(snackBars().title().contains(u"127.0.0.1"));
    EXPECT_EQ(model_->input(), url);
    EXPECT_FALSE(model_->flashShown());
    EXPECT_TRUE(subscriptions().empty());
}

TEST_F(AddServerViewModelTest, AFailedFetchKeepsTextAndPresetAndARetryUpdatesThatPreset) {
    open();
    model_->form().setDeviceModel(u"Pixel"_qs);
    status_ = 503;
    const QString url = http_.url(u"/sub?token=secret"_qs);
    submit(url);
    EXPECT_EQ(snackBars().title(), u"Import failed: HTTP 503");
    EXPECT_FALSE(snackBars().title().contains(u"secret"));
    EXPECT_EQ(model_->input(), url);
    EXPECT_FALSE(model_->busy());
    EXPECT_FALSE(model_->flashShown());
    EXPECT_TRUE(goes().empty());
    EXPECT_TRUE(subscriptions().empty());
    // The preset is saved before the fetch and outlives its failure. The form then holds its id,
    // and this is what lets the retry find it again.
    ASSERT_EQ(presets().size(), 1U);
    const QString presetId = presets().front().id();
    EXPECT_EQ(model_->form().presetId(), presetId);

    // The retry sends the edited value through the same preset.
    model_->form().setDeviceModel(u"Pixel 9"_qs);
    status_ = 200;
    submit(url);
    EXPECT_TRUE(model_->flashShown());
    const auto after = presets();
    // Still one preset with the same id but the new model name: the retry updated it. A page that
    // forgot the id would leave two behind, one for each attempt.
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after.front().id(), presetId);
    EXPECT_EQ(after.front().deviceModel(), u"Pixel 9"_qs);
    EXPECT_EQ(http_.requests().back().header("x-device-model"), QByteArray("Pixel 9"));
}

TEST_F(AddServerViewModelTest, TheSubscriptionsRoutingLinkIsAppliedWithoutAMessage) {
    open();
    // The routing link is one more line of the body, after the two share links. It is applied as
    // part of the import, and the flash is the sole feedback.
    body_ += "\n" + routingLink("onadd", kWork).toUtf8();
    submit(http_.url(u"/sub"_qs));
    EXPECT_TRUE(model_->flashShown());
    EXPECT_FALSE(snackBars().showing());
    // Looks for the name among all presets rather than comparing the whole list, so presets that
    // exist for other reasons do not matter.
    bool found = false;
    for (const RoutingPreset& preset : container_->get<PresetNotifier>().presets()) {
        found = found || preset.name() == u"Work";
    }
    EXPECT_TRUE(found);
}

TEST_F(AddServerViewModelTest, ArtworkIsCachedBeforeTheFlashAndASlowOneIsCutOffAfterTenSeconds) {
    open();
    const QString banner = http_.url(u"/banner.png"_qs);
    // The artwork's address travels in a response header of the subscription. The image is a
    // second request, which must be in the cache by the time submit returns with the flash shown.
    headers_ = {{"banner-image", banner.toUtf8()}};
    submit(http_.url(u"/sub"_qs));
    EXPECT_TRUE(model_->flashShown());
    EXPECT_TRUE(container_->get<NetworkImageLoader>().isCached(banner));

    // A banner that never answers holds the page busy for the cut-off, then the flash plays.
    open();
    const QString slow = http_.url(u"/banner.png?slow"_qs);
    headers_ = {{"banner-image", slow.toUtf8()}};
    banner_ = CannedResponse{.holdHead = true};
    model_->setInput(http_.url(u"/sub"_qs));
    auto running = model_->submitNow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(http_.requests().begin(), http_.requests().end(),
                               [](const RecordedRequest& r) { return r.target.contains("slow"); });
        },
        5000));
    run(9s);
    EXPECT_TRUE(model_->busy());
    EXPECT_FALSE(model_->flashShown());
    run(2s);
    awaitTask(std::move(running));
    EXPECT_FALSE(model_->busy());
    EXPECT_TRUE(model_->flashShown());
}

TEST_F(AddServerViewModelTest, RoutingLinksReportTheirOutcome) {
    open();
    // The scheme and path are matched whatever their case, so this counts as a routing link. Its
    // payload is not base64, which gives the routing error instead of an import of zero servers,
    // and the page stays open for the second link.
    submit(u"ORVANE://ROUTING/add/!!!"_qs);
    EXPECT_EQ(snackBars().title(), u"Could not read the routing link");
    EXPECT_TRUE(goes().empty());

    submit(routingLink("add", kWork));
    EXPECT_EQ(snackBars().title(), u"Routing profile \"Work\" added");
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
}

TEST_F(AddServerViewModelTest, APastedLinkImportsWithoutASecondTap) {
    open();
    clipboard_.setText(u"\n  "_qs + vless("198.51.100.7", "pasted") + u"  \n"_qs);
    awaitTask(model_->pasteNow());
    // The outer white space of the clipboard is gone from the field, and the same call has run the
    // import: no submit follows the paste in this test.
    EXPECT_EQ(model_->input(), vless("198.51.100.7", "pasted"));
    ASSERT_EQ(servers().size(), 1U);
    EXPECT_EQ(servers().front().name(), u"pasted");
    EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
}

TEST_F(AddServerViewModelTest, OutsideLinksAskFirstAndADeclineLeavesForTheProfiles) {
    const QString json = u"[{\"type\":\"socks5\",\"server\":\"127.0.0.1\",\"port\":1080}]"_qs;
    struct Case {
        const char* what;
        std::optional<QString> mode;
        QString url;
        bool agree;
        std::size_t servers;
        std::size_t subscriptions;
    };
    // The counts are running totals, because the cases share one container. The confirmed JSON
    // leaves one server, and the last case adds the two from body_, which makes three.
    const Case cases[] = {
        {"a subscription, consent cancelled", std::nullopt, http_.url(u"/sub"_qs), false, 0, 0},
        {"a config, confirmation declined", u"config"_qs, json, false, 0, 0},
        {"a config of JSON, confirmed", u"config"_qs, json, true, 1, 0},
        {"a subscription, random identifier allowed", u"sub"_qs, http_.url(u"/sub"_qs), true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both answers are set for every case, though a page asks one of them at most. The
        // counters below show which question it chose.
        consent_ = c.agree ? std::optional(HwidPrivacyMode::random) : std::nullopt;
        confirm_ = c.agree;
        consentAsked_ = confirmAsked_ = 0;
        open(c.url, c.mode);
        EXPECT_EQ(model_->input(), c.url);
        awaitTask(model_->startNow());
        // Once only, whatever redraws the page.
        awaitTask(model_->startNow());
        // The mode given with the link picks the question: config asks for confirmation, while sub
        // or no mode asks how to treat the device identifier.
        const bool config = c.mode == u"config";
        EXPECT_EQ(consentAsked_, config ? 0 : 1);
        EXPECT_EQ(confirmAsked_, config ? 1 : 0);
        if (config) {
            EXPECT_EQ(confirmTitle_, u"Add server from link");
        }
        EXPECT_EQ(servers().size(), c.servers);
        EXPECT_EQ(subscriptions().size(), c.subscriptions);
        // A declined question and a finished config both go straight to the profiles. The accepted
        // subscription is left out, since it shows its flash first and navigates when that ends.
        if (!c.agree || config) {
            EXPECT_EQ(goes(), std::vector<QString>{u"/profiles"_qs});
        }
    }
    // The answer given in the dialog has to reach two places: the stored subscription, which keeps
    // it, and the form of the page still open from the last case.
    EXPECT_EQ(subscriptions().front().hwidPrivacyMode(), HwidPrivacyMode::random);
    EXPECT_EQ(model_->form().mode(), HwidPrivacyMode::random);

    // A page opened without a link asks nothing and goes nowhere.
    consentAsked_ = confirmAsked_ = 0;
    open();
    awaitTask(model_->startNow());
    EXPECT_EQ(consentAsked_ + confirmAsked_, 0);
    EXPECT_TRUE(goes().empty());
}

TEST_F(AddServerViewModelTest, APageClosedDuringItsImportShowsNothingButTheListsAreStale) {
    http_.setHandler([this](const RecordedRequest&) {
        // The delay keeps the import running while the label, the refused way back and the
        // deletion are tried.
        return CannedResponse{.body = body_, .headDelay = std::chrono::milliseconds(300)};
    });
    open();
    QSignalSpy backs(model_.data(), &AddServerViewModel::backRequested);
    model_->setInput(http_.url(u"/sub"_qs));
    model_->submit();
    ASSERT_TRUE(model_->busy());
    EXPECT_EQ(model_->submitLabel(), u"Importing...");
    model_->back();
    EXPECT_EQ(backs.count(), 0);

    AllServersProvider& all = container_->get<AllServersProvider>();
    // Read while the import is still waiting for its answer, so the rise awaited below can be put
    // down to the import finishing.
    const auto generation = all.generation();
    delete model_.data();
    // The import carries on without its page and still marks the shared list as stale. Otherwise
    // other pages would go on showing the servers from before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return all.generation() > generation; }, 5000));
    // Lets the remaining work finish before the snack bar is checked, so a late message would be
    // caught.
    settle();
    EXPECT_FALSE(snackBars().showing());
    EXPECT_EQ(subscriptions().size(), 1U);
}

}  // namespace
}  // namespace orvane::test
