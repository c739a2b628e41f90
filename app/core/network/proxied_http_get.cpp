#include "app/core/network/proxied_http_get.h"

#include "app/core/async/first_event.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace orvane {

namespace {

enum class Step { headArrived, failed, timedOut };

// Errors that QNetworkReply derives from the status of a complete answer (403, 404, 500, ...):
// the exchange itself went well.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

std::optional<int> statusOf(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return std::nullopt;
    }
    return status.toInt();
}

// A shared client learns each request's proxy port from the request's fragment, which never
// leaves the program (it is not part of what an HTTP request sends).
const QString kPortTag = QStringLiteral("orvane-proxy-port-");

QNetworkProxy proxyAt(quint16 port, const std::optional<ProxyCredentials>& credentials) {
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    if (credentials) {
        proxy.setUser(credentials->username);
        proxy.setPassword(credentials->password);
    }
    return proxy;
}

class TaggedPortProxies final : public QNetworkProxyFactory {
  public:
    explicit TaggedPortProxies(std::optional<ProxyCredentials> credentials)
        : credentials_(std::move(credentials)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString fragment = query.url().fragment();
        bool ok = false;
        const uint port = fragment.startsWith(kPortTag)
                              ? QStringView(fragment).mid(kPortTag.size()).toUInt(&ok)
                              : 0;
        if (!ok || port == 0 || port > 65535) {
            // No way round the proxy: a request without its port fails.
            return {};
        }
        return {proxyAt(static_cast<quint16>(port), credentials_)};
    }

  private:
    std::optional<ProxyCredentials> credentials_;
};

struct ReplyCloser {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        reply->abort();
        delete reply;
    }
};

}  // namespace

ProxiedGetClient::ProxiedGetClient(std::optional<ProxyCredentials> credentials)
    : manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setProxyFactory(new TaggedPortProxies(std::move(credentials)));
}

ProxiedGetClient::~ProxiedGetClient() = default;

QCoro::Task<std::optional<ProxiedGetResult>> proxiedGet(QUrl url, ProxiedGetOptions options) {
    std::unique_ptr<QNetworkAccessManager> own;
    QNetworkAccessManager* client = nullptr;
    if (options.client != nullptr) {
        client = &options.client->manager();
        url.setFragment(kPortTag + QString::number(options.proxyPort));
    } else {
        own = std::make_unique<QNetworkAccessManager>();
        own->setProxy(proxyAt(options.proxyPort, options.credentials));
        client = own.get();
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
    // No transfer timeout of the reply's own: its timer is a coarse one, which may end a stage
    // up to 5 % early. The stage timer below covers every stage, silence included.

    FirstEvent<Step> head;
    FirstEvent<BodyOutcome> body;
    QElapsedTimer stopwatch;
    ProxiedGetResult result;
    // Body events seen before the caller started waiting for the body (they may arrive with the
    // head, before the coroutine resumed).
    std::optional<std::pair<BodyOutcome, qint64>> firstChunk;
    std::optional<std::pair<BodyOutcome, qint64>> end;
    bool waitingForBody = false;

    QTimer stageTimer;
    stageTimer.setSingleShot(true);
    stageTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stageTimer, &QTimer::timeout, [&] {
        head.set(Step::timedOut);
        body.set(BodyOutcome::timedOut);
    });

    QNetworkReply* current = nullptr;
    const auto headSeen = [&] {
        if (head.isSet()) {
            return;
        }
        const std::optional<int> status = statusOf(*current);
        if (!status) {
            return;
        }
        result.status = *status;
        result.headElapsedMs = stopwatch.elapsed();
        stageTimer.stop();
        head.set(Step::headArrived);
    };
    const auto settleBody = [&] {
        if (!waitingForBody) {
            return;
        }
        const auto& decisive =
            options.bodyWait == BodyWait::firstEvent && firstChunk ? firstChunk : end;
        if (decisive) {
            result.bodyElapsedMs = decisive->second;
            body.set(decisive->first);
        }
    };

    stopwatch.start();
    stageTimer.start(options.stageTimeout);
    const std::unique_ptr<QNetworkReply, ReplyCloser> reply(client->get(request));
    current = reply.get();

    QObject::connect(current, &QNetworkReply::requestSent, [&] {
        if (!head.isSet()) {
            stageTimer.start(options.stageTimeout);
        }
    });
    QObject::connect(current, &QNetworkReply::metaDataChanged, [&] { headSeen(); });
    QObject::connect(current, &QNetworkReply::readyRead, [&] {
        headSeen();
        if (!current->readAll().isEmpty() && !firstChunk) {
            firstChunk.emplace(BodyOutcome::firstChunk, stopwatch.elapsed());
        }
        settleBody();
    });
    QObject::connect(current, &QNetworkReply::finished, [&] {
        const QNetworkReply::NetworkError error = current->error();
        const bool exchangeFailed = error != QNetworkReply::NoError && !isStatusError(error);
        if (!exchangeFailed) {
            headSeen();
        }
        head.set(Step::failed);
        if (!end) {
            end.emplace(exchangeFailed ? BodyOutcome::failed : BodyOutcome::ended,
                        stopwatch.elapsed());
        }
        settleBody();
    });

    const Step step = co_await head;
    if (step != Step::headArrived) {
        co_return std::nullopt;
    }

    const bool wanted = !options.readBodyFor || options.readBodyFor(result.status);
    if (options.bodyWait != BodyWait::none && wanted) {
        waitingForBody = true;
        stageTimer.start(options.stageTimeout);
        settleBody();
        const BodyOutcome outcome = co_await body;
        result.body = outcome;
        if (outcome == BodyOutcome::timedOut) {
            result.bodyElapsedMs = stopwatch.elapsed();
        }
    }
    co_return ProxiedGetResult(result);
}

}  // namespace orvane
