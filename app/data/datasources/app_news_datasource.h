#pragma once

// The maker's own news posts, in one GET to the service API host.

#include "app/core/async/scheduler.h"
#include "app/core/network/maker_hosts.h"
#include "app/data/datasources/news_replies.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppNewsDataSource {
  public:
    static inline const QString kPath = QStringLiteral("/api/public/app-news.php");

    AppNewsDataSource(Scheduler& scheduler, MakerHosts hosts)
        : scheduler_(scheduler), hosts_(std::move(hosts)) {}

    // Throws HttpError ("HTTP <status>") for a status outside 2xx, FetchTimeoutError after 15 s,
    // FetchNetworkError, and what readAppNewsReply throws.
    QCoro::Task<QList<AppNewsPost>> fetch() const;

  private:
    Scheduler& scheduler_;
    MakerHosts hosts_;
};

}  // namespace orvane
