#pragma once

// The replies of the maker's two news services, read as the program reads them. Kept apart from
// the clients so that the readers can be tried on arbitrary input without a network.

#include "app/domain/entities/app_news_post.h"
#include "app/domain/entities/project_info.h"
#include "app/domain/entities/project_notice.h"

#include <QByteArray>
#include <QList>

namespace orvane {

struct ProjectNewsResult {
    QList<ProjectInfo> projects;
    QList<ProjectNotice> notices;

    friend bool operator==(const ProjectNewsResult&, const ProjectNewsResult&) = default;
};

// The project-news reply: JSON that is no object reads as the empty result; in an object, list
// elements that are no object are skipped and projects without an id are dropped. Throws
// FormatError for a body that is not JSON and TypeError for an element its reader refuses.
ProjectNewsResult readProjectNewsReply(const QByteArray& body);

// The application-news reply: the objects in the list under "posts", in order; any other shape
// reads as no posts. Throws FormatError for a body that is not JSON and TypeError for a post its
// reader refuses.
QList<AppNewsPost> readAppNewsReply(const QByteArray& body);

}  // namespace orvane
