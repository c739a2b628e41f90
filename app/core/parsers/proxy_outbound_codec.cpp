/*
 * Builds the JSON outbound of a SOCKS or HTTP proxy; both kinds share one layout and differ only
 * in the protocol word.
 */
#include "app/core/parsers/proxy_outbound_codec.h"

#include "app/core/utils/utf8.h"

namespace orvane {

namespace {

Json proxyOutbound(const char* protocol, const QString& address, std::int64_t port,
                   const QString& user, const QString& password) {
    Json server = Json::object();
    server["address"] = encodeUtf8String(address);
    // Written as a number just as given, with no range check here.
    server["port"] = port;
    // The user name alone decides whether "users" is written: with an empty one, a password is
    // dropped, while a user with an empty password still gets an empty "pass".
    if (!user.isEmpty()) {
        Json credentials = Json::object();
        credentials["user"] = encodeUtf8String(user);
        credentials["pass"] = encodeUtf8String(password);
        server["users"] = Json::array({std::move(credentials)});
    }
    Json settings = Json::object();
    settings["servers"] = Json::array({std::move(server)});
    Json outbound = Json::object();
    outbound["protocol"] = protocol;
    outbound["settings"] = std::move(settings);
    return outbound;
}

}  // namespace

Json ProxyOutboundCodec::socks(const QString& address, std::int64_t port, const QString& user,
                               const QString& password) {
    return proxyOutbound("socks", address, port, user, password);
}

Json ProxyOutboundCodec::http(const QString& address, std::int64_t port, const QString& user,
                              const QString& password) {
    return proxyOutbound("http", address, port, user, password);
}

}  // namespace orvane
