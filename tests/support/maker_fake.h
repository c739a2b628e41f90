#pragma once

// The maker's two hosts on loopback: a web host and a service API host, each on a random port,
// both HTTPS with certificates from one test authority (or both plain HTTP). Answers are scripted
// per origin, method and path (the query does not count); anything unscripted answers 404. Every
// request is recorded with its body.

#include "app/core/network/maker_hosts.h"
#include "tests/support/loopback_http_server.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace orvane::test {

enum class MakerOrigin { web, api };

inline const char* makerOriginName(MakerOrigin origin) {
    return origin == MakerOrigin::web ? "web" : "api";
}

class MakerFake {
  public:
    using Scheme = LoopbackHttpServer::Scheme;

    explicit MakerFake(Scheme scheme = Scheme::https) : scheme_(scheme) {
        for (const MakerOrigin origin : {MakerOrigin::web, MakerOrigin::api}) {
            auto& server = servers_[index(origin)];
            server = scheme == Scheme::https
                         ? std::make_unique<LoopbackHttpServer>(authority_.issue())
                         : std::make_unique<LoopbackHttpServer>(Scheme::http);
            server->setHandler([this, origin](const RecordedRequest& request) {
                if (onRequest) {
                    onRequest(origin, request);
                }
                const QByteArray path = request.target.split('?').front();
                const auto found = answers_.find({origin, request.method, path});
                if (found == answers_.end()) {
                    return CannedResponse{.status = 404, .body = "not scripted"};
                }
                return found->second;
            });
        }
    }

    MakerFake(const MakerFake&) = delete;
    MakerFake& operator=(const MakerFake&) = delete;

    [[nodiscard]] bool isListening() const {
        return servers_[0]->isListening() && servers_[1]->isListening();
    }
    [[nodiscard]] Scheme scheme() const { return scheme_; }

    // "https://127.0.0.1:<port>", the origin's base.
    [[nodiscard]] QUrl base(MakerOrigin origin) const {
        return QUrl(server(origin).url(QString()));
    }
    [[nodiscard]] QString url(MakerOrigin origin, const QString& pathAndQuery) const {
        return server(origin).url(pathAndQuery);
    }
    // Both bases, with the test authority trusted when the fake speaks HTTPS.
    [[nodiscard]] MakerHosts hosts() const {
        MakerHosts hosts{base(MakerOrigin::web), base(MakerOrigin::api), {}};
        if (scheme_ == Scheme::https) {
            hosts.extraCaCertificates = {authority_.certificate()};
        }
        return hosts;
    }
    [[nodiscard]] const TestCertificateAuthority& authority() const { return authority_; }

    void script(MakerOrigin origin, const QByteArray& method, const QByteArray& path,
                CannedResponse response) {
        answers_[{origin, method, path}] = std::move(response);
    }
    // A redirect to `target` on the other origin (or the same).
    void redirect(MakerOrigin origin, const QByteArray& method, const QByteArray& path,
                  MakerOrigin to, const QString& target, int status = 302) {
        script(origin, method, path,
               {.status = status, .headers = {{"Location", url(to, target).toUtf8()}}});
    }

    [[nodiscard]] const std::vector<RecordedRequest>& requests(MakerOrigin origin) const {
        return server(origin).requests();
    }

    void feedHeld(MakerOrigin origin, const QByteArray& piece) {
        servers_[index(origin)]->feedHeld(piece);
    }
    void endHeld(MakerOrigin origin) { servers_[index(origin)]->endHeld(); }

    // Sees every request as it arrives, before it is answered.
    std::function<void(MakerOrigin, const RecordedRequest&)> onRequest;

  private:
    static std::size_t index(MakerOrigin origin) { return origin == MakerOrigin::web ? 0 : 1; }
    [[nodiscard]] const LoopbackHttpServer& server(MakerOrigin origin) const {
        return *servers_[index(origin)];
    }

    Scheme scheme_;
    TestCertificateAuthority authority_;
    std::unique_ptr<LoopbackHttpServer> servers_[2];
    std::map<std::tuple<MakerOrigin, QByteArray, QByteArray>, CannedResponse> answers_;
};

}  // namespace orvane::test
