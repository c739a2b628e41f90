#include "app/domain/entities/app_news_post.h"

#include "app/domain/entities/received_fields.h"

namespace orvane {

AppNewsPost AppNewsPost::fromJson(const Json& json) {
    using namespace received;
    requireObject(json, "news post");
    Fields f;
    f.id = truncatedNumber(json, "id").value_or(0);
    f.title = textOrNone(json, "title").value_or(QString());
    f.body = textOrNone(json, "body").value_or(QString());
    f.createdAt = newsTime(json, "createdAt").value_or(QDateTime::currentDateTime());
    f.version = cleanedText(json, "version");
    return AppNewsPost(std::move(f));
}

}  // namespace orvane
