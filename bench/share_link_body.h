#pragma once

// A body of share links in the mix providers send, for the parser and import benchmarks. Every
// link differs from the others (host, secret, name, vmess payload), as in a real body, so no
// work is shared between lines.

#include "app/core/utils/base64.h"

#include <QString>

#include <string>

namespace orvane::bench {

inline std::string shareLink(int i) {
    const std::string n = std::to_string(i);
    std::string padded = "000000000000" + n;
    padded = padded.substr(padded.size() - 12);
    switch (i % 7) {
        case 0:
            return "vless://0b6ea4b5-1a2c-4f2e-9d8e-" + padded + "@node" + n +
                   ".example.com:443?encryption=none&security=reality&sni=www.example.org&"
                   "fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179&"
                   "type=tcp&flow=xtls-rprx-vision#%F0%9F%87%A9%F0%9F%87%AA%20Frankfurt%20" +
                   n;
        case 1: {
            const std::string payload =
                R"({"v":"2","ps":"🇳🇱 Amsterdam )" + n + R"(","add":"nl)" + n +
                R"(.example.com","port":"443","id":"a3482e88-686a-4a58-8126-)" + padded +
                R"(","aid":"0","net":"ws","type":"none","host":"cdn.example.com","path":"/v)" + n +
                R"(","tls":"tls"})";
            return "vmess://" + encodeBase64(QByteArrayView(payload));
        }
        case 2:
            return "trojan://secret" + n + "@[2001:db8::" + std::to_string(i % 9000 + 1) +
                   "]:8443?security=tls&type=ws&path=%2Fws" + n + "&host=cdn.example.com#Trojan+" +
                   n;
        case 3:
            return "ss://" +
                   encodeBase64(QByteArrayView("aes-256-gcm:pass" + n), Base64Alphabet::urlSafe) +
                   "@ss" + n + ".example.com:8388#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0%20" + n;
        case 4:
            return "hy2://auth" + n + "@hy" + n + ".example.org:" + std::to_string(i % 60000 + 1) +
                   "?sni=hy.example.org&obfs=salamander#HY2%20" + n;
        case 5:
            return "socks5://user" + n + ":p%3Ass@10." + std::to_string(i / 250 % 250) + "." +
                   std::to_string(i % 250) + ".1:1080#Office%20" + n;
        default:
            return "vless://u" + n + "@x" + n +
                   ".example.net:443?security=tls&type=grpc&serviceName=svc" + n +
                   "&sni=x.example.net#gRPC%20" + n;
    }
}

// count lines of links, CR LF after each; with comments, every eighth line is a comment line
// that the parser passes over.
inline QString shareLinkBody(int count, bool withComments = false) {
    std::string body;
    for (int i = 0; i < count; ++i) {
        if (withComments && i % 8 == 7) {
            body += "# a comment line the parser passes over " + std::to_string(i);
        } else {
            body += shareLink(i);
        }
        body += "\r\n";
    }
    return QString::fromStdString(body);
}

}  // namespace orvane::bench
