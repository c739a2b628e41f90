#include "app/presentation/widgets/subscription_privacy_dialog.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <utility>

#include "app/l10n/entity_strings.h"

namespace orvane {

SubscriptionPrivacyRequest::SubscriptionPrivacyRequest(AppStrings strings, QObject* parent)
    : QObject(parent), strings_(std::move(strings)) {}

QVariantList SubscriptionPrivacyRequest::choices() const {
    QVariantList list;
    for (const HwidPrivacyMode mode : kHwidPrivacyModes) {
        const QString name = hwidPrivacyModeName(mode);
        list.append(QVariantMap{
            {QStringLiteral("mode"), name},
            {QStringLiteral("label"), HwidPrivacyModeStrings::localizedLabel(name, strings_)},
            {QStringLiteral("description"),
             HwidPrivacyModeStrings::localizedDescription(name, strings_)}});
    }
    return list;
}

QString SubscriptionPrivacyRequest::initialMode() const {
    return hwidPrivacyModeName(HwidPrivacyMode::real);
}

void SubscriptionPrivacyRequest::allow(const QString& mode) {
    if (answered_) {
        return;
    }
    answered_ = true;
    answer_ = hwidPrivacyModeFromName(mode);
    emit answered();
}

void SubscriptionPrivacyRequest::cancel() {
    if (answered_) {
        return;
    }
    answered_ = true;
    answer_.reset();
    emit answered();
}

QCoro::Task<std::optional<HwidPrivacyMode>> requestSubscriptionImportConsent(QQuickItem* view) {
    QQuickWindow* window = view != nullptr ? view->window() : nullptr;
    QQmlEngine* engine = view != nullptr ? qmlEngine(view) : nullptr;
    if (window == nullptr || engine == nullptr) {
        co_return std::nullopt;
    }
    QQmlComponent component(
        engine,
        QUrl(QStringLiteral("qrc:/Orvane/presentation/widgets/SubscriptionPrivacyDialog.qml")));
    const auto request = std::make_unique<SubscriptionPrivacyRequest>(l10nOf());
    const QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("request"), QVariant::fromValue(static_cast<QObject*>(request.get()))},
         {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    if (dialog.isNull()) {
        qWarning("The subscription privacy dialog could not be made: %s",
                 qPrintable(component.errorString()));
        co_return std::nullopt;
    }
    QQmlEngine::setObjectOwnership(dialog.data(), QQmlEngine::CppOwnership);
    // The window owns the dialog: closing the window while the dialog is open answers nothing.
    dialog->setParent(window);
    QObject::connect(dialog.data(), &QObject::destroyed, request.get(),
                     &SubscriptionPrivacyRequest::cancel);

    QMetaObject::invokeMethod(dialog.data(), "open");
    if (!request->isAnswered()) {
        auto answered = qCoro(request.get(), &SubscriptionPrivacyRequest::answered);
        co_await answered;
    }
    if (dialog) {
        QObject::disconnect(dialog.data(), nullptr, request.get(), nullptr);
        QMetaObject::invokeMethod(dialog.data(), "close");
        dialog->deleteLater();
    }
    co_return request->answer();
}

}  // namespace orvane
