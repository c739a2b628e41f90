#pragma once

// sing-box outbounds rewritten as Xray outbounds. The client always connects through Xray, so
// every sing-box outbound that has an Xray equivalent is stored in that form; the configuration
// builder converts stored sing-box outbounds again each time, so they follow the current rules.

#include "app/core/utils/json.h"

#include <optional>

namespace orvane {

class SingboxToXrayOutbound {
  public:
    // A new outbound with "protocol", "settings" and, where there is one, "streamSettings" (never
    // "tag") for vless, trojan, hysteria2, hysteria with credentials, socks/socks5 and http;
    // none for any other type or an outbound without a usable endpoint. Throws TypeError when a
    // key read as text holds another kind of value (a list of hosts, a numeric uuid ...).
    static std::optional<Json> tryConvert(const Json& outbound);
};

}  // namespace orvane
