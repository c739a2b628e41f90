/*
 * Fetches the news posts with one GET and hands the reply body to readAppNewsReply.
 */
#include "app/data/datasources/app_news_datasource.h"

#include "app/core/network/http_exchange.h"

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

QCoro::Task<QList<AppNewsPost>> AppNewsDataSource::fetch() const {
    // The task owns its copy of the hosts but only refers to the scheduler, which must outlive it.
    return get(scheduler_, hosts_);
}

}  // namespace orvane
