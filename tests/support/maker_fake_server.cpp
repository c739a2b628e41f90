// maker_fake_server SCRIPT: the maker's fake web and API hosts on loopback, for developer
// commands (pointed at it with --web, --api and --ca) and for trying the services by hand.
//
// Prints "web URL", "api URL" and, when it speaks HTTPS, "ca FILE" (the test authority to trust),
// one per line; then one JSON line per request it receives (origin, method, target, headers as
// [name, value] pairs, body as text, or bodyBase64 when it is not UTF-8). Runs until it is
// interrupted or terminated.
//
// The script is a JSON object:
//   {"scheme": "https" | "http",                       (https when absent)
//    "answers": [{"origin": "web" | "api", "method": "GET", "path": "/ver",
//                 "status": 200, "headers": {"Name": "value", ...},
//                 "body": "text" | "bodyBase64": "..." | "bodyFile": "file beside the script",
//                 "chunked": false,
//                 "redirectTo": {"origin": "api", "path": "/x", "status": 302},
//                 faults: "holdHeaders": true, "headersAfterMs": N, "dripMs": N (a byte every
//                 N ms), "sendOnly": N (body bytes on the wire before the end), "reset": true
//                 (with sendOnly: cut the connection instead of closing it), "hold": true
//                 (chunked, never finished)}]}

#include "app/core/utils/base64.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "tests/support/maker_fake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using orvane::Json;
using orvane::test::CannedResponse;
using orvane::test::MakerFake;
using orvane::test::MakerOrigin;

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

MakerOrigin originOf(const Json& value) {
    if (value == "web") {
        return MakerOrigin::web;
    }
    if (value == "api") {
        return MakerOrigin::api;
    }
    fail("origin must be \"web\" or \"api\"");
}

template <typename T>
T valueOr(const Json& object, const char* key, T fallback) {
    const Json& value = orvane::jsonValueAt(object, key);
    return value.is_null() ? fallback : value.get<T>();
}

QByteArray bodyOf(const Json& answer, const QDir& scriptDir) {
    if (answer.contains("bodyBase64")) {
        const auto bytes = orvane::decodeBase64(answer["bodyBase64"].get<std::string>());
        if (!bytes) {
            fail("bodyBase64 is not Base64");
        }
        return *bytes;
    }
    if (answer.contains("bodyFile")) {
        QFile file(
            scriptDir.filePath(QString::fromStdString(answer["bodyFile"].get<std::string>())));
        if (!file.open(QIODevice::ReadOnly)) {
            fail("bodyFile cannot be read: " + file.fileName().toStdString());
        }
        return file.readAll();
    }
    return QByteArray::fromStdString(valueOr<std::string>(answer, "body", ""));
}

void scriptAnswer(MakerFake& fake, const Json& answer, const QDir& scriptDir) {
    const MakerOrigin origin = originOf(orvane::jsonValueAt(answer, "origin"));
    const QByteArray method =
        QByteArray::fromStdString(valueOr<std::string>(answer, "method", "GET"));
    const QByteArray path = QByteArray::fromStdString(answer.at("path").get<std::string>());
    if (!path.startsWith('/')) {
        fail("path must begin with \"/\"");
    }
    if (answer.contains("redirectTo")) {
        const Json& to = answer["redirectTo"];
        fake.redirect(origin, method, path, originOf(orvane::jsonValueAt(to, "origin")),
                      QString::fromStdString(to.at("path").get<std::string>()),
                      valueOr<int>(to, "status", 302));
        return;
    }
    CannedResponse response;
    response.status = valueOr<int>(answer, "status", 200);
    for (const auto& [name, value] : orvane::jsonValueAt(answer, "headers").items()) {
        response.headers.append(
            {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    }
    response.body = bodyOf(answer, scriptDir);
    response.chunked = valueOr<bool>(answer, "chunked", false);
    response.hold = valueOr<bool>(answer, "hold", false);
    response.holdHead = valueOr<bool>(answer, "holdHeaders", false);
    response.headDelay = std::chrono::milliseconds(valueOr<qint64>(answer, "headersAfterMs", 0));
    response.dripInterval = std::chrono::milliseconds(valueOr<qint64>(answer, "dripMs", 0));
    if (answer.contains("sendOnly")) {
        response.sendOnly = answer["sendOnly"].get<qsizetype>();
    }
    response.reset = valueOr<bool>(answer, "reset", false);
    fake.script(origin, method, path, std::move(response));
}

Json logLine(MakerOrigin origin, const orvane::test::RecordedRequest& request) {
    Json line = Json::object();
    line["origin"] = orvane::test::makerOriginName(origin);
    line["method"] = request.method.toStdString();
    line["target"] = request.target.toStdString();
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers) {
        headers.push_back(Json::array({name.toStdString(), value.toStdString()}));
    }
    line["headers"] = std::move(headers);
    if (const auto text = orvane::decodeUtf8Strict(request.body)) {
        line["body"] = text->toStdString();
    } else {
        line["bodyBase64"] = orvane::encodeBase64(request.body);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: maker_fake_server SCRIPT\n";
        return 2;
    }
    const QString scriptPath = QString::fromLocal8Bit(argv[1]);
    std::unique_ptr<MakerFake> fake;
    try {
        QFile file(scriptPath);
        if (!file.open(QIODevice::ReadOnly)) {
            fail("the script cannot be read");
        }
        const Json script = orvane::parseUntrustedJson(file.readAll().toStdString());
        const std::string scheme = valueOr<std::string>(script, "scheme", "https");
        if (scheme != "https" && scheme != "http") {
            fail("scheme must be \"https\" or \"http\"");
        }
        fake = std::make_unique<MakerFake>(scheme == "https" ? MakerFake::Scheme::https
                                                             : MakerFake::Scheme::http);
        if (!fake->isListening()) {
            fail("cannot listen on 127.0.0.1");
        }
        const QDir scriptDir = QFileInfo(scriptPath).absoluteDir();
        for (const Json& answer : orvane::jsonValueAt(script, "answers")) {
            scriptAnswer(*fake, answer, scriptDir);
        }
    } catch (const std::exception& error) {
        std::cerr << "maker_fake_server: " << error.what() << '\n';
        return 2;
    }

    QTemporaryDir folder;
    std::cout << "web " << fake->base(MakerOrigin::web).toString().toStdString() << '\n'
              << "api " << fake->base(MakerOrigin::api).toString().toStdString() << '\n';
    if (fake->scheme() == MakerFake::Scheme::https) {
        const QString caPath = folder.filePath(QStringLiteral("ca.pem"));
        QFile ca(caPath);
        if (!ca.open(QIODevice::WriteOnly) ||
            ca.write(fake->authority().certificate().toPem()) < 0) {
            std::cerr << "maker_fake_server: cannot write the authority's certificate\n";
            return 1;
        }
        std::cout << "ca " << caPath.toStdString() << '\n';
    }
    std::cout << std::flush;
    fake->onRequest = [](MakerOrigin origin, const orvane::test::RecordedRequest& request) {
        std::cout << orvane::toCompactJson(logLine(origin, request)) << '\n' << std::flush;
    };

    // Interrupted or terminated, it still ends through the event loop, so that the authority's
    // file goes with it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return 1;
    }
    QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return app.exec();
}
