#include "app/domain/entities/project_info.h"

#include "app/domain/entities/received_fields.h"

namespace orvane {

ProjectInfo ProjectInfo::fromJson(const Json& json) {
    received::requireObject(json, "project");
    // Sent along with the project but shown elsewhere; a wrong kind still marks a broken record.
    received::checkTextOrNull(json, "support");
    received::checkTextOrNull(json, "telegram");
    return ProjectInfo({
        .projectId = received::textOrNone(json, "projectId").value_or(QString()),
        .name = received::textOrNone(json, "name").value_or(QString()),
        .banner = received::cleanedText(json, "banner"),
        .description = received::cleanedText(json, "description"),
    });
}

}  // namespace orvane
