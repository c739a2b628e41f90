#include "app/domain/entities/server_profile.h"

#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

namespace orvane {

namespace {

// Server texts are nearly always ASCII, whose UTF-8 form is the same units narrowed; the general
// encoder, one character at a time, is a good part of building a map.
std::string utf8Of(const QString& text) {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    std::string out(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i] >= 0x80) {
            return encodeUtf8String(text);
        }
        out[static_cast<std::size_t>(i)] = static_cast<char>(units[i]);
    }
    return out;
}

Json utf8OrNull(const std::optional<QString>& text) {
    return text ? Json(utf8Of(*text)) : Json(nullptr);
}

}  // namespace

ServerProfile ServerProfile::fromMap(const Json& map) {
    using namespace stored;
    requireMap(map, "server");
    return ServerProfile({
        .id = text(map, "id").value_or(QString()),
        .name = text(map, "name").value_or(QStringLiteral("Unnamed")),
        .protocol = text(map, "protocol").value_or(QStringLiteral("unknown")),
        .address = text(map, "address").value_or(QString()),
        .port = integer(map, "port").value_or(0),
        .transport = text(map, "transport"),
        .remark = text(map, "remark"),
        .subscribeUrl = text(map, "subscribeUrl"),
        .sortIndex = integer(map, "sortIndex").value_or(0),
    });
}

Json ServerProfile::toMap() const {
    // Imports and refreshes build tens of thousands of these: the fields go straight in, in
    // their order, without looking each name up in the map first.
    Json map = Json::object();
    auto& members = map.get_ref<Json::object_t&>();
    members.reserve(9);
    auto add = [&members](const char* name, Json value) {
        members.Json::object_t::Container::emplace_back(name, std::move(value));
    };
    add("id", utf8Of(f_.id));
    add("name", utf8Of(f_.name));
    add("protocol", utf8Of(f_.protocol));
    add("address", utf8Of(f_.address));
    add("port", f_.port);
    add("transport", utf8OrNull(f_.transport));
    add("remark", utf8OrNull(f_.remark));
    add("subscribeUrl", utf8OrNull(f_.subscribeUrl));
    add("sortIndex", f_.sortIndex);
    return map;
}

ServerProfile ServerProfile::withSortIndex(std::int64_t sortIndex) const {
    ServerProfile copy = *this;
    copy.f_.sortIndex = sortIndex;
    return copy;
}

bool isManualServer(const ServerProfile& server) {
    return !server.subscribeUrl() || server.subscribeUrl()->isEmpty();
}

std::optional<QString> serverGroupKey(const ServerProfile& server) {
    return isManualServer(server) ? std::nullopt : server.subscribeUrl();
}

}  // namespace orvane
