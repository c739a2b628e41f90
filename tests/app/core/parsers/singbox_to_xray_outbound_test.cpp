#include "app/core/parsers/singbox_to_xray_outbound.h"

#include "app/core/utils/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

Json parsed(const char* text) {
    return parseUntrustedJson(text);
}

std::string converted(const char* outbound) {
    const std::optional<Json> result = SingboxToXrayOutbound::tryConvert(parsed(outbound));
    return result ? toCompactJson(*result) : std::string("none");
}

TEST(SingboxToXrayOutbound, ConvertsEveryProtocolAndTransport) {
    struct Case {
        const char* label;
        const char* outbound;
        const char* expected;
    };
    const Case cases[] = {
        {"vless with REALITY and no utls: chrome and / are filled in",
         R"({"type":"VLESS","tag":"t","server":"a","server_port":443,"uuid":"u",)"
         R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"sni",)"
         R"("reality":{"enabled":true,"public_key":"pk","short_id":"ab"}}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":443,"users":[{"id":"u",)"
         R"("encryption":"none","flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"tcp",)"
         R"("security":"reality","realitySettings":{"serverName":"sni","publicKey":"pk",)"
         R"("shortId":"ab","fingerprint":"chrome","spiderX":"/"}}})"},
        {"REALITY in camelCase with utls and an empty spiderX",
         R"({"type":"vless","server":"a","server_port":1,"uuid":"u","flow":"",)"
         R"("tls":{"enabled":true,"serverName":"s","utls":{"fingerprint":"ios"},)"
         R"("reality":{"enabled":true,"publicKey":"pk","shortId":"","spiderX":""}}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"reality",)"
         R"("realitySettings":{"serverName":"s","publicKey":"pk","fingerprint":"ios","spiderX":""}}})"},
        {"tls present but disabled: no stream settings",
         R"({"type":"vless","server":"a","server_port":1,"uuid":"u","tls":{"enabled":false,)"
         R"("server_name":"s"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]}})"},
        {"trojan with TLS: alpn text split, insecure, fingerprint",
         R"({"type":"trojan","server":"t","server_port":"443","password":"p","tls":{"enabled":true,)"
         R"("server_name":"sni","insecure":true,"alpn":" h2, http/1.1 ,","utls":{"fingerprint":"chrome"}}})",
         R"({"protocol":"trojan","settings":{"servers":[{"address":"t","port":443,"password":"p"}]},)"
         R"("streamSettings":{"network":"tcp","security":"tls","tlsSettings":{"serverName":"sni",)"
         R"("allowInsecure":true,"alpn":["h2","http/1.1"],"fingerprint":"chrome"}}})"},
        {"http transport without TLS: tcp with the HTTP header",
         R"({"type":"vless","server":"a","server_port":80,"uuid":"u","transport":{"type":"http",)"
         R"("path":"/p","host":"h.example"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":80,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]},"streamSettings":{"network":"tcp","tcpSettings":{"header":)"
         R"({"type":"http","request":{"path":["/p"],"headers":{"Host":["h.example"]}}}}}})"},
        {"ws with TLS, no path, alpn as a list of mixed values",
         R"({"type":"vless","server":"a","server_port":443,"uuid":"u","tls":{"enabled":true,)"
         R"("alpn":["h2",1]},"transport":{"type":"WS","host":"cdn"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":443,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]},"streamSettings":{"network":"ws","security":"tls",)"
         R"("tlsSettings":{"alpn":["h2","1"]},"wsSettings":{"path":"/","headers":{"Host":"cdn"}}}})"},
        {"grpc on trojan without TLS",
         R"({"type":"trojan","server":"t","server_port":1,"password":"p","transport":{"type":"grpc",)"
         R"("serviceName":"svc"}})",
         R"({"protocol":"trojan","settings":{"servers":[{"address":"t","port":1,"password":"p"}]},)"
         R"("streamSettings":{"network":"grpc","grpcSettings":{"serviceName":"svc"}}})"},
        {"xhttp through the shared xHTTP builder",
         R"({"type":"vless","server":"a","server_port":443,"uuid":"u","transport":{"type":"splithttp",)"
         R"("path":"/x","host":"h","mode":"packet-up"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":443,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]},"streamSettings":{"network":"xhttp","xhttpSettings":)"
         R"({"path":"/x","host":"h","mode":"packet-up"}}})"},
        {"an unknown transport keeps its word, lower-cased",
         R"({"type":"vless","server":"a","server_port":1,"uuid":"u","transport":{"type":"QUIC"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]},"streamSettings":{"network":"quic"}})"},
        {"tcp transport without TLS",
         R"({"type":"vless","server":"a","server_port":1,"uuid":"u","transport":{"type":"tcp"}})",
         R"({"protocol":"vless","settings":{"vnext":[{"address":"a","port":1,"users":[{"id":"u",)"
         R"("encryption":"none"}]}]}})"},
        {"hysteria2 with TLS: TLS entries written over the defaults",
         R"({"type":"hysteria2","server":"h","server_port":8443,"password":"pw",)"
         R"("tls":{"enabled":true,"server_name":"sni"}})",
         R"({"protocol":"hysteria","settings":{"version":2,"address":"h","port":8443},)"
         R"("streamSettings":{"network":"hysteria","security":"tls","hysteriaSettings":)"
         R"({"version":2,"auth":"pw"},"tlsSettings":{"serverName":"sni"}}})"},
        {"hysteria with a numeric auth_str, no TLS",
         R"({"type":"hysteria","server":"h","server_port":1,"password":null,"auth_str":12345})",
         R"({"protocol":"hysteria","settings":{"version":2,"address":"h","port":1},)"
         R"("streamSettings":{"network":"hysteria","security":"none","hysteriaSettings":)"
         R"({"version":2,"auth":"12345"}}})"},
        {"socks5 with trimmed credentials",
         R"({"type":"socks5","server":"s","server_port":1080,"username":" u ","password":" p "})",
         R"({"protocol":"socks","settings":{"servers":[{"address":"s","port":1080,)"
         R"("users":[{"user":"u","pass":"p"}]}]}})"},
        {"http with user and pass keys",
         R"({"type":"http","server":"s","server_port":3128,"user":"u","pass":"p"})",
         R"({"protocol":"http","settings":{"servers":[{"address":"s","port":3128,)"
         R"("users":[{"user":"u","pass":"p"}]}]}})"},
        {"hysteria without any secret key", R"({"type":"hysteria","server":"h","server_port":1})",
         "none"},
        {"hysteria2 with only a null secret",
         R"({"type":"hysteria2","server":"h","server_port":1,"auth":null})", "none"},
        {"vless without uuid", R"({"type":"vless","server":"a","server_port":1})", "none"},
        {"vless with port 0", R"({"type":"vless","server":"a","server_port":0,"uuid":"u"})",
         "none"},
        {"negative port", R"({"type":"socks","server":"a","server_port":-5})", "none"},
        {"trojan without server", R"({"type":"trojan","server_port":1,"password":"p"})", "none"},
        {"vmess is not converted", R"({"type":"vmess","server":"a","server_port":1,"uuid":"u"})",
         "none"},
        {"https is not converted", R"({"type":"https","server":"a","server_port":1})", "none"},
        {"no type", R"({"server":"a","server_port":1})", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(converted(c.outbound), c.expected);
    }
}

TEST(SingboxToXrayOutbound, WrongKindsOfReadTextsThrow) {
    const char* const cases[] = {
        R"({"type":5,"server":"a","server_port":1})",
        R"({"type":"vless","server":["a"],"server_port":1,"uuid":"u"})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":7})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","flow":true})",
        R"({"type":"trojan","server":"a","server_port":1,"password":1})",
        R"({"type":"socks","server":"a","server_port":1,"username":1})",
        R"({"type":"http","server":"a","server_port":1,"pass":{}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","transport":{"type":"http",)"
        R"("host":["a.example","b.example"]}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","transport":{"type":"grpc",)"
        R"("service_name":1}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","transport":{"type":"xhttp",)"
        R"("mode":1}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","tls":{"enabled":true,"alpn":2}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","tls":{"enabled":true,)"
        R"("server_name":1}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","tls":{"enabled":true,)"
        R"("utls":{"fingerprint":1}}})",
        R"({"type":"vless","server":"a","server_port":1,"uuid":"u","tls":{"enabled":true,)"
        R"("reality":{"enabled":true,"short_id":1}}})",
    };
    for (const char* outbound : cases) {
        SCOPED_TRACE(outbound);
        EXPECT_THROW(SingboxToXrayOutbound::tryConvert(parsed(outbound)), TypeError);
    }
}

TEST(SingboxToXrayOutbound, LeavesTheCallersOutboundAndItsTagAlone) {
    const Json outbound =
        parsed(R"({"type":"trojan","tag":"keep","server":"t","server_port":1,"password":"p"})");
    const Json before = outbound;
    const std::optional<Json> result = SingboxToXrayOutbound::tryConvert(outbound);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->contains("tag"));
    EXPECT_EQ(outbound, before);
}

}  // namespace
}  // namespace orvane
