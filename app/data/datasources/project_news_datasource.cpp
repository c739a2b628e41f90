/*
 * Asks for the news of a set of projects with one POST. The ids are cleaned first, then sent as a
 * JSON list, and the reply goes to readProjectNewsReply.
 */
#include "app/data/datasources/project_news_datasource.h"

#include "app/core/network/http_exchange.h"
#include "app/core/utils/json.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <QSet>

namespace orvane {

namespace {

QCoro::Task<ProjectNewsResult> post(Scheduler& scheduler, MakerHosts hosts, QStringList ids) {
    // When cleaning leaves no ids, the result is empty and no request is sent.
    if (ids.isEmpty()) {
        co_return ProjectNewsResult{};
    }
    Json list = Json::array();
    for (const QString& id : ids) {
        list.push_back(encodeUtf8String(id));
    }
    Json body = Json::object();
    body["projectIds"] = std::move(list);
    HttpExchangeRequest request{.method = "POST",
                                .url = makerUrl(hosts.api, ProjectNewsDataSource::kPath)};
    setJsonBody(request, body);
    const HttpExchangeResponse response =
        co_await httpExchange(scheduler, std::move(request), makerCallOptions(hosts));
    co_return readProjectNewsReply(response.body);
}

}  // namespace

// Keeps the first appearance of each id, compared after trimming: " a ", "b", "a" and "" become
// "a" and "b".
QStringList cleanProjectIds(const QStringList& ids) {
    QStringList clean;
    QSet<QString> seen;
    for (const QString& id : ids) {
        QString trimmed = trimText(id);
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            // The set takes its copy before the next line moves the text away.
            seen.insert(trimmed);
            clean.append(std::move(trimmed));
        }
    }
    return clean;
}

QCoro::Task<ProjectNewsResult> ProjectNewsDataSource::fetchByProjectIds(
    QStringList projectIds) const {
    return post(scheduler_, hosts_, cleanProjectIds(projectIds));
}

}  // namespace orvane
