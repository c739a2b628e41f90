#include "app/data/datasources/app_news_datasource.h"

#include "app/core/network/http_exchange.h"
#include "app/core/utils/json.h"

namespace orvane {

namespace {

QCoro::Task<QList<AppNewsPost>> get(Scheduler& scheduler, MakerHosts hosts) {
    HttpExchangeRequest request{.method = "GET",
                                .url = makerUrl(hosts.api, AppNewsDataSource::kPath)};
    const HttpExchangeResponse response =
        co_await httpExchange(scheduler, std::move(request), makerCallOptions(hosts));
    co_return readAppNewsReply(response.body);
}

}  // namespace

QList<AppNewsPost> readAppNewsReply(const QByteArray& body) {
    const Json reply = parseUntrustedJson(std::string_view(body.constData(), body.size()));
    QList<AppNewsPost> posts;
    if (const Json& list = jsonValueAt(reply, "posts"); list.is_array()) {
        for (const Json& element : list) {
            if (element.is_object()) {
                posts.append(AppNewsPost::fromJson(element));
            }
        }
    }
    return posts;
}

QCoro::Task<QList<AppNewsPost>> AppNewsDataSource::fetch() const {
    return get(scheduler_, hosts_);
}

}  // namespace orvane
