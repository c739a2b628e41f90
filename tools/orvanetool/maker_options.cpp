/*
 * Starts from the build's hosts and overrides just the parts named by options, which are taken out
 * of args as they are read.
 */
#include "tools/orvanetool/maker_options.h"

#include "tools/orvanetool/command.h"

#include <QSslCertificate>

namespace orvane::tool {

MakerHosts takeMakerHostOptions(QStringList& args, bool& bad) {
    MakerHosts hosts = makerHosts();
    const QString web = takeOption(args, QStringLiteral("--web"), bad);
    const QString api = takeOption(args, QStringLiteral("--api"), bad);
    const QString ca = takeOption(args, QStringLiteral("--ca"), bad);
    // Checked once all three are taken; the unchanged defaults go back and no value is parsed.
    if (bad) {
        return hosts;
    }
    if (!web.isEmpty()) {
        hosts.web = makerBaseFromText(web, "--web");
    }
    if (!api.isEmpty()) {
        hosts.api = makerBaseFromText(api, "--api");
    }
    if (!ca.isEmpty()) {
        hosts.extraCaCertificates = QSslCertificate::fromPath(ca, QSsl::Pem);
        // An unreadable path and a file without certificates both give an empty list, so one check
        // covers both.
        if (hosts.extraCaCertificates.isEmpty()) {
            throw FormatError("--ca names no file of PEM certificates");
        }
    }
    return hosts;
}

}  // namespace orvane::tool
