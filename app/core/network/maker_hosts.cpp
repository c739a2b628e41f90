/*
 * Builds the base URLs of the two hosts from build constants, or one base from a text, then joins
 * base, path and query into the URL of a call. The options functions add limits and redirect rules
 * and pass on the extra certificates of the same MakerHosts.
 */
#include "app/core/network/maker_hosts.h"

#include "maker_hosts_config.h"

namespace orvane {

MakerHosts makerHosts() {
    return {QUrl(QString::fromLatin1(build::kMakerWebHost)),
            QUrl(QString::fromLatin1(build::kMakerApiHost)),
            {}};
}

QUrl makerBaseFromText(const QString& text, const char* what) {
    QUrl url(text, QUrl::StrictMode);
    const bool bare = url.path().isEmpty() || url.path() == u"/";
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") ||
        url.host().isEmpty() || !bare || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty()) {
        throw FormatError(QStringLiteral("%1 must be http(s)://HOST[:PORT]").arg(what));
    }
    url.setPath({});
    return url;
}

QUrl makerUrl(const QUrl& base, const QString& path, const QString& query) {
    QUrl url = base;
    url.setPath(path);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

HttpExchangeOptions makerCallOptions(const MakerHosts& hosts) {
    HttpExchangeOptions options;
    options.totalTimeout = kMakerCallTimeout;
    options.redirects = RedirectPolicy::none;
    options.trust.extraCaCertificates = hosts.extraCaCertificates;
    return options;
}

HttpExchangeOptions makerDownloadOptions(const MakerHosts& hosts, HttpBodySink& sink) {
    HttpExchangeOptions options;
    options.headTimeout = kMakerDownloadHeadTimeout;
    options.idleTimeout = kMakerDownloadSilenceLimit;
    options.redirects = RedirectPolicy::httpsOnly;
    // Only the address is kept, so the sink must outlive the exchange that uses these options.
    options.sink = &sink;
    options.trust.extraCaCertificates = hosts.extraCaCertificates;
    return options;
}

}  // namespace orvane
