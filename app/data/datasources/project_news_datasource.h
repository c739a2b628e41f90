#pragma once

// The notices of the projects whose subscriptions the user holds, and the projects' headers, in
// one POST to the maker's service API host.

#include "app/core/async/scheduler.h"
#include "app/core/network/maker_hosts.h"
#include "app/data/datasources/news_replies.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace orvane {

// Trimmed, without empty ones and without repeats; each keeps the place of its first occurrence.
QStringList cleanProjectIds(const QStringList& ids);

class ProjectNewsDataSource {
  public:
    static inline const QString kPath = QStringLiteral("/api/public/news.php");

    ProjectNewsDataSource(Scheduler& scheduler, MakerHosts hosts)
        : scheduler_(scheduler), hosts_(std::move(hosts)) {}

    // Without an id left after cleaning, the empty result and no request. Throws HttpError
    // ("HTTP <status>") for a status outside 2xx, FetchTimeoutError after 15 s,
    // FetchNetworkError, and what readProjectNewsReply throws.
    QCoro::Task<ProjectNewsResult> fetchByProjectIds(QStringList projectIds) const;

  private:
    Scheduler& scheduler_;
    MakerHosts hosts_;
};

}  // namespace orvane
