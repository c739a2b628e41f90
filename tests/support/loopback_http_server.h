#pragma once

// An HTTP/1.1 server on 127.0.0.1 at a random port, plain or TLS with a self-signed certificate
// made when it starts. It runs on the test's event loop, records every request it receives
// (request line and headers as they came over the wire) and answers with a canned response or
// one a handler builds. Each answer closes its connection.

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

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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
};

// A self-signed certificate for 127.0.0.1, made with OpenSSL when the test runs.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate make() {
        TestCertificate result;
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        if (pkey == nullptr || cert == nullptr) {
            EVP_PKEY_free(pkey);
            X509_free(cert);
            return result;
        }
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, pkey);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        if (X509_EXTENSION* san =
                X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(cert, san, -1);
            X509_EXTENSION_free(san);
        }
        X509_sign(cert, pkey, EVP_sha256());

        BIO* certBio = BIO_new(BIO_s_mem());
        BIO* keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, cert);
        PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        auto drain = [](BIO* bio) {
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio, &data);
            return QByteArray(data, static_cast<qsizetype>(size));
        };
        result.certificate = QSslCertificate(drain(certBio), QSsl::Pem);
        result.key = QSslKey(drain(keyBio), QSsl::Ec, QSsl::Pem);
        BIO_free(certBio);
        BIO_free(keyBio);
        X509_free(cert);
        EVP_PKEY_free(pkey);
        return result;
    }
};

class LoopbackHttpServer {
  public:
    enum class Scheme { http, https };
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    explicit LoopbackHttpServer(Scheme scheme = Scheme::http) : scheme_(scheme) {
        if (scheme == Scheme::https) {
            certificate_ = TestCertificate::make();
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
                socket->setProperty("answered", true);
                answer(socket, parse(buffer->left(end)));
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
        const bool chunked = response.chunked || response.hold;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
        for (const auto& [name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
        }
        out += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                       : "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (!chunked) {
            out += response.body;
        } else {
            constexpr qsizetype kChunk = 64 * 1024;
            for (qsizetype at = 0; at < response.body.size(); at += kChunk) {
                const QByteArray piece = response.body.mid(at, kChunk);
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            if (!response.hold) {
                out += "0\r\n\r\n";
            }
        }
        socket->write(out);
        if (!response.hold) {
            socket->disconnectFromHost();
        }
    }

    Scheme scheme_;
    TestCertificate certificate_;
    std::unique_ptr<QTcpServer> server_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace orvane::test
