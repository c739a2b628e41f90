/*
 * Works out whether the desktop is dark and follows later changes. The constructor asks the
 * desktop portal once over the session bus, subscribes to its change signal and then computes the
 * first value. Each matching signal replaces the stored portal answer and runs the same
 * computation, so start-up and later changes follow one order of fallbacks. Without a session bus
 * the value is computed once and stays.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include "runner/platform/system_theme.h"

namespace orvane::runner {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 has no preference.
std::optional<uint> unwrapScheme(QVariant value) {
    // Read() wraps the value in one more variant than the signal does.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A value that is no number counts as no answer, so compute() falls back as if the portal were
    // absent.
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// Desktop-portal colour scheme when a portal answers, else the GTK theme variable, else the
// lightness of the toolkit's window colour.
class LinuxSystemAppearance final : public SystemAppearance {
    Q_OBJECT
  public:
    LinuxSystemAppearance() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                               kSettingsInterface, "Read");
            call << kAppearance << kColorScheme;
            // Blocks for at most 500 ms, so a portal that hangs cannot hold up construction for
            // longer. An error or timeout leaves portalScheme_ empty.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                portalScheme_ = unwrapScheme(reply.arguments().constFirst());
            }
            // Subscribed even when the read failed, so a later signal can still supply the scheme.
            // The SLOT text is matched at run time, so it must change together with the slot's
            // parameters.
            bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        }
        dark_ = compute();
    }

    bool dark() const override { return dark_; }

  private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group != kAppearance || key != kColorScheme) {
            return;
        }
        portalScheme_ = unwrapScheme(value.variant());
        const bool next = compute();
        // The signal goes out only on a real flip: going from 2 to 0 under a light palette stays
        // silent.
        if (next != dark_) {
            dark_ = next;
            emit darkChanged();
        }
    }

  private:
    bool compute() const {
        // 1 gives dark and any other non-zero value light; 0 falls through to the theme variable.
        if (portalScheme_ && *portalScheme_ != 0) {
            return *portalScheme_ == 1;
        }
        const QByteArray gtkTheme = qgetenv("GTK_THEME");
        if (!gtkTheme.isEmpty()) {
            // A set variable settles it, so a name matching neither form means light without
            // asking the palette. "Adwaita:dark" matches the first test, "Yaru-Dark" the second,
            // which ignores case.
            return gtkTheme.endsWith(":dark") || gtkTheme.toLower().contains("-dark");
        }
        // Lightness runs from 0 to 255, so 128 is the middle: a window colour of #202020 has 32
        // and counts as dark.
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }

    std::optional<uint> portalScheme_;
    bool dark_ = false;
};

}  // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() {
    return std::make_unique<LinuxSystemAppearance>();
}

void applyTitleBarTheme(QWindow&, bool) {}

}  // namespace orvane::runner

#include "system_theme_linux.moc"
