#pragma once

// The Home tab's server groups in the screen rig: servers put into the rig's real server store,
// and the groups' view model over the rig's container.

#include <QString>

#include <optional>
#include <vector>

#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/screens/home/home_server_groups_view_model.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/await_task.h"

namespace orvane::test {

inline const QUrl kHomeServerGroupsQml =
    QUrl(QStringLiteral("qrc:/Orvane/presentation/screens/home/HomeServerGroups.qml"));

inline ServerProfile homeServer(const QString& id, const QString& name, std::optional<QString> url,
                                std::int64_t sortIndex) {
    return ServerProfile(ServerProfile::Fields{.id = id,
                                               .name = name,
                                               .protocol = QStringLiteral("vless"),
                                               .address = QStringLiteral("192.0.2.10"),
                                               .port = 443,
                                               .transport = QStringLiteral("WS · TLS"),
                                               .subscribeUrl = std::move(url),
                                               .sortIndex = sortIndex});
}

// `count` servers of one subscription, "s0" .. "s<count-1>" in list order.
inline std::vector<ServerProfile> homeSubscriptionServers(const QString& url, int count,
                                                          const QString& prefix = "s") {
    static const char* const kPlaces[] = {"🇩🇪 Frankfurt", "🇳🇱 Amsterdam", "🇫🇮 Helsinki",
                                          "🇺🇸 New York", "🇯🇵 Tokyo"};
    std::vector<ServerProfile> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(homeServer(prefix + QString::number(i),
                                 QString::fromUtf8(kPlaces[i % 5]) + u' ' + QString::number(i), url,
                                 i));
    }
    return out;
}

// Stores the servers and waits until the shared list shows them.
inline void storeHomeServers(ScreenRig& rig, std::vector<ServerProfile> servers) {
    AppContainer& container = rig.container();
    awaitTask(container.get<ServerRepository>().addServers(std::move(servers)));
    auto& list = container.get<AllServersProvider>();
    list.invalidate();
    awaitTask(list.get());
}

}  // namespace orvane::test
