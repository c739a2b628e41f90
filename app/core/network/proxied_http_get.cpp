#include "app/core/network/proxied_http_get.h"

#include "app/core/async/first_event.h"
#include "app/core/async/spawn.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <memory>
#include <unordered_map>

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

// One attempt: none without a head; `proxyRefused` when the proxy's port refused the connection.
struct Attempt {
    std::optional<ProxiedGetResult> result;
    bool proxyRefused = false;
};

QCoro::Task<Attempt> attemptGet(QNetworkAccessManager* client, QUrl url,
                                ProxiedGetOptions options) {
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
    bool proxyRefused = false;
    QObject::connect(current, &QNetworkReply::finished, [&] {
        const QNetworkReply::NetworkError error = current->error();
        proxyRefused = error == QNetworkReply::ProxyConnectionRefusedError ||
                       error == QNetworkReply::ConnectionRefusedError;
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
        co_return Attempt{.result = std::nullopt, .proxyRefused = proxyRefused};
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
    co_return Attempt{.result = result, .proxyRefused = false};
}

QCoro::Task<std::optional<ProxiedGetResult>> getThrough(QNetworkAccessManager* client, QUrl url,
                                                        ProxiedGetOptions options) {
    for (;;) {
        const Attempt attempt = co_await attemptGet(client, url, options);
        if (!attempt.proxyRefused || options.retryRefusedUntil.hasExpired()) {
            co_return attempt.result;
        }
        FirstEvent<bool> paused;
        QTimer pause;
        pause.setSingleShot(true);
        QObject::connect(&pause, &QTimer::timeout, [&paused] { paused.set(true); });
        pause.start(options.refusedRetryPause);
        co_await paused;
    }
}

}  // namespace

// The calls of a shared client run here: its thread, and its manager, made and deleted there.
struct ProxiedGetClient::Network {
    QThread thread;
    QObject context;
    QNetworkAccessManager* manager = nullptr;
    // Calls started and not yet delivered; on the network thread only.
    int running = 0;
};

// On the thread the client was made on: the calls waiting for their results, and where the
// results land.
struct ProxiedGetClient::Calls {
    QObject inbox;
    std::unordered_map<quint64, FirstEvent<std::optional<ProxiedGetResult>>*> waiting;
    quint64 next = 0;
};

namespace {

// On the network thread: one call, whose result goes back to the inbox.
QCoro::Task<> runCall(QNetworkAccessManager* manager, int* running, QUrl url,
                      ProxiedGetOptions options,
                      std::function<void(std::optional<ProxiedGetResult>)> deliver) {
    ++*running;
    const std::optional<ProxiedGetResult> result =
        co_await getThrough(manager, std::move(url), std::move(options));
    deliver(result);
    --*running;
}

}  // namespace

ProxiedGetClient::ProxiedGetClient(std::optional<ProxyCredentials> credentials)
    : network_(std::make_unique<Network>()), calls_(std::make_unique<Calls>()) {
    network_->thread.setObjectName(QStringLiteral("Proxied GET"));
    network_->context.moveToThread(&network_->thread);
    network_->thread.start();
    // Calls handed over later queue up behind this.
    QMetaObject::invokeMethod(
        &network_->context,
        [network = network_.get(), credentials = std::move(credentials)]() mutable {
            network->manager = new QNetworkAccessManager();
            network->manager->setProxyFactory(new TaggedPortProxies(std::move(credentials)));
        },
        Qt::QueuedConnection);
}

ProxiedGetClient::~ProxiedGetClient() {
    // Calls still running (their callers went first) keep the manager and its replies: once the
    // thread stops they never resume, and their replies must not go from under them.
    QMetaObject::invokeMethod(
        &network_->context,
        [network = network_.get()] {
            if (network->running == 0) {
                delete network->manager;
            }
            network->manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    network_->thread.quit();
    network_->thread.wait();
}

QCoro::Task<std::optional<ProxiedGetResult>> ProxiedGetClient::get(QUrl url,
                                                                   ProxiedGetOptions options) {
    const quint64 call = calls_->next++;
    FirstEvent<std::optional<ProxiedGetResult>> done;
    calls_->waiting.emplace(call, &done);
    const auto forget = qScopeGuard([calls = calls_.get(), call] { calls->waiting.erase(call); });
    url.setFragment(kPortTag + QString::number(options.proxyPort));
    const auto deliver = [calls = calls_.get(), call](std::optional<ProxiedGetResult> result) {
        // Back on the caller's thread; a result for a call that no longer waits is dropped, and
        // so is every result still on its way when the client goes.
        QMetaObject::invokeMethod(
            &calls->inbox,
            [calls, call, result] {
                if (const auto it = calls->waiting.find(call); it != calls->waiting.end()) {
                    it->second->set(result);
                }
            },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        &network_->context,
        [network = network_.get(), url = std::move(url), options = std::move(options),
         deliver]() mutable {
            spawn(runCall(network->manager, &network->running, std::move(url), std::move(options),
                          deliver),
                  "proxied GET");
        },
        Qt::QueuedConnection);
    co_return co_await done;
}

QCoro::Task<std::optional<ProxiedGetResult>> proxiedGet(QUrl url, ProxiedGetOptions options) {
    if (options.client != nullptr) {
        co_return co_await options.client->get(std::move(url), std::move(options));
    }
    QNetworkAccessManager own;
    own.setProxy(proxyAt(options.proxyPort, options.credentials));
    co_return co_await getThrough(&own, std::move(url), std::move(options));
}

}  // namespace orvane
