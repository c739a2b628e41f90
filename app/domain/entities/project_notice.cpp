#include "app/domain/entities/project_notice.h"

#include "app/domain/entities/received_fields.h"

#include <QHash>

#include <algorithm>

namespace orvane {

ProjectNotice ProjectNotice::fromJson(const Json& json) {
    using namespace received;
    requireObject(json, "notice");
    Fields f;
    f.id = truncatedNumber(json, "id").value_or(0);
    f.projectId = textOrNone(json, "projectId").value_or(QString());
    f.projectName = textOrNone(json, "projectName").value_or(QString());
    f.parentId = truncatedNumber(json, "parentId");
    f.type = textOrNone(json, "type").value_or(QStringLiteral("news"));
    f.title = textOrNone(json, "title").value_or(QString());
    f.body = textOrNone(json, "body").value_or(QString());
    f.status = textOrNone(json, "status").value_or(QStringLiteral("info"));
    f.impact = textOrNone(json, "impact");
    f.image = cleanedText(json, "image");
    f.promoCode = cleanedText(json, "promoCode");
    f.promoUntil = newsTime(json, "promoUntil");
    f.createdAt = newsTime(json, "createdAt").value_or(QDateTime::currentDateTime());
    f.startedAt = newsTime(json, "startedAt");
    f.resolvedAt = newsTime(json, "resolvedAt");
    return ProjectNotice(std::move(f));
}

namespace {

void sortNewestFirst(QList<ProjectNotice>& notices) {
    std::stable_sort(notices.begin(), notices.end(),
                     [](const ProjectNotice& a, const ProjectNotice& b) {
                         return a.createdAt() > b.createdAt();
                     });
}

}  // namespace

QList<GroupedProjectNotice> groupProjectNotices(const QList<ProjectNotice>& notices) {
    QList<ProjectNotice> roots;
    QHash<std::int64_t, QList<ProjectNotice>> repliesByParent;
    for (const ProjectNotice& notice : notices) {
        if (notice.parentId()) {
            repliesByParent[*notice.parentId()].append(notice);
        } else {
            roots.append(notice);
        }
    }
    for (QList<ProjectNotice>& replies : repliesByParent) {
        sortNewestFirst(replies);
    }
    sortNewestFirst(roots);

    QList<GroupedProjectNotice> groups;
    groups.reserve(roots.size());
    for (const ProjectNotice& root : roots) {
        groups.append(GroupedProjectNotice(root, repliesByParent.value(root.id())));
    }
    return groups;
}

}  // namespace orvane
