#pragma once

// Opening the links that come with a subscription (and the product's own links), and a new mail
// that falls back to the clipboard.
//
// Link texts come from subscription providers, so only the schemes a user means to follow leave
// the program: http, https, mailto and tg. A provider's file: URL, a UNC path or a custom
// protocol handler can start programs on Windows; those are refused and logged.

#include <QtQml/qqml.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

#include "app/presentation/state/app_container.h"

class QJSEngine;
class QQmlEngine;

namespace orvane {

class AppStrings;
class Clipboard;
class SnackBarHost;
class UrlLauncher;

// The URL that a link's text stands for, when it may be opened: trimmed, parsed strictly, with
// one of the allowed schemes. None for an empty, unparsable, scheme-less or refused text.
std::optional<QUrl> openableSubscriptionLink(const QString& text);

// Hands the link to the desktop when openableSubscriptionLink allows it. True when the launcher
// took it; false when there was nothing to open, it was refused or no launcher is there.
bool launchSubscriptionLink(UrlLauncher* launcher, const std::optional<QString>& url);

// "mailto:<address>?subject=<subject>", each part percent-encoded, so an address can add no
// header of its own.
QUrl mailtoUrl(const QString& address, const QString& subject);

// Opens a new mail to `address`; when no mail program takes it, copies the address and, while
// `page` is still shown, shows the app snack bar "Email app not found" / "Copied: <address>".
void launchEmailOrCopy(UrlLauncher* launcher, Clipboard* clipboard, SnackBarHost& snackBars,
                       const QPointer<QObject>& page, const QString& address,
                       const AppStrings& strings, const QString& subject);

// What QML reaches of the above: the link chips' taps and the chips of three URLs.
class SubscriptionLinks final : public QObject {
    Q_OBJECT
  public:
    explicit SubscriptionLinks(UrlLauncher* launcher);

    // launchSubscriptionLink; never throws.
    Q_INVOKABLE void open(const QString& url);
    // The chips of subscriptionLinkChips, each {kind, label, icon, url}.
    Q_INVOKABLE QVariantList chips(const QString& websiteUrl, const QString& supportUrl,
                                   const QString& telegramUrl) const;

  private:
    UrlLauncher* launcher_;
};

template <>
struct HolderFactory<SubscriptionLinks> {
    static std::unique_ptr<SubscriptionLinks> create(AppContainer& container) {
        return std::make_unique<SubscriptionLinks>(container.platform().urlLauncher);
    }
};

// `SubscriptionLinks` in QML.
struct SubscriptionLinksSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::SubscriptionLinks)
    QML_NAMED_ELEMENT(SubscriptionLinks)
    QML_SINGLETON
  public:
    static SubscriptionLinks* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

}  // namespace orvane
