#pragma once

// The page that imports a subscription from the product's own subscription code: the code is
// turned into its URL, the URL fetched as the managed subscription "orvane", and the page plays
// the import flash before it moves on to the profiles. Every failure reads "Invalid code" and
// keeps the code in the field.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/presentation/app/route_table.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

class AllServersProvider;
class Clipboard;
class LocaleNotifier;
class SnackBarHost;
class SubscriptionListProvider;
class SubscriptionRepositoryProvider;

struct AddOrvaneSubscriptionParts {
    SubscriptionRepositoryProvider& repository;
    SubscriptionListProvider& subscriptions;
    AllServersProvider& servers;
    SnackBarHost& snackBars;
    LocaleNotifier& locale;
    // None where nothing can paste.
    Clipboard* clipboard = nullptr;
};

class AddOrvaneSubscriptionViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString codeLabel READ codeLabel NOTIFY textsChanged)
    Q_PROPERTY(QString pasteLabel READ pasteLabel NOTIFY textsChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY textsChanged)
    Q_PROPERTY(QString flashTitle READ flashTitle NOTIFY textsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool flashShown READ flashShown NOTIFY stateChanged)
    Q_PROPERTY(int importedCount READ importedCount NOTIFY stateChanged)
  public:
    explicit AddOrvaneSubscriptionViewModel(AddOrvaneSubscriptionParts parts,
                                            QObject* parent = nullptr);

    static AddOrvaneSubscriptionViewModel* create(AppContainer& container,
                                                  const RouteParameters& parameters,
                                                  QObject* owner);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString backTooltip() const;
    [[nodiscard]] QString codeLabel() const;
    [[nodiscard]] QString pasteLabel() const;
    [[nodiscard]] QString submitLabel() const;
    [[nodiscard]] QString flashTitle() const;

    [[nodiscard]] QString code() const { return code_; }
    void setCode(const QString& code);
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool flashShown() const { return flashShown_; }
    [[nodiscard]] int importedCount() const { return importedCount_; }

    // The paste button: the trimmed clipboard text replaces the code; an empty clipboard
    // changes nothing. It does not submit.
    Q_INVOKABLE void paste();
    // The submit button and the field's submit key.
    Q_INVOKABLE void submit();
    // The back button: back when there is a page behind, else home. Ignored while busy.
    Q_INVOKABLE void back();
    // The flash has played to its end.
    Q_INVOKABLE void flashFinished();

    // The import itself, for callers that wait for it; submit() starts it.
    QCoro::Task<void> submitCode();

  signals:
    void textsChanged();
    void codeChanged();
    void stateChanged();
    // Replace the current location with this one.
    void goRequested(const QString& location);
    // Go back, or to `fallback` when there is nothing to go back to.
    void backRequested(const QString& fallback);

  private:
    void setBusy(bool busy);

    AddOrvaneSubscriptionParts parts_;
    QString code_;
    bool busy_ = false;
    bool flashShown_ = false;
    int importedCount_ = 0;
};

}  // namespace orvane
