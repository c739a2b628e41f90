// The Profiles tab on a real X server in both themes and both languages: empty, loaded (a card
// with servers, an empty card and the manual card), a product-managed card with its menu open,
// and a card of more than 96 servers with its bounded list; kept as screenshots with item maps.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/data/datasources/subscription_local_datasource.h"
#include "app/domain/repositories/server_repository.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/screens/profiles/profiles_view_model.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {
namespace {

// Fills the rig's real data source and repository with subscriptions and servers, opens the
// Profiles page on them, and measures named items in the window in every look. store() has to come
// before open(), because it also refreshes the providers, so that the page starts from finished
// data. Unlike a page rebuilt for each look, this one is opened once per test and stays open while
// the looks change, so whatever a look opens must be closed again before the next.
const QUrl kProfiles(
    QStringLiteral("qrc:/Orvane/presentation/screens/profiles/ProfilesScreen.qml"));
// Servers are tied to a subscription by its URL: the same constant goes into the subscription's
// `url` and the servers' `subscribeUrl`.
const QString kNebula = QStringLiteral("https://nebula.example/sub");
const QString kOrvane = QStringLiteral("https://orvane.example/sub");

// Fills in one address, port and transport for all servers, as the tests vary only the other
// fields. A null `url` makes a server that belongs to no subscription, as with m1 below.
ServerProfile server(const QString& id, const QString& name, const QString& protocol,
                     std::optional<QString> url, std::int64_t sortIndex) {
    return ServerProfile(ServerProfile::Fields{.id = id,
                                               .name = name,
                                               .protocol = protocol,
                                               .address = QStringLiteral("192.0.2.10"),
                                               .port = 443,
                                               .transport = QStringLiteral("ws"),
                                               .subscribeUrl = std::move(url),
                                               .sortIndex = sortIndex});
}

class ProfilesPixelsTest : public testing::Test {
  protected:
    // Saves everything and waits for each write, then makes both providers read again. Without the
    // invalidation they could still hold lists from before the writes. Both are marked stale
    // before either is awaited, and when this returns both have finished loading.
    void store(std::vector<Subscription> subscriptions, std::vector<ServerProfile> servers) {
        for (auto& s : subscriptions) {
            awaitTask(rig_.container().get<SubscriptionLocalDataSource>().save(std::move(s)));
        }
        awaitTask(rig_.container().get<ServerRepository>().addServers(std::move(servers)));
        auto& list = rig_.container().get<SubscriptionListProvider>();
        auto& all = rig_.container().get<AllServersProvider>();
        list.invalidate();
        all.invalidate();
        awaitTask(list.get());
        awaitTask(all.get());
    }
    void open() {
        // The window is the parent, so the model lives as long as the page can use it and `model_`
        // needs no delete.
        model_ = ProfilesViewModel::create(rig_.container(), {}, &rig_.window());
        ASSERT_NE(rig_.load(kProfiles,
                            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model_)}}),
                  nullptr);
        ScreenRig::settle();
    }

    ScreenRig rig_;
    ProfilesViewModel* model_ = nullptr;
};

TEST_F(ProfilesPixelsTest, EmptyInEveryLook) {
    // Storing nothing still refreshes and awaits both providers, so the page opens on a list known
    // to be empty, not on one still loading.
    store({}, {});
    open();
    rig_.forEachLook([&](Look) {
        rig_.shoot(QStringLiteral("profiles"), QStringLiteral("empty"));
        EXPECT_TRUE(rig_.item(QStringLiteral("profiles.empty"))->isVisible());
        // The extended button stands 16 px off the lower right corner.
        const QRect fab = rectOf(rig_, QStringLiteral("profiles.fab"));
        // QRect::right() is the last pixel inside, not the edge after it, hence the + 1: a button
        // ending at pixel 383 gives 384, which is 400 - 16. The lower edge works the same way, 783
        // + 1 = 784.
        EXPECT_EQ(fab.right() + 1, 400 - 16);
        EXPECT_EQ(fab.bottom() + 1, 800 - 16);
    });
}

TEST_F(ProfilesPixelsTest, LoadedAndManagedInEveryLook) {
    // Nebula's count matches its three servers below. The managed subscription states five but
    // none are stored with its URL, which gives the empty card. The long Finnish name is there to
    // be cut, and m1 has no URL, so it lands on the manual card.
    store({Subscription({.id = u"n"_qs,
                         .url = kNebula,
                         .name = u"Nebula VPN"_qs,
                         .serverCount = 3,
                         .serverDescription = u"Fast servers in Europe"_qs}),
           Subscription({.id = u"o"_qs,
                         .url = kOrvane,
                         .name = u"orvane"_qs,
                         .serverCount = 5,
                         .orvaneManaged = true})},
          {server(u"n1"_qs, u"🇩🇪 Frankfurt"_qs, u"vless"_qs, kNebula, 0),
           server(u"n2"_qs, u"🇳🇱 Amsterdam"_qs, u"trojan"_qs, kNebula, 1),
           server(u"n3"_qs, u"🇫🇮 Helsinki — a very long server name that must be cut"_qs,
                  u"vmess"_qs, kNebula, 2),
           server(u"m1"_qs, u"🇺🇸 My own server"_qs, u"shadowsocks"_qs, std::nullopt, 3)});
    open();
    rig_.forEachLook([&](Look) {
        rig_.shoot(QStringLiteral("profiles"), QStringLiteral("loaded"));
        // Cards keep 12 px on each side of the window.
        const QRect row = rectOf(rig_, QStringLiteral("profiles.row.n1"));
        EXPECT_EQ(row.x(), 12);
        // 12 px on the left and 376 px of row leave 12 px on the right of the 400 px window.
        EXPECT_EQ(row.width(), 400 - 24);

        // The product-managed card's menu holds only the delete entry.
        ASSERT_TRUE(rig_.click(QStringLiteral("profiles.card.o.menu")));
        ScreenRig::settle();
        EXPECT_NE(rig_.item(QStringLiteral("profiles.card.o.menu.delete")), nullptr);
        // item() gives null for a name it can't find, so this shows that the rename entry is not
        // in the open menu at all.
        EXPECT_EQ(rig_.item(QStringLiteral("profiles.card.o.menu.rename")), nullptr);
        rig_.shoot(QStringLiteral("profiles"), QStringLiteral("managed-menu"));
        // Closes the menu, as the same page serves the next look, whose "loaded" picture must not
        // have a menu over it.
        QTest::keyClick(&rig_.window(), Qt::Key_Escape);
        ScreenRig::settle();
    });
}

TEST_F(ProfilesPixelsTest, MoreThanNinetySixServersInEveryLook) {
    std::vector<ServerProfile> servers;
    // 120 is well past the limit of 96. Ids count from 0 and names from 1, so s0 is "Berlin 1" and
    // s119 is "Berlin 120"; the sort index keeps them in that order.
    for (int i = 0; i < 120; ++i) {
        servers.push_back(server(QStringLiteral("s%1").arg(i),
                                 QStringLiteral("🇩🇪 Berlin %1").arg(i + 1), u"vless"_qs, kNebula,
                                 i));
    }
    store({Subscription({.id = u"n"_qs, .url = kNebula, .name = u"Nebula"_qs, .serverCount = 120})},
          std::move(servers));
    open();
    rig_.forEachLook([&](Look) {
        rig_.shoot(QStringLiteral("profiles"), QStringLiteral("over-96"));
        // Half the 800 px window.
        const QRect list = rectOf(rig_, QStringLiteral("profiles.card.n.list"));
        EXPECT_EQ(list.height(), 400);
        EXPECT_NE(rig_.item(QStringLiteral("profiles.card.n.scrollHint")), nullptr);
        // Rows are built only as they come into view.
        EXPECT_EQ(rig_.item(QStringLiteral("profiles.row.s110")), nullptr);
    });
}

}  // namespace
}  // namespace orvane::test
