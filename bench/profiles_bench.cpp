// The Profiles tab at size: 20 subscriptions of 500 servers each, every card open. The rebuild is
// what every change of the lists costs; the first frame is the page made over the view model and
// drawn once (software renderer, offscreen) — only the cards near the viewport are built, and
// each long card builds only the rows its bounded list shows.
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>
#include <vector>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/screens/profiles/profiles_view_model.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace {

using namespace orvane;
using namespace orvane::test;

// Cards and servers per card, which make 20 * 500 = 10,000 servers in the store. The two labels
// below spell these numbers out as text, so a change here has to be repeated there.
constexpr int kSubscriptions = 20;
constexpr int kServersEach = 500;

// Fills the rig's stores, then has both list providers read them again. Each step is awaited
// before the next, so when this returns the lists already hold the data and a view model can be
// created over them.
void seed(ScreenRig& rig) {
    AppContainer& container = rig.container();
    std::vector<ServerProfile> servers;
    for (int s = 0; s < kSubscriptions; ++s) {
        const QString url = QStringLiteral("https://p%1.example/sub").arg(s);
        awaitTask(container.get<SubscriptionLocalDataSource>().save(
            Subscription({.id = QStringLiteral("p%1").arg(s),
                          .url = url,
                          .name = QStringLiteral("Provider %1").arg(s),
                          .serverCount = kServersEach})));
        // The servers of all subscriptions go into one vector. Each carries its subscription's
        // url, the value both records share, and an id unique across the set, from p0-0 to
        // p19-499. The sort index starts again at 0 for each subscription.
        for (int i = 0; i < kServersEach; ++i) {
            servers.push_back(ServerProfile(
                ServerProfile::Fields{.id = QStringLiteral("p%1-%2").arg(s).arg(i),
                                      .name = QStringLiteral("🇩🇪 Frankfurt %1").arg(i),
                                      .protocol = QStringLiteral("vless"),
                                      .address = QStringLiteral("192.0.2.1"),
                                      .port = 443,
                                      .transport = QStringLiteral("ws"),
                                      .subscribeUrl = url,
                                      .sortIndex = i}));
        }
    }
    awaitTask(container.get<ServerRepository>().addServers(std::move(servers)));
    auto& list = container.get<SubscriptionListProvider>();
    auto& all = container.get<AllServersProvider>();
    // Both providers are marked stale before either is awaited, and only after the stores are
    // written, so that neither get() answers with a list read earlier.
    list.invalidate();
    all.invalidate();
    awaitTask(list.get());
    awaitTask(all.get());
}

void BM_ProfilesRebuild(benchmark::State& state) {
    ScreenRig rig;
    seed(rig);
    // No parent is passed, so the unique_ptr is the sole owner. It is declared after the rig and
    // therefore destroyed before the container it was created over.
    auto vm =
        std::unique_ptr<ProfilesViewModel>(ProfilesViewModel::create(rig.container(), {}, nullptr));
    for (auto _ : state) {
        // A toggle rebuilds every card from the lists.
        vm->toggle(QStringLiteral("p0"));
    }
    state.SetLabel("20 subscriptions of 500 servers");
}
BENCHMARK(BM_ProfilesRebuild)->Unit(benchmark::kMillisecond);

void BM_ProfilesFirstFrame(benchmark::State& state) {
    ScreenRig rig;
    seed(rig);
    auto vm =
        std::unique_ptr<ProfilesViewModel>(ProfilesViewModel::create(rig.container(), {}, nullptr));
    QQuickView& window = rig.window();
    // The component is loaded once, outside the timed loop, so the frames measure making and
    // drawing the page and not compiling its QML.
    QQmlComponent component(
        window.engine(),
        QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/profiles/ProfilesScreen.qml")));
    QQuickItem* page = window.rootObject();
    for (auto _ : state) {
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(vm.get())}, {"parent", QVariant::fromValue(page)}}));
        // Null when creation failed or the root is not a QQuickItem; the run then ends with the
        // component's error text.
        if (item == nullptr) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            break;
        }
        // An item is drawn only once it has a visual parent in the window. The size is set before
        // the grab because it decides how much of the page is in view.
        item->setParentItem(page);
        item->setWidth(page->width());
        item->setHeight(page->height());
        // grabWindow renders the scene before it returns, so the frame falls inside the timed
        // part.
        benchmark::DoNotOptimize(window.grabWindow());
        // Tearing the page down is left out of the time, yet happens every round, so the next
        // frame never draws two pages.
        state.PauseTiming();
        delete item;
        state.ResumeTiming();
    }
    state.SetLabel("20 subscriptions of 500 servers, all open");
}
BENCHMARK(BM_ProfilesFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
