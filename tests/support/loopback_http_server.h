#pragma once

// An HTTP/1.1 server on 127.0.0.1 at a random port, plain or TLS with a certificate made when it
// starts (self-signed, or issued by a test authority). It runs on the test's event loop, records
// every request it receives (request line and headers as they came over the wire, and the body a
// Content-Length announces) and answers with a canned response or one a handler builds. Each
// answer closes its connection. An answer can also misbehave in real time: hold its head back,
// drip its body a byte at a time, end short of its Content-Length or cut the connection.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvane::test {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    RawHeaders headers;
    QByteArray body;  // as many bytes as the Content-Length announced

    // The first header of that name, compared ignoring case.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] QList<QByteArray> headerNames() const {
        QList<QByteArray> names;
        for (const auto& entry : headers) {
            names << entry.first;
        }
        return names;
    }
};

struct CannedResponse {
    int status = 200;
    RawHeaders headers{};
    QByteArray body{};
    // Sent in chunks without a Content-Length.
    bool chunked = false;
    // Chunked, and the final chunk never comes: the connection stays open with the body unfinished.
    bool hold = false;
    // The head never comes: the connection stays open and silent.
    bool holdHead = false;
    // The head (and with it the body) goes out only after this long.
    std::chrono::milliseconds headDelay{0};
    // Once the head is out, the body goes out one byte each interval.
    std::chrono::milliseconds dripInterval{0};
    // Only this many bytes of the body as framed on the wire go out (the length announced stays
    // the whole body's); then the connection closes, or is reset when `reset` is set.
    std::optional<qsizetype> sendOnly{};
    bool reset = false;
};

namespace detail {

struct OpenSslFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using CertPtr = std::unique_ptr<X509, OpenSslFree>;

inline void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value)) {
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// A certificate for `key`, signed by the issuer's key (by its own when there is no issuer). An
// authority may sign certificates; any other is for the server at 127.0.0.1.
inline CertPtr buildCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
                                EVP_PKEY* issuerKey, long serial, bool authority) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        if (issuer) {
            addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
            addExtension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE");
            addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
        }
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline QByteArray drainBio(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

inline QSslCertificate toQt(X509* cert) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return QSslCertificate(drainBio(bio.get()), QSsl::Pem);
}

inline QSslKey toQt(EVP_PKEY* key) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(drainBio(bio.get()), QSsl::Ec, QSsl::Pem);
}

}  // namespace detail

// A certificate and its key for a server at 127.0.0.1, made with OpenSSL when the test runs.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Signed by itself: trusted by nobody.
    static TestCertificate make() {
        detail::KeyPtr key(EVP_EC_gen("P-256"));
        if (!key) {
            return TestCertificate();
        }
        detail::CertPtr cert =
            detail::buildCertificate(key.get(), "127.0.0.1", nullptr, nullptr, 1, false);
        return {detail::toQt(cert.get()), detail::toQt(key.get())};
    }
};

// A certificate authority of the test's own: a client that adds it to its trust accepts the
// servers it issued certificates to, and no client trusts it otherwise.
class TestCertificateAuthority {
  public:
    TestCertificateAuthority()
        : key_(EVP_EC_gen("P-256")),
          cert_(detail::buildCertificate(key_.get(), "Orvane test authority", nullptr, nullptr, 1,
                                         true)),
          certificate_(detail::toQt(cert_.get())) {}

    [[nodiscard]] const QSslCertificate& certificate() const { return certificate_; }

    [[nodiscard]] TestCertificate issue() {
        detail::KeyPtr key(EVP_EC_gen("P-256"));
        detail::CertPtr cert = detail::buildCertificate(key.get(), "127.0.0.1", cert_.get(),
                                                        key_.get(), ++serial_, false);
        return {detail::toQt(cert.get()), detail::toQt(key.get())};
    }

  private:
    detail::KeyPtr key_;
    detail::CertPtr cert_;
    QSslCertificate certificate_;
    long serial_ = 1;
};

class LoopbackHttpServer {
  public:
    enum class Scheme { http, https };
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    explicit LoopbackHttpServer(Scheme scheme = Scheme::http)
        : LoopbackHttpServer(
              scheme, scheme == Scheme::https ? TestCertificate::make() : TestCertificate()) {}
    // HTTPS with that certificate.
    explicit LoopbackHttpServer(TestCertificate certificate)
        : LoopbackHttpServer(Scheme::https, std::move(certificate)) {}

  private:
    LoopbackHttpServer(Scheme scheme, TestCertificate certificate)
        : scheme_(scheme), certificate_(std::move(certificate)) {
        if (scheme == Scheme::https) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(certificate_.certificate);
            config.setPrivateKey(certificate_.key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            server_ = std::move(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                         [this] { acceptPending(); });
        server_->listen(QHostAddress::LocalHost, 0);
    }

  public:
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    [[nodiscard]] bool isListening() const { return server_->isListening(); }
    [[nodiscard]] quint16 port() const { return server_->serverPort(); }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    [[nodiscard]] QString url(const QString& pathAndQuery = QStringLiteral("/")) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(scheme_ == Scheme::https ? "https" : "http")
            .arg(port())
            .arg(pathAndQuery);
    }
    [[nodiscard]] const TestCertificate& certificate() const { return certificate_; }

    void respond(CannedResponse response) {
        handler_ = [response = std::move(response)](const RecordedRequest&) { return response; };
    }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    [[nodiscard]] const std::vector<RecordedRequest>& requests() const { return requests_; }

    // For answers that `hold` their body: one more chunk to each of them, or their end.
    void feedHeld(const QByteArray& piece) {
        for (QTcpSocket* socket : heldSockets()) {
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
    }
    void endHeld() {
        for (QTcpSocket* socket : heldSockets()) {
            socket->write("0\r\n\r\n");
            socket->setProperty("held", false);
            socket->disconnectFromHost();
        }
    }

  private:
    void acceptPending() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(server_.get());
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                if (socket->property("answered").toBool()) {
                    socket->readAll();
                    return;
                }
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                RecordedRequest request = parse(buffer->left(end));
                const qsizetype length =
                    request.header("Content-Length").value_or("0").toLongLong();
                if (buffer->size() - (end + 4) < length) {
                    return;
                }
                request.body = buffer->mid(end + 4, length);
                socket->setProperty("answered", true);
                answer(socket, std::move(request));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    static RecordedRequest parse(const QByteArray& head) {
        RecordedRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
        }
        return request;
    }

    void answer(QTcpSocket* socket, RecordedRequest request) {
        requests_.push_back(std::move(request));
        const CannedResponse response =
            handler_ ? handler_(requests_.back()) : CannedResponse{404, {}, {}};
        if (response.holdHead) {
            return;
        }
        if (response.headDelay.count() > 0) {
            QTimer::singleShot(response.headDelay, socket,
                               [socket, response] { send(socket, response); });
        } else {
            send(socket, response);
        }
    }

    static void send(QTcpSocket* socket, const CannedResponse& response) {
        const bool chunked = response.chunked || response.hold;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                        : "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        QByteArray body;
        if (!chunked) {
            body = response.body;
        } else {
            constexpr qsizetype kChunk = 64 * 1024;
            for (qsizetype at = 0; at < response.body.size(); at += kChunk) {
                const QByteArray piece = response.body.mid(at, kChunk);
                body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            if (!response.hold) {
                body += "0\r\n\r\n";
            }
        }
        if (response.sendOnly) {
            body.truncate(*response.sendOnly);
        }
        const bool keepOpen = response.hold && !response.sendOnly;
        const bool reset = response.sendOnly && response.reset;
        if (response.dripInterval.count() <= 0) {
            socket->write(head + body);
            finish(socket, keepOpen, reset);
            return;
        }
        socket->write(head);
        auto* drip = new QTimer(socket);
        auto at = std::make_shared<qsizetype>(0);
        QObject::connect(drip, &QTimer::timeout, socket, [=] {
            if (*at >= body.size()) {
                drip->stop();
                finish(socket, keepOpen, reset);
                return;
            }
            socket->write(body.mid((*at)++, 1));
        });
        drip->start(response.dripInterval);
    }

    [[nodiscard]] QList<QTcpSocket*> heldSockets() const {
        QList<QTcpSocket*> held;
        for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
            if (socket->property("held").toBool() &&
                socket->state() == QTcpSocket::ConnectedState) {
                held << socket;
            }
        }
        return held;
    }

    static void finish(QTcpSocket* socket, bool keepOpen, bool reset) {
        if (keepOpen) {
            socket->setProperty("held", true);
            return;
        }
        if (!reset) {
            socket->disconnectFromHost();
            return;
        }
        // Without lingering, closing sends a reset instead of an orderly end. The bytes written
        // before must have left first, or the reset would drop them.
        auto cut = [socket] {
            const linger now{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                         sizeof now);
            socket->abort();
        };
        auto* wait = new QTimer(socket);
        QObject::connect(wait, &QTimer::timeout, socket, [socket, wait, cut] {
            const auto* tls = qobject_cast<QSslSocket*>(socket);
            if (socket->bytesToWrite() == 0 && (!tls || tls->encryptedBytesToWrite() == 0)) {
                wait->stop();
                QTimer::singleShot(50, socket, cut);
            }
        });
        wait->start(5);
    }

    Scheme scheme_;
    TestCertificate certificate_;
    std::unique_ptr<QTcpServer> server_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace orvane::test
