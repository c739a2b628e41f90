/*
 * Holds the state of a consent question and awaits its answer in a coroutine. The dialog reads the
 * texts and choices, choose() moves the selection, and confirm() or cancel() sets the answer and
 * finishes the request. Only confirm() turns the selection into an answer, which the coroutine
 * then returns.
 */
#include "app/presentation/widgets/subscription_privacy_dialog.h"

#include <QVariantMap>

#include <memory>
#include <utility>

#include "app/l10n/entity_strings.h"

namespace orvane {

SubscriptionPrivacyRequest::SubscriptionPrivacyRequest(AppStrings strings, QObject* parent)
    : DialogRequest(parent), strings_(std::move(strings)) {}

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

QString SubscriptionPrivacyRequest::mode() const {
    return hwidPrivacyModeName(mode_);
}

void SubscriptionPrivacyRequest::choose(const QString& mode) {
    const std::optional<HwidPrivacyMode> chosen = hwidPrivacyModeFromName(mode);
    // A finished request, an unknown name or the mode already selected stops here, so modeChanged
    // is emitted only for a real change.
    if (isAnswered() || !chosen || *chosen == mode_) {
        return;
    }
    mode_ = *chosen;
    emit modeChanged();
}

void SubscriptionPrivacyRequest::confirm() {
    if (isAnswered()) {
        return;
    }
    // Set before finish(), so the answer is in place when the request ends.
    answer_ = mode_;
    finish();
}

void SubscriptionPrivacyRequest::cancel() {
    if (isAnswered()) {
        return;
    }
    answer_.reset();
    finish();
}

QCoro::Task<std::optional<HwidPrivacyMode>> requestSubscriptionImportConsent(QQuickItem* view) {
    // The coroutine frame owns the request, keeping it alive while runDialog works on the
    // reference.
    const auto request = std::make_unique<SubscriptionPrivacyRequest>(l10nOf());
    if (!co_await runDialog(
            view,
            QUrl(QStringLiteral("qrc:/Orvane/presentation/widgets/SubscriptionPrivacyDialog.qml")),
            *request)) {
        co_return std::nullopt;
    }
    co_return request->answer();
}

}  // namespace orvane
