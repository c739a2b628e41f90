/*
 * Hands the command line of a later start to the copy already running, over a local socket. A
 * start calls forwardToRunning first and listen after it returned false, because listen removes a
 * socket name that is in use on the strength of that silence. On the other side, accept gathers
 * the bytes of each connection until the sender disconnects, then decodes them and emits
 * argumentsReceived. The message carries no length: the disconnect is its end mark.
 */
#include "app/core/platform/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

#include "app/core/log/log_service.h"

namespace orvane {

namespace {

// The newline is part of the match, so a line with version 10 does not pass for version 1.
const QByteArray kVersionLine = QByteArrayLiteral("orvane-arguments 1\n");
const QString kLogTag = QStringLiteral("Instance");
constexpr int kConnectWaitMs = 1000;
// Used for both the write and the disconnect, so forwardToRunning can block its thread for about 1
// + 2 + 2 = 5 seconds.
constexpr int kWriteWaitMs = 2000;

// Stateless makes a sequence cut off at the end count as an error instead of being kept for a next
// chunk.
bool isUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy; the conversion to QString is what runs the decoder and sets
    // the error flag.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

QByteArray encodeForwardedArguments(const std::vector<std::string>& arguments) {
    QByteArray message = kVersionLine;
    for (const std::string& argument : arguments) {
        message.append(argument.data(), static_cast<qsizetype>(argument.size()));
        // Empty arguments keep their place: {"a", ""} becomes the version line, then 'a', NUL,
        // NUL.
        message.append('\0');
    }
    return message;
}

std::optional<std::vector<std::string>> decodeForwardedArguments(QByteArrayView message) {
    // The limit counts the 19-byte version line too, which leaves 65517 bytes for the arguments
    // and their NULs.
    if (message.size() > kForwardedArgumentsLimit || !message.startsWith(kVersionLine)) {
        return std::nullopt;
    }
    QByteArrayView rest = message.sliced(kVersionLine.size());
    // Nothing after the version line is a valid empty list. Otherwise the closing NUL ensures that
    // indexOf below finds an end on each pass.
    if (!rest.isEmpty() && !rest.endsWith('\0')) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\0');
        const QByteArrayView argument = rest.first(end);
        if (!isUtf8(argument)) {
            return std::nullopt;
        }
        arguments.emplace_back(argument.data(), static_cast<std::size_t>(argument.size()));
        rest = rest.sliced(end + 1);
    }
    return arguments;
}

QString SingleInstance::defaultSocketName() {
#ifdef _WIN32
    // Pipe names are machine-wide; the user's name keeps one user's copy from answering another's.
    return QStringLiteral("orvane-instance-") + qEnvironmentVariable("USERNAME");
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QStringLiteral("orvane-instance"));
#endif
}

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {
    // Must be set before listen() to take effect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(8);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

// True means that another copy holds the socket, not that it got the arguments: an oversized or
// unwritten message still returns true, so that this start ends.
bool SingleInstance::forwardToRunning(const std::vector<std::string>& arguments) {
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(kConnectWaitMs)) {
        return false;
    }
    const QByteArray message = encodeForwardedArguments(arguments);
    if (message.size() > kForwardedArgumentsLimit) {
        // The running copy would refuse it; it still runs, so this start ends all the same.
        appLog().w(kLogTag, QStringLiteral("The command line is too long to hand over."));
        return true;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(kWriteWaitMs)) {
        appLog().w(kLogTag, QStringLiteral("The running copy did not take the command line."));
    }
    // The receiver decodes on disconnect, so this completes the message; bytes still queued are
    // sent first.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWriteWaitMs);
    }
    return true;
}

bool SingleInstance::listen() {
    if (server_.listen(socketName_)) {
        return true;
    }
    // Removing the name can cure only this error; others are reported without a second try.
    if (server_.serverError() != QAbstractSocket::AddressInUseError) {
        appLog().e(kLogTag, server_.errorString());
        return false;
    }
    // Nobody answered on it a moment ago, so the file is a dead copy's leftover.
    QLocalServer::removeServer(socketName_);
    if (server_.listen(socketName_)) {
        return true;
    }
    appLog().e(kLogTag, server_.errorString());
    return false;
}

void SingleInstance::accept() {
    struct Incoming {
        QByteArray data;
        bool dropped = false;
    };
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto incoming = std::make_shared<Incoming>();
        auto drop = [socket, incoming](const QString& why) {
            appLog().w(kLogTag, why);
            // Set before abort(), which can emit disconnected at once; that handler would
            // otherwise log the same message again as malformed.
            incoming->dropped = true;
            incoming->data.clear();
            socket->abort();
        };
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [drop] {
            drop(QStringLiteral("A later start sent nothing whole in time; dropped."));
        });
        // Not restarted when data arrives, so a sender that trickles bytes is still cut off after
        // 5 seconds.
        deadline->start(kReceiveLimit);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, incoming, drop] {
            if (incoming->dropped) {
                return;
            }
            // A chunk can end anywhere, even inside an argument, so nothing is decoded here.
            incoming->data.append(socket->readAll());
            if (incoming->data.size() > kForwardedArgumentsLimit) {
                drop(QStringLiteral("A later start sent too much; dropped."));
            }
        });
        const QPointer<SingleInstance> self(this);
        connect(socket, &QLocalSocket::disconnected, socket, [self, socket, incoming, deadline] {
            // The socket and its child timer live on until deleteLater runs; a late timeout must
            // not drop a finished message.
            deadline->stop();
            socket->deleteLater();
            if (incoming->dropped) {
                return;
            }
            incoming->data.append(socket->readAll());
            const std::optional<std::vector<std::string>> arguments =
                decodeForwardedArguments(incoming->data);
            if (!arguments) {
                appLog().w(kLogTag,
                           QStringLiteral("A later start sent a malformed message; dropped."));
                return;
            }
            // Null once this object is being destroyed, when its child sockets may still report
            // their end.
            if (self) {
                emit self->argumentsReceived(*arguments);
            }
        });
    }
}

}  // namespace orvane
