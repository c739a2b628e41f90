#include "app/data/datasources/remote_subscription_datasource.h"

#include "app/core/services/device_info_service.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/subscription/subscription_body.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"

#include <QUrl>

#include <zlib.h>

#include <memory>

namespace orvane {

namespace {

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
    void decode(QByteArrayView input, QByteArray& out, qint64 maxBytes) {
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

[[noreturn]] void failTooLarge(qint64 maxBytes) {
    throw RangeError(
        QStringLiteral("The subscription is larger than %1 MiB").arg(maxBytes / (1024 * 1024.0)));
}

// Decodes the body as it arrives and counts its size after decoding.
class DecodingSink final : public HttpBodySink {
  public:
    explicit DecodingSink(qint64 maxBytes) : maxBytes_(maxBytes) {}

    void begin(const HttpHead& head) override {
        decoder_ = std::make_unique<ContentDecoder>(head.header("Content-Encoding"));
        // An encoded body's length on the wire says nothing of its size.
        if (!decoder_->isEncoded() && head.contentLength && *head.contentLength > maxBytes_) {
            failTooLarge(maxBytes_);
        }
    }
    void write(QByteArrayView chunk) override {
        decoder_->decode(chunk, body_, maxBytes_);
        if (body_.size() > maxBytes_) {
            body_.clear();
            failTooLarge(maxBytes_);
        }
    }

    ContentDecoder& decoder() { return *decoder_; }
    QByteArray takeBody() { return std::exchange(body_, QByteArray()); }

  private:
    qint64 maxBytes_;
    std::unique_ptr<ContentDecoder> decoder_ = std::make_unique<ContentDecoder>(QByteArray());
    QByteArray body_;
};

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
    HttpExchangeRequest request{.url = requestUrl(url)};
    for (const auto& [name, value] : deviceInfo_->buildSubscriptionHeaders(mode, preset)) {
        request.headers.append({name.toLatin1(), headerValueBytes(value)});
    }
    request.headers.append({QByteArray("Accept-Encoding"), QByteArray(kAcceptedEncodings)});

    DecodingSink sink(limits_.maxBodyBytes);
    HttpExchangeOptions options{.totalTimeout = limits_.timeout,
                                .redirects = RedirectPolicy::neverDowngrade,
                                .sink = &sink,
                                .trust = {.acceptAnyCertificate = acceptAnyCertificate_}};
    const HttpExchangeResponse response =
        co_await httpExchange(scheduler_, std::move(request), std::move(options));
    switch (sink.decoder().finish()) {
        case ContentDecoder::State::reading:
            break;
        case ContentDecoder::State::unsupported:
            throw FormatError("The subscription server sent its body in an unknown encoding");
        case ContentDecoder::State::damaged:
            throw FormatError("The subscription server sent a damaged compressed body");
    }

    HeaderList headers;
    for (const auto& [name, value] : response.head.headers) {
        headers.emplace_back(headerText(name), headerText(value));
    }
    // Up to 32 MiB to decode, unwrap and scan for a JSON document: not on the event loop.
    auto read = runOffLoop([bytes = sink.takeBody(),
                            contentType = headerText(response.head.header("Content-Type")),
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
