// Arbitrary text as a pasted block of links: nothing may crash, and every server that comes out
// must be one the rest of the application can use.
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/country_utils.h"
#include "app/core/utils/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = orvane::decodeUtf8Lossy(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QList<orvane::ServerProfile> servers;
    try {
        servers = orvane::ShareLinkParser::parseLines(text);
    } catch (const orvane::TooManyServersError&) {
        // A text of more links than one import may hold fails as a whole, as it should.
    }
    for (const orvane::ServerProfile& server : servers) {
        if (server.port() < 0 || server.port() > 65535 || !server.remark() ||
            server.remark()->isEmpty()) {
            std::abort();
        }
        // Proxy links are stored as outbounds that must read back.
        if ((server.protocol() == u"socks" || server.protocol() == u"http") &&
            !orvane::XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark())) {
            std::abort();
        }
        orvane::ServerTransportLabel::subtitle(server);
        orvane::countryCodeFromName(server.name());
        orvane::stripLeadingFlag(server.name());
    }
    orvane::XrayOutboundRemarkCodec::decodeXrayOutbound(text);
    return 0;
}
