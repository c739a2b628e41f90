#pragma once

// Which reader a subscription body goes to.

#include <QString>
#include <QStringView>

namespace orvane {

enum class SubscriptionFormat { singboxJson, v2rayJson, shareLinks, clashYaml, unknown };

// "singbox_json", "v2ray_json", "share_links", "clash_yaml", "unknown".
QString subscriptionFormatName(SubscriptionFormat format);

// Judged from the body first; the URL only tells Clash YAML apart when nothing in the body does.
// Pure, never fails.
SubscriptionFormat detectSubscriptionFormat(QStringView body, QStringView url);

}  // namespace orvane
