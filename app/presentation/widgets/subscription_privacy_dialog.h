#pragma once

// The consent asked before a subscription that arrived by an outside link is imported: the
// subscription's owner learns the device's data, so the user chooses how the device identifier
// is sent, or cancels. The question is put from C++ and answered by SubscriptionPrivacyDialog.qml.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "app/domain/entities/hwid_privacy_mode.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/widgets/dialog_request.h"

class QQuickItem;

namespace orvane {

// What the dialog shows, in the language of `strings`, and where it reports the answer. The
// dialog gets it as a plain object property, so the type needs no QML registration.
class SubscriptionPrivacyRequest : public DialogRequest {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(QString hwidTitle READ hwidTitle CONSTANT)
    Q_PROPERTY(QString allowText READ allowText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    // One map per mode, in the order real, random, none: {mode, label, description}.
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)
    // The mode of the selected row: real when the dialog opens.
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
  public:
    explicit SubscriptionPrivacyRequest(AppStrings strings, QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return strings_.addSubscriptionTitle(); }
    [[nodiscard]] QString body() const { return strings_.subscriptionPrivacyBody(); }
    [[nodiscard]] QString footer() const { return strings_.subscriptionPrivacyFooter(); }
    [[nodiscard]] QString hwidTitle() const { return strings_.hwidTransferTitle(); }
    [[nodiscard]] QString allowText() const { return strings_.allow(); }
    [[nodiscard]] QString cancelText() const { return strings_.cancel(); }
    [[nodiscard]] QVariantList choices() const;
    [[nodiscard]] QString mode() const;

    // A row was chosen; a name that is no mode changes nothing.
    Q_INVOKABLE void choose(const QString& mode);
    // Allow: answers with the selected mode.
    Q_INVOKABLE void confirm();
    // Cancel: answers nothing, whatever row was chosen.
    Q_INVOKABLE void cancel();

    [[nodiscard]] const std::optional<HwidPrivacyMode>& answer() const { return answer_; }

  signals:
    void modeChanged();

  private:
    AppStrings strings_;
    HwidPrivacyMode mode_ = HwidPrivacyMode::real;
    std::optional<HwidPrivacyMode> answer_;
};

// Shows the dialog modally over the window of `view` and gives the mode the user allowed, or
// nothing when they cancelled, or when there is no window to ask in. The dialog dims the window
// itself and only its two buttons close it. Changes nothing stored.
QCoro::Task<std::optional<HwidPrivacyMode>> requestSubscriptionImportConsent(QQuickItem* view);

}  // namespace orvane
