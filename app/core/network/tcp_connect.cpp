/*
 * Lets a socket's connected signal, its error signal and a timer compete to fill one awaited
 * outcome. Only the connected handler supplies a time; the other two give none.
 */
#include "app/core/network/tcp_connect.h"

#include "app/core/async/first_event.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace orvane {

QCoro::Task<std::optional<qint64>> timeTcpConnect(QString host, quint16 port,
                                                  std::chrono::milliseconds timeout) {
    FirstEvent<std::optional<qint64>> outcome;
    QElapsedTimer stopwatch;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may end up to 5 % early.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&outcome] { outcome.set(std::nullopt); });
    const auto socket = std::make_unique<QTcpSocket>();
    // Without this the socket would follow the application's proxy, and the time would be that of
    // reaching the proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(socket.get(), &QTcpSocket::connected,
                     [&outcome, &stopwatch] { outcome.set(stopwatch.elapsed()); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred,
                     [&outcome](QAbstractSocket::SocketError) { outcome.set(std::nullopt); });

    // Started before connectToHost, so looking up the host name counts towards both the result and
    // the limit.
    stopwatch.start();
    deadline.start(timeout);
    socket->connectToHost(host, port);
    const std::optional<qint64> result = co_await outcome;
    socket->abort();
    co_return result;
}

}  // namespace orvane
