#pragma once

// The client of the maker's remote-support API: open a session, poll it, report a command's
// result, end it. Each call is one exchange with the service API host: 15 s in all, no redirect
// followed (a 3xx fails, and its target never hears of the call), certificates checked. A base
// that is not https is refused before anything is sent, unless it is a loopback address, where
// nothing crosses a network.
//
// The session token travels only in the X-Support-Token header; no error raised here carries it
// or the URL.

#include "app/core/async/scheduler.h"
#include "app/core/network/maker_hosts.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

// The service refused the call: its own `error` text, "http_<status>" when it gave none, or
// "bad_response" when the body was JSON but no object.
class SupportApiError : public AppError {
  public:
    using AppError::AppError;
};

struct SupportSessionGrant {
    QString token;
    // None when the reply has no text under `code`.
    std::optional<QString> code;
    // The texts of the reply's `scopes`; none when it has no list there.
    std::optional<QStringList> scopes;
};

struct SupportPollReply {
    // "pending" when the reply names none.
    QString status;
    bool developerConnected = false;
    std::optional<QStringList> scopes;
    // The elements of `commands` that are objects, in order.
    std::vector<Json> commands;
};

class RemoteSupportDataSource {
  public:
    RemoteSupportDataSource(Scheduler& scheduler, MakerHosts hosts);

    QCoro::Task<SupportSessionGrant> requestSession(QString deviceLabel,
                                                    std::optional<QString> projectId,
                                                    QStringList scopes);
    QCoro::Task<SupportPollReply> poll(QString token);
    // `status` is "done" or "error".
    QCoro::Task<void> submitResult(QString token, std::int64_t commandId, Json result,
                                   QString status);
    QCoro::Task<void> end(QString token);

    // The reply rule of every call: the object when the status is 2xx and `ok` is true, else the
    // failure it names. Throws SupportApiError, or FormatError for a body that is not JSON.
    static Json readReply(int status, const QByteArray& body);

  private:
    QCoro::Task<Json> call(QByteArray method, QString endpoint, std::optional<QString> token,
                           std::optional<Json> body);

    Scheduler& scheduler_;
    MakerHosts hosts_;
};

// The texts of a JSON list (other elements dropped); none when `value` is no list.
std::optional<QStringList> supportTextList(const Json& value);

}  // namespace orvane
