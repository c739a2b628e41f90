#include "app/domain/entities/server_profile.h"

#include "app/core/utils/utf8.h"
#include "app/domain/entities/stored_map_fields.h"

namespace orvane {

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
    using stored::textOrNull;
    // Imports and refreshes build tens of thousands of these: the fields go straight in, in
    // their order, without looking each name up in the map first.
    Json map = Json::object();
    auto& members = map.get_ref<Json::object_t&>();
    members.reserve(9);
    auto add = [&members](const char* name, Json value) {
        members.Json::object_t::Container::emplace_back(name, std::move(value));
    };
    add("id", encodeUtf8String(f_.id));
    add("name", encodeUtf8String(f_.name));
    add("protocol", encodeUtf8String(f_.protocol));
    add("address", encodeUtf8String(f_.address));
    add("port", f_.port);
    add("transport", textOrNull(f_.transport));
    add("remark", textOrNull(f_.remark));
    add("subscribeUrl", textOrNull(f_.subscribeUrl));
    add("sortIndex", f_.sortIndex);
    return map;
}

ServerProfile ServerProfile::withSortIndex(std::int64_t sortIndex) const {
    ServerProfile copy = *this;
    copy.f_.sortIndex = sortIndex;
    return copy;
}

}  // namespace orvane
