// Arbitrary text as a sing-box and as a Clash subscription body: nothing may crash (deep nesting
// and huge node counts included), and every definition that comes out must read back.
#include "app/core/parsers/clash_parser.h"
#include "app/core/parsers/server_transport_label.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/singbox_to_xray_outbound.h"
#include "app/core/parsers/xray_outbound_remark_codec.h"
#include "app/core/utils/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkServers(const QList<orvane::ServerProfile>& servers) {
    using orvane::XrayOutboundRemarkCodec;
    for (const orvane::ServerProfile& server : servers) {
        const std::optional<orvane::Json> singbox =
            XrayOutboundRemarkCodec::decodeSingboxOutbound(server.remark());
        const bool readsBack = XrayOutboundRemarkCodec::decodeXrayOutbound(server.remark()) ||
                               XrayOutboundRemarkCodec::decodeXrayFullConfig(server.remark()) ||
                               singbox;
        if (server.id().isEmpty() || (server.remark() && !readsBack)) {
            std::abort();
        }
        // The configuration builder converts stored sing-box outbounds again; those converted
        // once at import must convert again without failing.
        if (singbox) {
            orvane::SingboxToXrayOutbound::tryConvert(*singbox);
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
    checkServers(readCapped([&] { return orvane::SingboxParser::parse(text); }));
    checkServers(readCapped([&] { return orvane::ClashParser::parse(text); }));
    return 0;
}
