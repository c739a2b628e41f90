#pragma once

// The maker's two hosts and the way every call to them is made. The web host serves the update
// manifest and the installers; the service API host serves the news and remote support. Each
// service takes the hosts as a parameter, so that tests and developer tools point it elsewhere.

#include "app/core/network/http_exchange.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>

namespace orvane {

struct MakerHosts {
    QUrl web;  // scheme and host (and port), nothing more
    QUrl api;
    // Trusted besides the system's authorities, never instead of them: certificates are checked
    // on every call. Empty in the program; tests and developer tools add their own authority.
    QList<QSslCertificate> extraCaCertificates;
};

// The hosts this build was made for (ORVANE_UPDATE_HOST and ORVANE_API_HOST).
MakerHosts makerHosts();

// A host as a base for calls: http or https, a host, an optional port and nothing after it but
// an optional "/". Throws FormatError naming `what`.
QUrl makerBaseFromText(const QString& text, const char* what);

// `base` with `path` (beginning with "/") and the query, e.g. the API host and
// "/api/public/news.php".
QUrl makerUrl(const QUrl& base, const QString& path, const QString& query = {});

inline constexpr std::chrono::seconds kMakerCallTimeout{15};
inline constexpr std::chrono::seconds kMakerDownloadHeadTimeout{600};
inline constexpr std::chrono::seconds kMakerDownloadSilenceLimit{60};

// A call to either host: 15 s for the whole exchange, no redirects followed.
HttpExchangeOptions makerCallOptions(const MakerHosts& hosts);

// A download (an installer): 600 s until the head, then at most 60 s without a byte and no
// limit on the whole; followed only from https to https; the body goes to `sink`.
HttpExchangeOptions makerDownloadOptions(const MakerHosts& hosts, HttpBodySink& sink);

}  // namespace orvane
