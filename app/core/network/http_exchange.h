#pragma once

// One HTTP request and its answer over QNetworkAccessManager, with the limits every caller of an
// outside host needs and Qt does not give: a deadline for the whole exchange (Qt's transfer
// timeout only measures silence, and a reply awaited with co_await waits for `finished` alone),
// a deadline for the head, a limit on silence within the body, a redirect policy and typed
// errors whose texts never name the URL (its path and query may carry a token).

#include "app/core/async/scheduler.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

// The exchange did not finish within one of its time limits.
class FetchTimeoutError : public AppError {
  public:
    using AppError::AppError;
};

// The request failed below HTTP: no connection, a refused certificate, a broken transfer, a
// refused redirect. The text names what went wrong, never the URL.
class FetchNetworkError : public AppError {
  public:
    FetchNetworkError(int networkError, const QString& message)
        : AppError(message), networkError_(networkError) {}

    // A QNetworkReply::NetworkError.
    int networkError() const noexcept { return networkError_; }

  private:
    int networkError_;
};

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

enum class RedirectPolicy {
    none,            // a 3xx is the answer
    httpsOnly,       // followed only to an https address
    neverDowngrade,  // followed, except from https to http
};

struct HttpExchangeRequest {
    QByteArray method = "GET";
    QUrl url{};
    HttpHeaderList headers{};
    std::optional<QByteArray> body{};
};

// The body as compact JSON in its keys' order, with the header that names it.
void setJsonBody(HttpExchangeRequest& request, const Json& body);

// The answer's status line and headers, after any followed redirect.
struct HttpHead {
    int status = 0;
    HttpHeaderList headers;
    // What the Content-Length header announced, when it did.
    std::optional<qint64> contentLength;

    // The first header of that name, compared ignoring case; empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// Takes the body as it arrives, so that a large one never sits in memory. Either function may
// throw to end the exchange: the exchange then fails with that very error.
class HttpBodySink {
  public:
    virtual ~HttpBodySink() = default;
    // Once, with the head of an accepted status, before the first byte of its body.
    virtual void begin(const HttpHead& head) { (void)head; }
    virtual void write(QByteArrayView chunk) = 0;
};

struct HttpTrust {
    // Trusted besides the system's certificate authorities.
    QList<QSslCertificate> extraCaCertificates{};
    // Only for the user's own choice to accept any certificate of subscription servers.
    bool acceptAnyCertificate = false;
};

struct HttpExchangeOptions {
    // From the request until the whole body arrived.
    std::optional<std::chrono::milliseconds> totalTimeout{};
    // From the request until the head of the final answer arrived.
    std::optional<std::chrono::milliseconds> headTimeout{};
    // From the head on: the longest silence before the body ends.
    std::optional<std::chrono::milliseconds> idleTimeout{};
    RedirectPolicy redirects = RedirectPolicy::none;
    // Otherwise a status outside 200..299 fails with HttpError ("HTTP <status>"); its body goes
    // to neither the sink nor the answer.
    bool acceptAnyStatus = false;
    // Without a sink the body is kept in the answer, up to this size.
    HttpBodySink* sink = nullptr;
    qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    HttpTrust trust{};
};

struct HttpExchangeResponse {
    HttpHead head;
    // Empty when a sink took the body.
    QByteArray body;
    // Bytes of the body as they came over the wire.
    qint64 bodyBytes = 0;
};

// Throws FetchTimeoutError, FetchNetworkError (a body shorter than its Content-Length and a
// refused redirect included), HttpError, RangeError (a body over maxBodyBytes) or whatever the
// sink threw. Each exchange has a client of its own: its connections and any certificate
// exception are never reused.
QCoro::Task<HttpExchangeResponse> httpExchange(Scheduler& scheduler, HttpExchangeRequest request,
                                               HttpExchangeOptions options);

}  // namespace orvane
