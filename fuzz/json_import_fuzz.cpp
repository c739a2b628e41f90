// Arbitrary text as a subscription body read as Xray JSON and as JSON pasted on the add-server
// screen: nothing may crash (deep nesting included), and every server that comes out must carry
// a definition that reads back, in any of the stored forms the configuration builder reads: a
// pasted sing-box outbound that does not convert to Xray (a trojan without its password, say) is
// kept as it came.
#include "app/core/parsers/json_import_text.h"
#include "app/core/parsers/json_servers_import_parser.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkServers(const QList<orvane::ServerProfile>& servers, bool remarkRequired) {
    using orvane::XrayOutboundRemarkCodec;
    for (const orvane::ServerProfile& server : servers) {
        const bool readsBack = XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark()) ||
                               XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark()) ||
                               XrayOutboundRemarkCodec::decodeSingboxOutbound(server.remark());
        if (server.id().isEmpty() || server.name().isEmpty() || (remarkRequired && !readsBack) ||
            (server.remark() && !readsBack)) {
            std::abort();
        }
        orvane::ServerTransportLabel::subtitle(server);
    }
}

// A text of more servers than one import may hold fails as a whole, as it should.
template <typename Read>
QList<orvane::ServerProfile> readCapped(Read read) {
    try {
        return read();
    } catch (const orvane::TooManyServersError&) {
        return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = orvane::decodeUtf8Lossy(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    checkServers(readCapped([&] { return orvane::V2rayParser::parse(text); }), true);
    checkServers(readCapped([&] { return orvane::JsonServersImportParser::parse(text); }), false);
    orvane::JsonImportText::looksLikeJson(text);
    return 0;
}
