/*
 * Prepares sample subscriptions and turns them into the header data a QML gallery shows. A test
 * first gives the loopback server its picture handler, then builds the subscriptions with that
 * server's addresses, and last makes the headers from them with the rig's language and clock. The
 * server has to keep running while the gallery is on screen, because the pictures are fetched over
 * HTTP. Dates are offsets from a given time, so the same clock should supply it in both steps.
 */
#pragma once

// The subscription headers that the window tests show in SubscriptionChromeGallery.qml, with the
// pictures they name served by a loopback HTTP server: a compact, open header of a branded
// subscription whose icon is missing (404), the full header with banner and icon, a
// product-managed subscription carrying every kind of branding, and the group of manual servers.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QUrl>
#include <QVariantList>

#include <chrono>

#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/widgets/subscription_chrome.h"
#include "tests/rig/screen_rig.h"
#include "tests/support/loopback_http_server.h"

namespace orvane::test {

// A file of the test tree, found through a directory fixed at build time.
inline const QUrl kChromeGallery =
    QUrl::fromLocalFile(QStringLiteral(ORVANE_RIG_QML_DIR "/SubscriptionChromeGallery.qml"));

// A picture with a colour band on each half, so a screenshot shows how it was cut.
inline QByteArray chromePicture(QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(left);
    QPainter painter(&image);
    // The right band takes what the halving leaves over, so an odd width is covered too: 5 px
    // gives 2 on the left and 3 on the right.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                     right);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which holds the whole PNG once save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Serves /banner.png and /icon.png; anything else is missing.
inline void serveChromePictures(LoopbackHttpServer& server) {
    // The handler captures nothing, so it can outlive this call. Pictures are drawn anew for each
    // request.
    server.setHandler([](const RecordedRequest& request) {
        CannedResponse response;
        // The target is compared as a whole, so the compact subscription's "/icon-missing.png"
        // falls through to the 404 below.
        if (request.target == "/banner.png") {
            response.body =
                chromePicture(QSize(600, 200), QColor(0x3B, 0x82, 0xF6), QColor(0x8B, 0x5C, 0xF6));
        } else if (request.target == "/icon.png") {
            response.body =
                chromePicture(QSize(128, 128), QColor(0xF9, 0x73, 0x16), QColor(0xFA, 0xCC, 0x15));
        } else {
            response.status = 404;
            response.body = "missing";
        }
        return response;
    });
}

// The three members have the same type and are filled by position in chromeSubscriptions().
// Changing their order here without changing it there would still compile and would swap the
// samples.
struct ChromeSubscriptions {
    Subscription compact;
    Subscription full;
    Subscription managed;
};

// Pass the rig's clock time as `now`, since chromeHeaders() measures against that clock. With a
// `now` one day behind it, the compact subscription would have 11 days left instead of 12.
inline ChromeSubscriptions chromeSubscriptions(const LoopbackHttpServer& server, TimePoint now) {
    using namespace std::chrono_literals;
    // A 64-bit type is needed: 50 * kGiB is 53687091200, far beyond a 32-bit integer. The managed
    // sample's 700 * 1048576 is 734003200 and fits in an int.
    constexpr std::int64_t kGiB = 1073741824;
    // The samples differ in traffic and dates. The compact one has used 3 + 9 = 12 of 50 GiB, the
    // full one 43 + 43 = 86 of 100 GiB, and the managed one 700 MiB with no total set. The first
    // two expire in 12 and 45 days, while the managed one expired an hour ago and has no update
    // time. The compact one also brings markup in its announcement and links that are not https.
    return {
        Subscription(Subscription::Fields{
            .id = "compact",
            .name = "Northwind VPN",
            .lastUpdated = now - 5min,
            .expireAt = now + 24h * 12,
            .uploadBytes = 3 * kGiB,
            .downloadBytes = 9 * kGiB,
            .totalBytes = 50 * kGiB,
            .serverDescription = "Never shown in the compact form",
            .supportUrl = "file:///C:/Windows/System32/calc.exe",
            .websiteUrl = "https://northwind.example",
            .telegramUrl = "tg://resolve?domain=northwind",
            .announce = "<b>Maintenance</b> tonight from 02:00 to 03:00 UTC: servers in Frankfurt "
                        "restart one after another. Nothing to do on your side; the app switches "
                        "by itself. Thank you for staying with us through the busy season, and "
                        "see the status page for more.",
            .announceUrl = "https://status.northwind.example",
            .bannerImageUrl = server.url("/banner.png"),
            .iconImageUrl = server.url("/icon-missing.png")}),
        Subscription(Subscription::Fields{
            .id = "full",
            .name = "Contoso Secure Network with a very long name that does not fit",
            .lastUpdated = now - 26h,
            .expireAt = now + 24h * 45,
            .uploadBytes = 43 * kGiB,
            .downloadBytes = 43 * kGiB,
            .totalBytes = 100 * kGiB,
            .serverDescription = "Fast servers in 12 countries, streaming-friendly.",
            .supportUrl = "https://help.contoso.example",
            .websiteUrl = "https://contoso.example",
            .telegramUrl = "https://t.me/contoso",
            .announce = "New locations: Tokyo and Warsaw.",
            .bannerImageUrl = server.url("/banner.png"),
            .iconImageUrl = server.url("/icon.png")}),
        Subscription(Subscription::Fields{.id = "managed",
                                          .name = "Orvane Premium",
                                          .lastUpdated = std::nullopt,
                                          .expireAt = now - 1h,
                                          .downloadBytes = 700 * 1048576,
                                          .serverDescription = "Provider text",
                                          .supportUrl = "https://help.example",
                                          .websiteUrl = "https://site.example",
                                          .telegramUrl = "https://t.me/x",
                                          .announce = "Provider announcement",
                                          .announceUrl = "https://status.example",
                                          .bannerImageUrl = server.url("/banner.png"),
                                          .iconImageUrl = server.url("/icon.png"),
                                          .orvaneManaged = true}),
    };
}

// The four headers in the current language, as a view model would make them.
inline QVariantList chromeHeaders(ScreenRig& rig, const ChromeSubscriptions& subscriptions) {
    // The texts are made with the language of this moment, so after a change of look the list has
    // to be built again.
    const AppStrings strings = rig.container().get<LocaleNotifier>().strings();
    // Taken once, so all four headers are measured from the same instant of the fake clock,
    // whatever the real date is.
    const TimePoint now = rig.clock().now();
    return {
        subscriptionHeader(&subscriptions.compact, QString(), 8, now, strings).toVariant(),
        subscriptionHeader(&subscriptions.full, QString(), 24, now, strings).toVariant(),
        subscriptionHeader(&subscriptions.managed, QString(), 3, now, strings).toVariant(),
        subscriptionHeader(
            nullptr, strings.isRu() ? QStringLiteral("Мои серверы") : QStringLiteral("My servers"),
            2, now, strings)
            .toVariant(),
    };
}

}  // namespace orvane::test
