/*
 * Runs the support API's operations through one private coroutine, call(), which sends the request
 * and passes status and body to readReply(). The public operations shape the request body and pick
 * fields from the object that comes back. requestSession() has to come first, since its grant
 * holds the token the others send. Failures travel as exceptions, so the code after a co_await
 * runs only for a reply that was accepted.
 */
#include "app/core/services/remote_support_data_source.h"

#include "app/core/network/http_exchange.h"
#include "app/core/utils/utf8.h"

#include <QHostAddress>

#include <utility>

namespace orvane {

namespace {

// A host given as an address of this machine: plain http never leaves it.
bool isLoopbackHost(const QUrl& base) {
    const QHostAddress address(base.host());
    return !address.isNull() && address.isLoopback();
}

QString textOf(const Json& value) {
    // `value` must be a text, as get_ref() throws on any other kind; the callers test is_string()
    // first.
    return decodeUtf8Lossy(value.get_ref<const std::string&>());
}

}  // namespace

std::optional<QStringList> supportTextList(const Json& value) {
    // No list and a list without texts are different answers: null gives none, [1] gives an empty
    // list, and ["a", 1] gives "a" alone.
    if (!value.is_array()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const Json& element : value) {
        if (element.is_string()) {
            texts.append(textOf(element));
        }
    }
    return texts;
}

RemoteSupportDataSource::RemoteSupportDataSource(Scheduler& scheduler, MakerHosts hosts)
    : scheduler_(scheduler), hosts_(std::move(hosts)) {}

Json RemoteSupportDataSource::readReply(int status, const QByteArray& body) {
    // An empty body is read as an empty object instead of failing as JSON, so a bare 500 ends
    // below as "http_500". A bare 204 fails as well, with "http_204", because `ok` is missing.
    const Json object = body.isEmpty()
                            ? Json::object()
                            : parseUntrustedJson(std::string_view(body.constData(), body.size()));
    if (!object.is_object()) {
        throw SupportApiError("bad_response");
    }
    const Json& ok = jsonValueAt(object, "ok");
    // Status and `ok` must both agree. A 200 with {"ok": false, "error": "expired"} throws
    // "expired", and a 200 with {"ok": 1} throws "http_200", since 1 is no boolean.
    if (status >= 200 && status <= 299 && ok.is_boolean() && ok.get<bool>()) {
        return object;
    }
    const Json& error = jsonValueAt(object, "error");
    if (error.is_string()) {
        throw SupportApiError(textOf(error));
    }
    throw SupportApiError(QStringLiteral("http_%1").arg(status));
}

QCoro::Task<Json> RemoteSupportDataSource::call(QByteArray method, QString endpoint,
                                                std::optional<QString> token,
                                                std::optional<Json> body) {
    // Checked before the request is built, so a refused base sees neither token nor body. The
    // exception is held by the task and reaches the caller at its co_await.
    if (hosts_.api.scheme() != u"https" && !isLoopbackHost(hosts_.api)) {
        throw FormatError("The support service is reached only over https.");
    }
    HttpExchangeRequest request{
        .method = std::move(method),
        .url = makerUrl(hosts_.api, QStringLiteral("/api/support/") + endpoint)};
    if (body) {
        setJsonBody(request, *body);
    } else {
        request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    }
    if (token) {
        request.headers.append({QByteArray("X-Support-Token"), token->toUtf8()});
    }
    HttpExchangeOptions options = makerCallOptions(hosts_);
    // Lets replies such as a 403 or 500 through to readReply(), which needs their body for the
    // service's own error text.
    options.acceptAnyStatus = true;
    auto exchange = httpExchange(scheduler_, std::move(request), std::move(options));
    const HttpExchangeResponse response = co_await std::move(exchange);
    const int status = response.head.status;
    // A redirect is refused whatever its body says: the call went nowhere else.
    if (status >= 300 && status <= 399) {
        throw SupportApiError(QStringLiteral("http_%1").arg(status));
    }
    co_return readReply(status, response.body);
}

QCoro::Task<SupportSessionGrant> RemoteSupportDataSource::requestSession(
    QString deviceLabel, std::optional<QString> projectId, QStringList scopes) {
    Json body = Json::object();
    // With no project, or an empty one, the key is left out of the body rather than sent as null
    // or "".
    if (projectId && !projectId->isEmpty()) {
        body["projectId"] = encodeUtf8String(*projectId);
    }
    Json list = Json::array();
    for (const QString& scope : scopes) {
        list.push_back(encodeUtf8String(scope));
    }
    body["scopes"] = std::move(list);
    body["deviceLabel"] = encodeUtf8String(deviceLabel);
    auto sent = call("POST", QStringLiteral("request.php"), std::nullopt, std::move(body));
    const Json reply = co_await std::move(sent);
    const Json& token = jsonValueAt(reply, "appToken");
    // An accepted reply without a usable token still fails, because the later calls of the session
    // have nothing else to identify it by.
    if (!token.is_string() || token.get_ref<const std::string&>().empty()) {
        throw SupportApiError("bad_response");
    }
    SupportSessionGrant grant{textOf(token), std::nullopt,
                              supportTextList(jsonValueAt(reply, "scopes"))};
    // The code is optional: a reply without one leaves the grant valid, with `code` at none.
    if (const Json& code = jsonValueAt(reply, "code"); code.is_string()) {
        grant.code = textOf(code);
    }
    co_return grant;
}

QCoro::Task<SupportPollReply> RemoteSupportDataSource::poll(QString token) {
    auto sent = call("GET", QStringLiteral("poll.php"), std::move(token), std::nullopt);
    const Json reply = co_await std::move(sent);
    SupportPollReply poll;
    const Json& status = jsonValueAt(reply, "status");
    // A field that is absent or of another kind falls back here instead of throwing, so a sparse
    // but accepted reply reads as pending, not connected and without commands.
    poll.status = status.is_string() ? textOf(status) : QStringLiteral("pending");
    const Json& connected = jsonValueAt(reply, "developerConnected");
    poll.developerConnected = connected.is_boolean() && connected.get<bool>();
    poll.scopes = supportTextList(jsonValueAt(reply, "scopes"));
    if (const Json& commands = jsonValueAt(reply, "commands"); commands.is_array()) {
        for (const Json& command : commands) {
            if (command.is_object()) {
                poll.commands.push_back(command);
            }
        }
    }
    co_return poll;
}

QCoro::Task<void> RemoteSupportDataSource::submitResult(QString token, std::int64_t commandId,
                                                        Json result, QString status) {
    Json body = Json::object();
    body["commandId"] = commandId;
    body["status"] = encodeUtf8String(status);
    body["result"] = std::move(result);
    auto sent = call("POST", QStringLiteral("result.php"), std::move(token), std::move(body));
    // The reply's content is dropped, but the await is needed: it is where a refused or failed
    // call throws to the caller.
    co_await std::move(sent);
}

QCoro::Task<void> RemoteSupportDataSource::end(QString token) {
    // The token in the header alone says which session ends; no body is sent.
    auto sent = call("POST", QStringLiteral("end.php"), std::move(token), std::nullopt);
    co_await std::move(sent);
}

}  // namespace orvane
