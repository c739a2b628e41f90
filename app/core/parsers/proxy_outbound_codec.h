#pragma once

// The Xray outbound of a plain SOCKS or HTTP proxy, as socks and http links are stored.

#include "app/core/utils/json.h"

#include <QString>

#include <cstdint>

namespace orvane {

class ProxyOutboundCodec {
  public:
    // {"protocol", "settings": {"servers": [{"address", "port", "users"?}]}}; "users" only when
    // the user name is not empty, so a password without a user is dropped.
    static Json socks(const QString& address, std::int64_t port, const QString& user,
                      const QString& password);
    // A plain HTTP proxy; https links get the same outbound, without TLS.
    static Json http(const QString& address, std::int64_t port, const QString& user,
                     const QString& password);
};

}  // namespace orvane
