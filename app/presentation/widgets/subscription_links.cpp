/*
 * Opens links and mail addresses through the platform's launcher and handles the cases where that
 * does not work. A subscription link passes openableSubscriptionLink(), which parses it and checks
 * its scheme, before launchSubscriptionLink() hands it on. SubscriptionLinks wraps this for QML
 * and logs whatever is thrown. Mail takes its own path, which falls back to the clipboard and a
 * snack bar.
 */
#include "app/presentation/widgets/subscription_links.h"

#include <exception>

#include "app/core/log/log_service.h"
#include "app/core/utils/text.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/app/desktop/desktop_services.h"
#include "app/presentation/state/qml_singletons.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "app/presentation/widgets/subscription_chrome.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Links");

// An exact, lower-case comparison; it relies on the scheme coming from a parsed QUrl. A scheme not
// listed here is refused.
bool allowedScheme(const QString& scheme) {
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tg";
}

}  // namespace

std::optional<QUrl> openableSubscriptionLink(const QString& text) {
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Strict parsing refuses a malformed text instead of repairing it. A text without a scheme,
    // such as "example.com/help", is refused below too, not completed to https.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    // QUrl keeps schemes in lower case, so "HTTPS:" passes and "File:" does not.
    if (!allowedScheme(url.scheme())) {
        // The scheme alone: the rest of a provider's link may carry a token.
        appLog().w(
            kLogTag,
            QStringLiteral("A link with the scheme \"%1\" was not opened").arg(url.scheme()));
        return std::nullopt;
    }
    return url;
}

bool launchSubscriptionLink(UrlLauncher* launcher, const std::optional<QString>& url) {
    if (!url) {
        return false;
    }
    const std::optional<QUrl> link = openableSubscriptionLink(*url);
    if (!link) {
        return false;
    }
    // Checked after the link, so the warning is logged only for a link that could have been
    // opened.
    if (launcher == nullptr) {
        appLog().w(kLogTag, QStringLiteral("No link opener: a link was not opened"));
        return false;
    }
    return launcher->open(*link);
}

QUrl mailtoUrl(const QString& address, const QString& subject) {
    // Encoding keeps the subject in one piece: "A & B" becomes "A%20%26%20B", where a bare "&"
    // would start another mail field. The "@" of the address stays readable.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@") +
                               "?subject=" + QUrl::toPercentEncoding(subject);
    // The bytes are encoded already; fromEncoded() takes them as such.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void launchEmailOrCopy(UrlLauncher* launcher, Clipboard* clipboard, SnackBarHost& snackBars,
                       const QPointer<QObject>& page, const QString& address,
                       const AppStrings& strings, const QString& subject) {
    // Stays false when there is no launcher, when it reports failure and when it throws a
    // std::exception; all three lead to the fallback.
    bool opened = false;
    if (launcher != nullptr) {
        try {
            opened = launcher->open(mailtoUrl(address, subject));
        } catch (const std::exception& error) {
            appLog().w(kLogTag, QStringLiteral("The mail program did not open: %1")
                                    .arg(QString::fromStdString(error.what())));
        }
    }
    if (opened) {
        return;
    }
    if (clipboard != nullptr) {
        clipboard->setText(address);
    }
    // The pointer reads null once the page is destroyed. The copy comes before this check, so it
    // does not depend on the page, but the snack bar does.
    if (page.isNull()) {
        return;
    }
    snackBars.showApp(QStringLiteral("mail"), strings.emailAppNotFoundTitle(),
                      strings.emailCopiedSubtitle(address));
}

// Null is accepted: launchSubscriptionLink() then logs and returns false.
SubscriptionLinks::SubscriptionLinks(UrlLauncher* launcher) : launcher_(launcher) {}

void SubscriptionLinks::open(const QString& url) {
    try {
        launchSubscriptionLink(launcher_, url);
    } catch (const std::exception& error) {
        appLog().w(
            kLogTag,
            QStringLiteral("A link did not open: %1").arg(QString::fromStdString(error.what())));
    } catch (...) {
        // Catches what is not a std::exception and has no text to log, since Qt does not support
        // exceptions passing through its own calls.
        appLog().w(kLogTag, QStringLiteral("A link did not open"));
    }
}

QVariantList SubscriptionLinks::chips(const QString& websiteUrl, const QString& supportUrl,
                                      const QString& telegramUrl) const {
    // These arguments are always present as optionals, so an absent link arrives as empty text and
    // is dropped by the blank test.
    return chipsToVariant(subscriptionLinkChips(websiteUrl, supportUrl, telegramUrl));
}

SubscriptionLinks* SubscriptionLinksSingleton::create(QQmlEngine* engine, QJSEngine* jsEngine) {
    return containerSingleton<SubscriptionLinks>(engine, jsEngine);
}

}  // namespace orvane
