#include "app/core/network/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace orvane {

namespace {

QString networkErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("The server refused the connection");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("The server closed the connection");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("The server's host name could not be resolved");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral(
                "The secure connection failed (the server's certificate was "
                "refused)");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("The network is not available");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("The proxy failed");
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("Too many redirects");
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("The server redirected to an insecure address");
        default:
            break;
    }
    return QStringLiteral("The request failed (network error %1)").arg(int(error));
}

// Errors that QNetworkReply derives from the status of a complete answer (404, 500, ...): the
// exchange itself went well.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

bool isAccepted(int status, const HttpExchangeOptions& options) {
    return options.acceptAnyStatus || (status >= 200 && status <= 299);
}

// Statuses that never carry a body, whatever their headers announce.
bool hasNoBody(const QByteArray& method, int status) {
    return method == "HEAD" || (status >= 100 && status <= 199) || status == 204 || status == 304;
}

QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(duration.count() / 1000.0);
}

enum class Stop { none, total, head, idle, sink, tooLarge, status, redirect };

// The body of a refused status is read to its end when it is this small, so that the connection
// ends in order; a larger one is cut off.
constexpr qint64 kRefusedBodyReadLimit = 64 * 1024;

struct Exchange {
    Stop stop = Stop::none;
    bool statusRefused = false;
    qint64 refusedBytes = 0;
    std::exception_ptr sinkError;
    bool headSeen = false;
    HttpHead head;
    QByteArray body;
    qint64 bodyBytes = 0;
    TimerHandle headTimer;
    TimerHandle idleTimer;
};

// Aborting from inside a signal or a timer callback would finish the reply, and with it resume
// the exchange, in the middle of that callback: the abort waits for the event loop instead.
// A reply that already failed is about to finish on its own; aborting it would report a second
// error.
void abortLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) {
                reply->abort();
            }
        },
        Qt::QueuedConnection);
}

// Resumes the coroutine on a later turn of the event loop. The call is tied to `context`: once
// that is gone, with the frame that owns it, nothing is resumed.
struct NextTurn {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// For a frame that goes away before its exchange ended: the client goes with all its replies. A
// reply still running is cut loose from every handler first: aborting it emits `finished`, which
// must reach nothing of that frame.
struct ClientCloser {
    void operator()(QNetworkAccessManager* client) const {
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) {
            reply->disconnect();
            if (!reply->isFinished()) {
                reply->abort();
            }
        }
        client->deleteLater();
    }
};

bool isFollowedRedirect(int status, const QNetworkReply& reply, RedirectPolicy policy) {
    return policy != RedirectPolicy::none && status >= 300 && status <= 399 &&
           reply.hasRawHeader("Location");
}

}  // namespace

void setJsonBody(HttpExchangeRequest& request, const Json& body) {
    request.body = QByteArray::fromStdString(toCompactJson(body));
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
}

QByteArray HttpHead::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QCoro::Task<HttpExchangeResponse> httpExchange(Scheduler& scheduler, HttpExchangeRequest call,
                                               HttpExchangeOptions options) {
    QNetworkRequest request(call.url);
    bool encodingNamed = false;
    for (const auto& [name, value] : call.headers) {
        request.setRawHeader(name, value);
        encodingNamed = encodingNamed || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    }
    // Left to itself Qt asks for compressed bodies and undoes them out of sight: the bytes read
    // would no longer add up to the announced length, nor to what the server sent.
    if (!encodingNamed) {
        request.setRawHeader("Accept-Encoding", "identity");
    }
    switch (options.redirects) {
        case RedirectPolicy::none:
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
            break;
        case RedirectPolicy::httpsOnly:
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
            break;
        case RedirectPolicy::neverDowngrade:
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            break;
    }
    if (!options.trust.extraCaCertificates.isEmpty()) {
        // The system's authorities are named again: a configuration with authorities of its own
        // no longer loads them.
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                              options.trust.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    QObject turns;
    std::unique_ptr<QNetworkAccessManager, ClientCloser> client(new QNetworkAccessManager);
    QNetworkReply* reply = nullptr;
    if (call.body) {
        reply = client->sendCustomRequest(request, call.method, *call.body);
    } else if (call.method == "GET") {
        reply = client->get(request);
    } else if (call.method == "POST" || call.method == "PUT") {
        // An empty body, announced as such: servers may refuse a POST without a length.
        reply = client->sendCustomRequest(request, call.method, QByteArray());
    } else {
        reply = client->sendCustomRequest(request, call.method);
    }

    Exchange exchange;
    // The handlers see locals of this frame; none may run once the frame is gone.
    std::vector<QMetaObject::Connection> handlers;
    const auto stopWith = [reply, &exchange](Stop reason) {
        if (exchange.stop == Stop::none) {
            exchange.stop = reason;
            exchange.headTimer.cancel();
            exchange.idleTimer.cancel();
            abortLater(reply);
        }
    };
    const auto restartIdle = [&scheduler, &exchange, &options, stopWith] {
        if (options.idleTimeout && exchange.stop == Stop::none) {
            exchange.idleTimer =
                scheduler.singleShot(*options.idleTimeout, [stopWith] { stopWith(Stop::idle); });
        }
    };
    // Runs the sink behind the boundary of the signal that calls it.
    const auto feedSink = [&exchange, stopWith](auto&& step) {
        try {
            step();
        } catch (...) {
            exchange.sinkError = std::current_exception();
            stopWith(Stop::sink);
        }
    };

    if (options.trust.acceptAnyCertificate) {
        handlers.push_back(
            QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                             [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); }));
    }
    if (options.redirects == RedirectPolicy::httpsOnly) {
        handlers.push_back(QObject::connect(
            reply, &QNetworkReply::redirected, reply, [reply, stopWith](const QUrl& target) {
                if (target.scheme() == u"https" && !target.host().isEmpty()) {
                    emit reply->redirectAllowed();
                } else {
                    stopWith(Stop::redirect);
                }
            }));
    }
    handlers.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply] {
        if (exchange.headSeen || exchange.stop != Stop::none) {
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || isFollowedRedirect(status.toInt(), *reply, options.redirects)) {
            return;
        }
        exchange.headSeen = true;
        exchange.headTimer.cancel();
        exchange.head.status = status.toInt();
        exchange.head.headers = reply->rawHeaderPairs();
        bool lengthRead = false;
        const qint64 length =
            exchange.head.header("Content-Length").trimmed().toLongLong(&lengthRead);
        if (lengthRead && length >= 0) {
            exchange.head.contentLength = length;
        }
        if (!isAccepted(exchange.head.status, options)) {
            exchange.statusRefused = true;
            restartIdle();
            return;
        }
        if (!options.sink && exchange.head.contentLength &&
            *exchange.head.contentLength > options.maxBodyBytes) {
            stopWith(Stop::tooLarge);
            return;
        }
        if (options.sink) {
            feedSink([&] { options.sink->begin(exchange.head); });
        }
        restartIdle();
    }));
    handlers.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        const QByteArray chunk = reply->readAll();
        if (!exchange.headSeen || exchange.stop != Stop::none || chunk.isEmpty()) {
            return;
        }
        exchange.bodyBytes += chunk.size();
        restartIdle();
        if (exchange.statusRefused) {
            exchange.refusedBytes += chunk.size();
            if (exchange.refusedBytes > kRefusedBodyReadLimit) {
                stopWith(Stop::status);
            }
        } else if (options.sink) {
            feedSink([&] { options.sink->write(chunk); });
        } else if (exchange.body.size() + chunk.size() > options.maxBodyBytes) {
            exchange.body.clear();
            stopWith(Stop::tooLarge);
        } else {
            exchange.body += chunk;
        }
    }));
    if (options.sink) {
        // The reply's own buffer stays small: each read goes straight on to the sink.
        reply->setReadBufferSize(qint64(1) << 20);
    }

    TimerHandle total;
    if (options.totalTimeout) {
        total = scheduler.singleShot(*options.totalTimeout, [stopWith] { stopWith(Stop::total); });
    }
    if (options.headTimeout) {
        exchange.headTimer =
            scheduler.singleShot(*options.headTimeout, [stopWith] { stopWith(Stop::head); });
    }

    co_await reply;
    total.cancel();
    exchange.headTimer.cancel();
    exchange.idleTimer.cancel();
    for (const auto& handler : handlers) {
        QObject::disconnect(handler);
    }
    // What arrived together with the end of the body.
    if (exchange.stop == Stop::none && exchange.headSeen && !exchange.statusRefused) {
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            exchange.bodyBytes += rest.size();
            if (options.sink) {
                feedSink([&] { options.sink->write(rest); });
            } else if (exchange.body.size() + rest.size() > options.maxBodyBytes) {
                exchange.stop = Stop::tooLarge;
            } else {
                exchange.body += rest;
            }
        }
    }

    const QNetworkReply::NetworkError error = reply->error();
    // The client keeps a thread of its own, which a deletion left to the event loop would let
    // outlive a short program. Out of the signal that finished the reply, it goes at once.
    co_await NextTurn{&turns};
    delete client.release();

    if (exchange.statusRefused) {
        throw HttpError(exchange.head.status, QStringLiteral("HTTP %1").arg(exchange.head.status));
    }
    switch (exchange.stop) {
        case Stop::sink:
            std::rethrow_exception(exchange.sinkError);
        case Stop::total:
            throw FetchTimeoutError(QStringLiteral("The server did not answer within %1 s")
                                        .arg(secondsText(*options.totalTimeout)));
        case Stop::head:
            throw FetchTimeoutError(QStringLiteral("The server did not answer within %1 s")
                                        .arg(secondsText(*options.headTimeout)));
        case Stop::idle:
            throw FetchTimeoutError(QStringLiteral("The server sent nothing for %1 s")
                                        .arg(secondsText(*options.idleTimeout)));
        case Stop::tooLarge:
            throw RangeError(QStringLiteral("The answer is larger than %1 MiB")
                                 .arg(options.maxBodyBytes / (1024 * 1024.0)));
        case Stop::redirect:
            throw FetchNetworkError(QNetworkReply::InsecureRedirectError,
                                    networkErrorText(QNetworkReply::InsecureRedirectError));
        case Stop::status:
        case Stop::none:
            break;
    }
    // A refused redirect leaves the status of the redirect itself behind; what went wrong is the
    // refusal.
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError) {
        throw FetchNetworkError(error, networkErrorText(error));
    }
    if (!exchange.headSeen || (error != QNetworkReply::NoError && !isStatusError(error))) {
        const auto reported =
            error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : error;
        throw FetchNetworkError(reported, networkErrorText(reported));
    }
    if (exchange.head.contentLength && exchange.bodyBytes < *exchange.head.contentLength &&
        !hasNoBody(call.method, exchange.head.status)) {
        throw FetchNetworkError(QNetworkReply::RemoteHostClosedError,
                                QStringLiteral("The server ended the body before all of it "
                                               "arrived"));
    }
    co_return HttpExchangeResponse{std::move(exchange.head), std::move(exchange.body),
                                   exchange.bodyBytes};
}

}  // namespace orvane
