#include "app/core/network/ping_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/ports.h"

namespace orvane {
namespace {

using test::awaitTask;
using test::freeLoopbackPort;
using namespace std::chrono_literals;

// A TCP server on 127.0.0.1 that records what each connection sent up to the blank line and
// answers it the way the test says: raw bytes, then close or stay silent.
class ScriptedProxy {
  public:
    // One reply: the bytes to write, whether to close afterwards and how long to wait first. A
    // default Answer therefore writes nothing and closes.
    struct Answer {
        QByteArray bytes;
        bool close = true;
        std::chrono::milliseconds delay{0};
    };
    using Script = std::function<Answer(const QByteArray& head)>;

    // Port 0 lets the system pick a free port, which port() then reports. The handlers capture
    // this, so the object has to stay where it was built; its QTcpServer member already rules out
    // copies.
    explicit ScriptedProxy(Script script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several queued connections, so the queue is drained until
            // it yields null. The sockets are children of the server and are destroyed with it.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Counted on accept, before any byte is read, so a connection that never sends a
                // request shows up too.
                ++connections_;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { read(socket); });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }
    const QList<QByteArray>& heads() const { return heads_; }

  private:
    // Collects a connection's bytes until its head is complete, then asks the script for the
    // answer. The buffer and the answered flag are dynamic properties of the socket, which keeps
    // simultaneous connections apart without a map.
    void read(QTcpSocket* socket) {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        // readyRead can fire with half a head, or again once the answer is chosen. Returning in
        // both cases means the script runs at most once per connection and heads_ gets one entry
        // for it.
        if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool()) {
            return;
        }
        socket->setProperty("answered", true);
        // The 4 keeps the closing "\r\n\r\n" in the recorded head, so tests can compare it with
        // the full request text; bytes after it are left out.
        const QByteArray head = buffer.left(buffer.indexOf("\r\n\r\n") + 4);
        heads_.append(head);
        const Answer answer = script_(head);
        // With the socket as context, the timer is dropped if the socket is destroyed first. The
        // answer is captured by value because read() has returned by the time this runs, even with
        // a zero delay.
        QTimer::singleShot(answer.delay, socket, [socket, answer] {
            socket->write(answer.bytes);
            socket->flush();
            if (answer.close) {
                // disconnectFromHost sends what is still waiting to be written before it closes,
                // so the peer gets the whole answer.
                socket->disconnectFromHost();
            }
        });
    }

    QTcpServer server_;
    Script script_;
    int connections_ = 0;
    QList<QByteArray> heads_;
};

TEST(PingServiceTest, StatusLineReading) {
    struct Case {
        const char* buffer;
        std::optional<int> status;
    };
    // A status counts only once its line has ended: "HTTP/1.1 200 OK" gives nothing, and the same
    // text with a bare "\n" gives 200. Extra blanks before the version and before the code are
    // skipped, while an HTTP/2 line and the two-digit code 20 are refused.
    const Case cases[] = {
        {"HTTP/1.1 204 No Content\r\n", 204}, {"  HTTP/1.0   503\r\nServer: x\r\n", 503},
        {"HTTP/1.1 200 OK\nDate: x\n", 200},  {"HTTP/1.1 200 OK", std::nullopt},  // no line end yet
        {"HTTP/2 200\r\n", std::nullopt},     {"SSH-2.0-OpenSSH\r\n", std::nullopt},
        {"HTTP/1.1 20\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(PingService::statusOfFirstLine(QString::fromLatin1(c.buffer)), c.status);
    }
}

TEST(PingServiceTest, TcpPingTimesAnOpenPortAndFailsOnAClosedOne) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto open =
        awaitTask(PingService::pingTcp(QStringLiteral("127.0.0.1"), server.serverPort()));
    ASSERT_TRUE(open.has_value());
    EXPECT_GE(*open, 0);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(awaitTask(PingService::pingTcp(QStringLiteral("127.0.0.1"), freeLoopbackPort())),
              std::nullopt);
    // Refused at once rather than after the 5 s limit.
    EXPECT_LT(clock.elapsed(), 4000);
    // Port 0 and a name under .invalid, a domain reserved so that it never resolves, fail in the
    // same way as a refusal: an empty result, no exception.
    EXPECT_EQ(awaitTask(PingService::pingTcp(QStringLiteral("127.0.0.1"), 0)), std::nullopt);
    EXPECT_EQ(awaitTask(PingService::pingTcp(QStringLiteral("no-such-host.invalid"), 443)),
              std::nullopt);
}

TEST(PingServiceTest, TcpPingGivesUpAtItsLimit) {
    // A listener whose backlog is full: further connection attempts are left unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // sin_port was zero at bind, so this is the port the system chose, read back by getsockname in
    // network byte order.
    const quint16 port = ntohs(address.sin_port);
    // Nothing ever accepts from this listener, so these connections use up its queue. The vector
    // keeps them open until all the pings are done.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // The fillers' connects are asynchronous; running the event loop lets them take their places
    // before the first ping starts.
    QTest::qWait(200);
    // Never before the limit.
    for (const std::chrono::milliseconds limit : {300ms, 345ms, 420ms}) {
        SCOPED_TRACE(limit.count());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(awaitTask(PingService::pingTcp(QStringLiteral("127.0.0.1"), port, limit)),
                  std::nullopt);
        // A coarse Qt timer may fire up to 5% early, so a 300 ms limit could end at 285 ms.
        // Lengths such as 345 are there because such a timer rounds each one differently.
        EXPECT_GE(clock.elapsed(), limit.count());
    }
    ::close(listener);
}

TEST(PingServiceTest, HttpPingCountsAnyReaction) {
    // An answer, and a server that closes without a word: both are reactions.
    ScriptedProxy answering(
        [](const QByteArray&) { return ScriptedProxy::Answer{"HTTP/1.0 400 Bad\r\n\r\n"}; });
    // The default Answer sends no bytes and closes, so here the time comes from the close alone.
    ScriptedProxy closing([](const QByteArray&) { return ScriptedProxy::Answer{}; });
    for (ScriptedProxy* server : {&answering, &closing}) {
        const auto time =
            awaitTask(PingService::pingHttp(QStringLiteral("127.0.0.1"), server->port()));
        ASSERT_TRUE(time.has_value());
        EXPECT_GE(*time, 0);
        ASSERT_EQ(server->heads().size(), 1);
        // The Host line carries the bare address although the server listens on a port other than
        // 80. The size check above also shows that one ping makes one request.
        EXPECT_EQ(server->heads().front(),
                  "HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    EXPECT_EQ(awaitTask(PingService::pingHttp(QStringLiteral("127.0.0.1"), freeLoopbackPort())),
              std::nullopt);
}

TEST(PingServiceTest, HttpPingOfASilentServerGivesNothingAfterFiveSeconds) {
    // No bytes and no close: only the ping's own time limit can end the wait.
    ScriptedProxy silent([](const QByteArray&) { return ScriptedProxy::Answer{{}, false}; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(awaitTask(PingService::pingHttp(QStringLiteral("127.0.0.1"), silent.port())),
              std::nullopt);
    // Not at once, and not a moment before the limit.
    EXPECT_GE(clock.elapsed(), PingService::kHttpTimeout.count());
}

TEST(PingServiceTest, TunnelCheckWithoutUrlsOpensNothing) {
    ScriptedProxy proxy(
        [](const QByteArray&) { return ScriptedProxy::Answer{"HTTP/1.1 204 OK\r\n\r\n"}; });
    for (const QStringList& urls : {QStringList{}, QStringList{QStringLiteral("  "), QString()}}) {
        EXPECT_FALSE(awaitTask(PingService::isTunnelAlive(urls, proxy.port(), {}, {})));
    }
    // A connection still on its way is counted only when the event loop accepts it, so the zero
    // below means something only after this pause. The second list shows that blank and null
    // entries count as no URLs at all.
    QTest::qWait(50);
    EXPECT_EQ(proxy.connections(), 0);
}

TEST(PingServiceTest, RawProbeSendsOneProxyFormRequest) {
    ScriptedProxy proxy(
        [](const QByteArray&) { return ScriptedProxy::Answer{"HTTP/1.1 204 No Content\r\n\r\n"}; });
    // The blanks around the URL are trimmed. The request line takes the absolute URL with its port
    // and query, as a proxy needs, but the Host line expected below leaves out 8080.
    const auto time = awaitTask(PingService::pingViaProxy(
        QStringLiteral("  http://example.com:8080/generate_204?x=1  "), proxy.port(), {}, {}));
    ASSERT_TRUE(time.has_value());
    ASSERT_EQ(proxy.heads().size(), 1);
    EXPECT_EQ(proxy.heads().front(),
              "GET http://example.com:8080/generate_204?x=1 HTTP/1.1\r\n"
              "Host: example.com\r\n"
              "User-Agent: orvane/1.0\r\n"
              "Connection: close\r\n\r\n");
}

TEST(PingServiceTest, ProxyCredentialsCountOnlyWithANameAndAPassword) {
    struct Case {
        std::optional<QString> username;
        std::optional<QString> password;
        QByteArray authorization;  // empty: no such line
    };
    // The name is trimmed and the password is not: " user " with three blanks encodes "user:   ".
    // A name that is blank after trimming, or an empty password, drops the header. Text outside
    // ASCII is turned into UTF-8 before Base64.
    const Case cases[] = {
        {QStringLiteral(" user "), QStringLiteral("   "),
         "Proxy-Authorization: Basic " + QByteArray("user:   ").toBase64() + "\r\n"},
        {QStringLiteral("Юзер"), QStringLiteral("пароль"),
         "Proxy-Authorization: Basic " + QStringLiteral("Юзер:пароль").toUtf8().toBase64() +
             "\r\n"},
        {QStringLiteral("   "), QStringLiteral("secret"), {}},
        {QStringLiteral("user"), QString(), {}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username.value_or(QStringLiteral("<none>")).toStdString());
        // A fresh proxy for each case, so the single recorded head belongs to this pair of
        // credentials.
        ScriptedProxy proxy(
            [](const QByteArray&) { return ScriptedProxy::Answer{"HTTP/1.1 204 OK\r\n\r\n"}; });
        ASSERT_TRUE(awaitTask(PingService::pingViaProxy(QStringLiteral("http://example.com/"),
                                                        proxy.port(), c.username, c.password))
                        .has_value());
        ASSERT_EQ(proxy.heads().size(), 1);
        const QByteArray& head = proxy.heads().front();
        EXPECT_EQ(head.count("Proxy-Authorization"), c.authorization.isEmpty() ? 0 : 1);
        if (!c.authorization.isEmpty()) {
            EXPECT_TRUE(head.contains(c.authorization)) << head.toStdString();
        }
    }
}

TEST(PingServiceTest, ProbeOutcomes) {
    struct Case {
        const char* name;
        QByteArray answer;
        bool close;
        bool expectTime;
    };
    // A status other than 503 counts as reaching the site, even 404. "HTTP/1.0 301" has no line
    // end, so the close has to complete it, although statusOfFirstLine alone refuses an unfinished
    // line. Each answer without a time costs at least one more connection, made by the fallback
    // request.
    const Case cases[] = {
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", true, true},
        {"404 still reached the site", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true,
         true},
        {"status line split over two chunks closing", "HTTP/1.0 301", true, true},
        {"503 from the core: its server is gone", "HTTP/1.1 503 Service Unavailable\r\n\r\n", true,
         false},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", true, false},
        {"nothing, then closed", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy proxy([&c](const QByteArray&) {
            return ScriptedProxy::Answer{c.answer, c.close};
        });
        const auto time = awaitTask(
            PingService::pingViaProxy(QStringLiteral("http://example.com/"), proxy.port(), {}, {}));
        EXPECT_EQ(time.has_value(), c.expectTime);
        // A raw probe without a time falls back to the client's request (which the client may
        // repeat on a connection closed without an answer).
        if (c.expectTime) {
            EXPECT_EQ(proxy.connections(), 1);
        } else {
            EXPECT_GE(proxy.connections(), 2);
        }
    }
}

TEST(PingServiceTest, HttpsAndBrokenUrls) {
    ScriptedProxy proxy([](const QByteArray&) {
        return ScriptedProxy::Answer{"HTTP/1.1 502 Bad Gateway\r\n\r\n"};
    });
    // https goes straight to the client, which asks the proxy for a tunnel.
    EXPECT_EQ(awaitTask(PingService::pingViaProxy(QStringLiteral("https://example.com/x"),
                                                  proxy.port(), {}, {})),
              std::nullopt);
    // One head in total, and it is a CONNECT: no plain GET was tried first. The 502 refuses the
    // tunnel, so there is no time to report.
    ASSERT_EQ(proxy.heads().size(), 1);
    EXPECT_TRUE(proxy.heads().front().startsWith("CONNECT example.com:443 HTTP/1.1\r\n"))
        << proxy.heads().front().toStdString();

    for (const char* url :
         {"example.com/generate_204", "/generate_204", "http://", "", "http://exa mple.com/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(
            awaitTask(PingService::pingViaProxy(QString::fromLatin1(url), proxy.port(), {}, {})),
            std::nullopt);
    }
    // This is still the connection of the https case, so none of the broken URLs opened one.
    EXPECT_EQ(proxy.connections(), 1);
}

TEST(PingServiceTest, TunnelIsAliveWhenOneOfFourUrlsAnswers) {
    // The answer depends on the request line and not on arrival order, so the test holds whether
    // the URLs are probed together or in turn. The good one answers 404, which is enough to call
    // the tunnel alive; 503 is not.
    ScriptedProxy proxy([](const QByteArray& head) {
        if (head.startsWith("GET http://good.example/")) {
            return ScriptedProxy::Answer{"HTTP/1.1 404 Not Found\r\n\r\n"};
        }
        return ScriptedProxy::Answer{"HTTP/1.1 503 Service Unavailable\r\n\r\n"};
    });
    const QStringList some{
        QStringLiteral("http://a.example/"), QStringLiteral(" http://good.example/ "),
        QStringLiteral("http://b.example/"), QStringLiteral("http://c.example/")};
    EXPECT_TRUE(awaitTask(PingService::isTunnelAlive(some, proxy.port(), {}, {})));

    const QStringList none{QStringLiteral("http://a.example/"),
                           QStringLiteral("http://b.example/")};
    EXPECT_FALSE(awaitTask(PingService::isTunnelAlive(none, proxy.port(), {}, {})));
}

}  // namespace
}  // namespace orvane
