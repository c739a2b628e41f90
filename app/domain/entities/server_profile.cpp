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
    Json map = Json::object();
    map["id"] = encodeUtf8String(f_.id);
    map["name"] = encodeUtf8String(f_.name);
    map["protocol"] = encodeUtf8String(f_.protocol);
    map["address"] = encodeUtf8String(f_.address);
    map["port"] = f_.port;
    map["transport"] = textOrNull(f_.transport);
    map["remark"] = textOrNull(f_.remark);
    map["subscribeUrl"] = textOrNull(f_.subscribeUrl);
    map["sortIndex"] = f_.sortIndex;
    return map;
}

ServerProfile ServerProfile::withSortIndex(std::int64_t sortIndex) const {
    ServerProfile copy = *this;
    copy.f_.sortIndex = sortIndex;
    return copy;
}

}  // namespace orvane
