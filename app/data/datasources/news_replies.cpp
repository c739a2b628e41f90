/*
 * Turns reply bodies into domain objects. Both readers parse the body as untrusted JSON, look up
 * lists by key and pass only object elements to the entity's fromJson; a value that is not an
 * array adds nothing.
 */
#include "app/data/datasources/news_replies.h"

#include "app/core/utils/json.h"

#include <string_view>

namespace orvane {

ProjectNewsResult readProjectNewsReply(const QByteArray& body) {
    const Json reply = parseUntrustedJson(std::string_view(body.constData(), body.size()));
    ProjectNewsResult result;
    if (!reply.is_object()) {
        return result;
    }
    if (const Json& notices = jsonValueAt(reply, "notices"); notices.is_array()) {
        for (const Json& element : notices) {
            if (element.is_object()) {
                result.notices.append(ProjectNotice::fromJson(element));
            }
        }
    }
    if (const Json& projects = jsonValueAt(reply, "projects"); projects.is_array()) {
        for (const Json& element : projects) {
            if (element.is_object()) {
                ProjectInfo project = ProjectInfo::fromJson(element);
                // The id is checked after fromJson has run, so an element whose reading throws
                // fails the whole reply even if it has no id.
                if (!project.projectId().isEmpty()) {
                    result.projects.append(std::move(project));
                }
            }
        }
    }
    return result;
}

QList<AppNewsPost> readAppNewsReply(const QByteArray& body) {
    const Json reply = parseUntrustedJson(std::string_view(body.constData(), body.size()));
    QList<AppNewsPost> posts;
    if (const Json& list = jsonValueAt(reply, "posts"); list.is_array()) {
        for (const Json& element : list) {
            // For example, a list holding 1 and one object yields a single post.
            if (element.is_object()) {
                posts.append(AppNewsPost::fromJson(element));
            }
        }
    }
    return posts;
}

}  // namespace orvane
