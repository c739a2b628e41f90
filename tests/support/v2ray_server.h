#pragma once

// A proxy server for end-to-end tests: a v2ray process with one inbound on `address:port` and a
// direct way out, stopped when the object goes.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTest>

#include <utility>

#include "app/core/utils/json.h"

namespace orvane::test {

class V2rayServer {
  public:
    // `inbound` holds the protocol and its settings; the listen address and port are added. The
    // configuration goes to `folder`/`name`.json.
    V2rayServer(const QString& folder, const QString& name, const QString& address, quint16 port,
                Json inbound)
        : address_(address), port_(port) {
        inbound["listen"] = address.toStdString();
        inbound["port"] = port;
        const Json config = {{"log", {{"loglevel", "warning"}}},
                             {"inbounds", Json::array({std::move(inbound)})},
                             {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
        const QString path = folder + u'/' + name + QStringLiteral(".json");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(config.dump()));
        }
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), path});
    }
    ~V2rayServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    V2rayServer(const V2rayServer&) = delete;
    V2rayServer& operator=(const V2rayServer&) = delete;

    // Whether its inbound accepts connections within 10 s.
    bool waitUntilListening() {
        return QTest::qWaitFor(
            [&] {
                QTcpSocket socket;
                socket.connectToHost(address_, port_);
                return socket.waitForConnected(200);
            },
            10000);
    }
    [[nodiscard]] const QString& address() const { return address_; }
    [[nodiscard]] quint16 port() const { return port_; }
    // What the process printed so far.
    QString output() { return QString::fromUtf8(process_.readAll()); }

  private:
    QString address_;
    quint16 port_;
    QProcess process_;
};

}  // namespace orvane::test
