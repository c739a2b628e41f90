#include "app/core/network/proxied_http_get.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include "tests/support/await_task.h"
#include "tests/support/ports.h"

namespace orvane {
namespace {

using test::awaitTask;
using namespace std::chrono_literals;

// A proxy on 127.0.0.1 that reads every request and answers each with `head` (nothing at all
// when empty), then keeps the connection open without another word.
class StallingProxy {
  public:
    explicit StallingProxy(QByteArray head) : head_(std::move(head)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    const bool answered = socket->property("answered").toBool();
                    socket->setProperty("answered", true);
                    if (!socket->readAll().isEmpty() && !answered) {
                        socket->write(head_);
                    }
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
    QByteArray head_;
};

// A stage limit ends the stage at the limit, never before it: limits of a few lengths, as a
// coarse timer rounds each of them differently.
TEST(ProxiedHttpGetTest, StageLimitsNeverEndEarly) {
    StallingProxy silent({});
    StallingProxy headOnly("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    for (const std::chrono::milliseconds limit : {310ms, 370ms, 455ms}) {
        SCOPED_TRACE(limit.count());
        ProxiedGetOptions options;
        options.stageTimeout = limit;

        options.proxyPort = silent.port();
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(awaitTask(proxiedGet(QUrl(QStringLiteral("http://example.com/")), options)),
                  std::nullopt);
        EXPECT_GE(elapsed.elapsed(), limit.count());

        // The head comes, the rest of the body never does.
        options.proxyPort = headOnly.port();
        options.bodyWait = BodyWait::toEnd;
        const auto result =
            awaitTask(proxiedGet(QUrl(QStringLiteral("http://example.com/")), options));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, BodyOutcome::timedOut);
        EXPECT_GE(result->bodyElapsedMs - result->headElapsedMs, limit.count());
    }
}

// A proxy on 127.0.0.1 that answers every request with 204 and keeps what it was sent.
class AnsweringProxy {
  public:
    explicit AnsweringProxy(quint16 port = 0) {
        server_.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    received_ += socket->readAll();
                    if (received_.contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                    }
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    const QByteArray& received() const { return received_; }

  private:
    QTcpServer server_;
    QByteArray received_;
};

// Calls sharing a client each go through their own port, and what tells the client the port
// never reaches the proxy.
TEST(ProxiedHttpGetTest, ASharedClientSendsEachCallThroughItsOwnPort) {
    AnsweringProxy first;
    AnsweringProxy second;
    ProxiedGetClient client;
    for (AnsweringProxy* proxy : {&first, &second, &first}) {
        ProxiedGetOptions options;
        options.proxyPort = proxy->port();
        options.client = &client;
        options.stageTimeout = 5s;
        const auto result =
            awaitTask(proxiedGet(QUrl(QStringLiteral("http://example.com/generate_204")), options));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, 204);
    }
    EXPECT_EQ(first.received().count("GET http://example.com/generate_204 HTTP/1.1\r\n"), 2);
    EXPECT_EQ(second.received().count("GET http://example.com/generate_204 HTTP/1.1\r\n"), 1);
    EXPECT_FALSE(first.received().contains("orvane-proxy-port"));
}

// A core opens its inbounds one by one: a call through a port that still refuses is tried again
// until the port opens, within its deadline only, and its time is that of the attempt that got
// through. Without a deadline a refusal ends the call at once.
TEST(ProxiedHttpGetTest, ARefusedPortIsTriedAgainUntilItOpensWithinTheDeadline) {
    ProxiedGetClient client;
    const QUrl url(QStringLiteral("http://example.com/generate_204"));
    ProxiedGetOptions options;
    options.client = &client;
    options.stageTimeout = 5s;

    {
        SCOPED_TRACE("opens within the deadline");
        const quint16 port = test::freeLoopbackPort();
        std::unique_ptr<AnsweringProxy> late;
        QTimer::singleShot(350ms, [&late, port] { late = std::make_unique<AnsweringProxy>(port); });
        options.proxyPort = port;
        options.retryRefusedUntil = QDeadlineTimer(3s);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto result = awaitTask(proxiedGet(url, options));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, 204);
        EXPECT_GE(elapsed.elapsed(), 350);
        EXPECT_LE(result->headElapsedMs, elapsed.elapsed() - 350);
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->received().count("GET http://example.com/generate_204 HTTP/1.1\r\n"), 1);
    }
    {
        SCOPED_TRACE("never opens");
        options.proxyPort = test::freeLoopbackPort();
        options.retryRefusedUntil = QDeadlineTimer(400ms);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(awaitTask(proxiedGet(url, options)), std::nullopt);
        EXPECT_GE(elapsed.elapsed(), 400);
        EXPECT_LT(elapsed.elapsed(), 3000);
    }
    {
        SCOPED_TRACE("no deadline");
        options.retryRefusedUntil = QDeadlineTimer();
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(awaitTask(proxiedGet(url, options)), std::nullopt);
        EXPECT_LT(elapsed.elapsed(), options.refusedRetryPause.count());
    }
}

QCoro::Task<> callAndNote(QUrl url, ProxiedGetOptions options, bool* answered) {
    co_await proxiedGet(std::move(url), std::move(options));
    *answered = true;
}

// A client that goes while a call through it still waits neither crashes nor answers the call,
// not even once the call's stage limit has passed.
TEST(ProxiedHttpGetTest, AClientThatGoesFirstLeavesItsCallUnanswered) {
    StallingProxy silent({});
    auto client = std::make_unique<ProxiedGetClient>();
    ProxiedGetOptions options;
    options.client = client.get();
    options.proxyPort = silent.port();
    options.stageTimeout = 300ms;
    bool answered = false;
    const QCoro::Task<> call =
        callAndNote(QUrl(QStringLiteral("http://example.com/")), options, &answered);
    QTest::qWait(100);
    client.reset();
    QTest::qWait(700);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace orvane
