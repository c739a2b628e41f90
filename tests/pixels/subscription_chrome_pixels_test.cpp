// The subscription group header on a real X server: its compact, full and product-managed forms
// in both themes and both languages, kept as screenshots with their item maps, with the pixels
// of the rounded banner, the icon's placeholder and a flag.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/network_image.h"
#include "tests/rig/pixel_checks.h"
#include "tests/rig/subscription_chrome_fixture.h"

namespace orvane::test {
namespace {

bool pictureReady(const ScreenRig& rig, const QString& box) {
    QQuickItem* item = rig.item(box);
    if (item == nullptr) {
        return false;
    }
    for (QQuickItem* child : item->childItems()) {
        if (auto* image = qobject_cast<NetworkImageItem*>(child)) {
            return image->status() == NetworkImageItem::Ready;
        }
    }
    return false;
}

TEST(SubscriptionChromePixelsTest, TheHeaderFormsInEveryLook) {
    LoopbackHttpServer server;
    serveChromePictures(server);
    ScreenRig rig;
    const ChromeSubscriptions subscriptions = chromeSubscriptions(server, rig.clock().now());
    QQuickItem* gallery =
        rig.load(kChromeGallery,
                 {{QStringLiteral("flagNames"),
                   QStringList{QStringLiteral("🇩🇪 Frankfurt"), QStringLiteral("Netherlands 2"),
                               QStringLiteral("Япония"), QStringLiteral("Server 1")}}});
    ASSERT_NE(gallery, nullptr);
    const Theme& theme = rig.container().get<Theme>();

    struct State {
        const char* name;
        QList<int> headers;  // indexes into chromeHeaders()
        QVariantList compact;
        QVariantList expanded;
    };
    const State states[] = {
        {"compact", {0, 3}, {true, true}, {true, false}},
        {"full", {1}, {false}, {false}},
        {"managed", {2}, {false}, {true}},
    };

    rig.forEachLook([&](Look) {
        const QVariantList all = chromeHeaders(rig, subscriptions);
        for (const State& state : states) {
            SCOPED_TRACE(state.name);
            QVariantList headers;
            for (int index : state.headers) {
                headers.append(all.at(index));
            }
            gallery->setProperty("compactForms", state.compact);
            gallery->setProperty("expandedForms", state.expanded);
            gallery->setProperty("headers", headers);
            if (QString::fromLatin1(state.name) != u"managed") {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return pictureReady(rig, QStringLiteral("chrome0.banner")); }, 5000));
            }
            ScreenRig::settle(150);
            const QImage shot =
                rig.shoot(QStringLiteral("subscription-chrome"), QString::fromLatin1(state.name));
            const QColor page = theme.pageBackground();

            if (QString::fromLatin1(state.name) == u"compact") {
                // The banner's upper corners are rounded (radius 16): the very corner is the page,
                // a little further in it is the banner's left band.
                const QRect banner = rectOf(rig, QStringLiteral("chrome0.banner"));
                ASSERT_TRUE(banner.isValid());
                EXPECT_TRUE(near(shot.pixelColor(banner.topLeft()), page))
                    << qPrintable(shot.pixelColor(banner.topLeft()).name());
                EXPECT_TRUE(near(shot.pixelColor(banner.left() + 20, banner.center().y()),
                                 QColor(0x3B, 0x82, 0xF6)));
                // Its lower edge is straight: the header goes on below it.
                EXPECT_TRUE(near(shot.pixelColor(banner.left() + 1, banner.bottom()),
                                 QColor(0x3B, 0x82, 0xF6)));
                // The missing icon: the primary colour at 14 % over the card.
                const QRect icon = rectOf(rig, QStringLiteral("chrome0.icon"));
                EXPECT_TRUE(
                    near(shot.pixelColor(icon.left() + 4, icon.center().y()),
                         over(Theme::withOpacity(theme.primary(), 0.14), theme.cardColor())))
                    << qPrintable(shot.pixelColor(icon.left() + 4, icon.center().y()).name());
                // A flag: black, red and gold bands, cut from the square flag, not squeezed.
                const QRect flag = rectOf(rig, QStringLiteral("flag0"));
                ASSERT_EQ(flag.size(), QSize(28, 20));
                EXPECT_TRUE(
                    near(shot.pixelColor(flag.center().x(), flag.top() + 3), Qt::black, 40));
                EXPECT_TRUE(near(shot.pixelColor(flag.center().x(), flag.bottom() - 3),
                                 QColor(0xFF, 0xCE, 0x00), 40));
            }
            if (QString::fromLatin1(state.name) == u"full") {
                const QRect icon = rectOf(rig, QStringLiteral("chrome0.icon"));
                ASSERT_EQ(icon.size(), QSize(64, 64));
                // The icon's picture, its corners rounded (radius 12).
                EXPECT_TRUE(near(shot.pixelColor(icon.left() + 16, icon.center().y()),
                                 QColor(0xF9, 0x73, 0x16)));
                EXPECT_FALSE(near(shot.pixelColor(icon.topLeft()), QColor(0xF9, 0x73, 0x16)));
                EXPECT_EQ(rectOf(rig, QStringLiteral("chrome0.banner")).height(), 96);
            }
        }
    });
}

}  // namespace
}  // namespace orvane::test
