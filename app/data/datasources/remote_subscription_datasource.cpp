#include "app/data/datasources/remote_subscription_datasource.h"

#include "app/core/services/device_info_service.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/subscription/subscription_body.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <zlib.h>

#include <memory>
#include <vector>

namespace orvane {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

// Errors name the problem only: the URL itself must not reach a message, a log or a snack bar.
QUrl requestUrl(const QString& url) {
    QString text = trimText(url);
    const auto parts = splitUri(text);
    if (!parts) {
        throw FormatError("The subscription URL is not valid");
    }
    if (parts->scheme != u"http" && parts->scheme != u"https") {
        throw FormatError("The subscription URL must begin with http:// or https://");
    }
    // The fragment is for the client; it is never sent.
    if (parts->fragment) {
        text.truncate(text.indexOf(u'#'));
    }
    QUrl result(text, QUrl::TolerantMode);
    if (!result.isValid() || result.host().isEmpty()) {
        throw FormatError("The subscription URL is not valid");
    }
    return result;
}

// A value with a line break would end the header early and smuggle in the rest as headers of
// its own: such characters become spaces.
QByteArray headerValueBytes(const QString& value) {
    QString cleaned = value;
    for (QChar& c : cleaned) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u' ';
        }
    }
    return encodeUtf8(cleaned);
}

QString headerText(const QByteArray& bytes) {
    if (auto text = decodeUtf8Strict(bytes)) {
        return *text;
    }
    return QString::fromLatin1(bytes);
}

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

// The encodings asked for: the ones ContentDecoder undoes. Left to itself Qt asks for more and
// undoes them, but it refuses a body that grows past its own limit with the same bare error as a
// damaged one, and that limit is not ours.
constexpr char kAcceptedEncodings[] = "gzip, deflate";

// Undoes a body's Content-Encoding as it arrives, a step at a time, so that a few kilobytes on
// the wire that would grow into gigabytes stop at the size limit.
class ContentDecoder {
  public:
    enum class State { reading, unsupported, damaged };

    explicit ContentDecoder(const QByteArray& contentEncoding) {
        const QByteArray name = contentEncoding.trimmed().toLower();
        if (name.isEmpty() || name == "identity") {
            return;
        }
        if (name != "gzip" && name != "x-gzip" && name != "deflate") {
            state_ = State::unsupported;
            return;
        }
        // 32 more window bits: the gzip or the zlib wrapper, whichever the stream begins with.
        inflating_ = inflateInit2(&stream_, MAX_WBITS + 32) == Z_OK;
        if (!inflating_) {
            state_ = State::damaged;
        }
    }
    ~ContentDecoder() {
        if (inflating_) {
            inflateEnd(&stream_);
        }
    }
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    [[nodiscard]] bool isEncoded() const { return inflating_ || state_ != State::reading; }

    // Appends what `input` decodes to, stopping once `out` holds more than `maxBytes`.
    void decode(const QByteArray& input, QByteArray& out, qint64 maxBytes) {
        if (state_ != State::reading) {
            return;
        }
        if (!inflating_) {
            out += input;
            return;
        }
        // Whatever follows the end of the compressed stream is ignored, as browsers do.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream_.avail_in = static_cast<uInt>(input.size());
        while (stream_.avail_in > 0 && !ended_ && out.size() <= maxBytes) {
            constexpr qsizetype kStep = 64 * 1024;
            const qsizetype before = out.size();
            out.resize(before + kStep);
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            stream_.avail_out = static_cast<uInt>(kStep);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            out.resize(before + kStep - static_cast<qsizetype>(stream_.avail_out));
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                state_ = State::damaged;
                return;
            }
        }
    }

    // The state once the whole body has arrived: a compressed stream cut short is damaged.
    [[nodiscard]] State finish() {
        if (state_ == State::reading && inflating_ && !ended_ && stream_.total_in > 0) {
            state_ = State::damaged;
        }
        return state_;
    }

  private:
    z_stream stream_{};
    bool inflating_ = false;
    bool ended_ = false;
    State state_ = State::reading;
};

struct Exchange {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    // Made anew for every head before the body (a followed redirect brings one of its own),
    // with the encoding that head names.
    std::unique_ptr<ContentDecoder> decoder = std::make_unique<ContentDecoder>(QByteArray());
    bool bodyStarted = false;
};

// Aborting from inside a signal or a timer callback would finish the reply, and with it resume
// the fetch, in the middle of that callback: the abort waits for the event loop instead.
void abortLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

}  // namespace

RemoteSubscriptionDataSource::RemoteSubscriptionDataSource(
    std::shared_ptr<DeviceInfoService> deviceInfo, Scheduler& scheduler, bool acceptAnyCertificate,
    RemoteSubscriptionLimits limits)
    : deviceInfo_(std::move(deviceInfo)),
      scheduler_(scheduler),
      acceptAnyCertificate_(acceptAnyCertificate),
      limits_(limits) {}

QCoro::Task<FetchResult> RemoteSubscriptionDataSource::fetchWithMeta(
    QString url, std::optional<DeviceParamsPreset> preset, HwidPrivacyMode mode) {
    QNetworkRequest request(requestUrl(url));
    for (const auto& [name, value] : deviceInfo_->buildSubscriptionHeaders(mode, preset)) {
        request.setRawHeader(name.toLatin1(), headerValueBytes(value));
    }
    request.setRawHeader("Accept-Encoding", kAcceptedEncodings);

    // A client of its own per fetch: its connections, and the certificate exception with them,
    // are never reused by another request.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(request));
    QNetworkReply* const raw = reply.get();
    const qint64 maxBytes = limits_.maxBodyBytes;
    Exchange exchange;
    // The handlers see locals of this frame; none may run once the frame is gone.
    std::vector<QMetaObject::Connection> handlers;

    if (acceptAnyCertificate_) {
        handlers.push_back(
            QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                             [raw](const QList<QSslError>&) { raw->ignoreSslErrors(); }));
    }
    handlers.push_back(
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &exchange, maxBytes] {
            if (!exchange.bodyStarted) {
                exchange.decoder =
                    std::make_unique<ContentDecoder>(raw->rawHeader("Content-Encoding"));
            }
            // An encoded body's length on the wire says nothing of its size.
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (!exchange.decoder->isEncoded() && length.isValid() &&
                length.toLongLong() > maxBytes && !exchange.tooLarge) {
                exchange.tooLarge = true;
                abortLater(raw);
            }
        }));
    handlers.push_back(
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &exchange, maxBytes] {
            if (exchange.tooLarge || exchange.timedOut) {
                raw->skip(raw->bytesAvailable());
                return;
            }
            exchange.bodyStarted = true;
            exchange.decoder->decode(raw->readAll(), exchange.body, maxBytes);
            if (exchange.body.size() > maxBytes) {
                exchange.tooLarge = true;
                exchange.body.clear();
                abortLater(raw);
            }
        }));
    TimerHandle deadline = scheduler_.singleShot(limits_.timeout, [raw, &exchange] {
        exchange.timedOut = true;
        abortLater(raw);
    });

    co_await raw;
    deadline.cancel();
    for (const auto& handler : handlers) {
        QObject::disconnect(handler);
    }

    if (!exchange.tooLarge && !exchange.timedOut) {
        exchange.decoder->decode(raw->readAll(), exchange.body, maxBytes);
        exchange.tooLarge = exchange.body.size() > maxBytes;
    }
    if (exchange.tooLarge) {
        throw RangeError(QStringLiteral("The subscription is larger than %1 MiB")
                             .arg(maxBytes / (1024 * 1024.0)));
    }
    if (exchange.timedOut) {
        throw FetchTimeoutError(QStringLiteral("The subscription server did not answer within %1 s")
                                    .arg(limits_.timeout.count() / 1000.0));
    }
    // A refused redirect leaves the status of the redirect itself behind; what went wrong is the
    // refusal.
    if (raw->error() == QNetworkReply::TooManyRedirectsError ||
        raw->error() == QNetworkReply::InsecureRedirectError) {
        throw FetchNetworkError(raw->error(), networkErrorText(raw->error()));
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        throw HttpError(status.toInt(), QStringLiteral("HTTP %1").arg(status.toInt()));
    }
    if (raw->error() != QNetworkReply::NoError) {
        throw FetchNetworkError(raw->error(), networkErrorText(raw->error()));
    }
    switch (exchange.decoder->finish()) {
        case ContentDecoder::State::reading:
            break;
        case ContentDecoder::State::unsupported:
            throw FormatError("The subscription server sent its body in an unknown encoding");
        case ContentDecoder::State::damaged:
            throw FormatError("The subscription server sent a damaged compressed body");
    }

    HeaderList headers;
    for (const auto& [name, value] : raw->rawHeaderPairs()) {
        headers.emplace_back(headerText(name), headerText(value));
    }
    // Up to 32 MiB to decode, unwrap and scan for a JSON document: not on the event loop.
    auto read = runOffLoop([bytes = std::move(exchange.body),
                            contentType = headerText(raw->rawHeader("Content-Type")),
                            headers = std::move(headers)]() mutable {
        PreludeSplit split =
            splitPrelude(applyBase64Step(decodeSubscriptionBody(bytes, contentType)));
        headers.insert(headers.end(), split.headers.begin(), split.headers.end());
        return FetchResult{std::move(split.body), SubscriptionMeta::fromHeaders(headers)};
    });
    FetchResult result = co_await std::move(read);
    co_return result;
}

}  // namespace orvane
