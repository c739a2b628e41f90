#pragma once

// The settings of one subscription: how it presents the device to its provider. The page loads
// the subscription and its linked preset into the form, lets the editor change them, and on
// "Save" stores the preset and then the subscription. Nothing is fetched: the values take effect
// at the subscription's next refresh.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "app/domain/entities/subscription.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/widgets/device_params_editor.h"

namespace orvane {

class AppContainer;
class AppRouter;
class DeviceParamsPresetListProvider;
class DeviceParamsPresetLocalDataSource;
class LocaleNotifier;
class Scheduler;
class SnackBarHost;
class SubscriptionListProvider;
class SubscriptionLocalDataSource;

class SubscriptionSettingsViewModel final : public QObject {
    Q_OBJECT
    // Until the subscription is found; a page whose subscription is missing leaves in this state.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    // The back arrow's tooltip.
    Q_PROPERTY(QString backText READ backText NOTIFY changed)
    // Made once the subscription is loaded, so it opens with the loaded preset.
    Q_PROPERTY(QObject* editor READ editor NOTIFY changed)
    // The router the page leaves through; set by the page once it is shown.
    Q_PROPERTY(QObject* router READ router WRITE setRouter NOTIFY routerChanged)
  public:
    struct Sources {
        SubscriptionLocalDataSource& subscriptions;
        SubscriptionListProvider& subscriptionList;
        DeviceParamsPresetLocalDataSource& presets;
        DeviceParamsPresetListProvider& presetList;
        SnackBarHost& snackBars;
        LocaleNotifier& locale;
        Scheduler& clock;
        DeviceInfoService::FetchDefaults defaults;
    };

    // Starts loading at once.
    SubscriptionSettingsViewModel(QString subscriptionId, Sources sources,
                                  QObject* parent = nullptr);
    ~SubscriptionSettingsViewModel() override;

    static SubscriptionSettingsViewModel* create(AppContainer& container,
                                                 const RouteParameters& parameters, QObject* owner);

    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool saving() const { return saving_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString saveText() const;
    [[nodiscard]] QString backText() const;
    [[nodiscard]] QObject* editor() const { return editor_; }
    [[nodiscard]] QObject* router() const;
    void setRouter(QObject* router);

    [[nodiscard]] DeviceParamsForm& form() { return form_; }
    [[nodiscard]] SubscriptionDeviceParamsEditor* deviceEditor() { return editor_; }
    [[nodiscard]] const std::optional<Subscription>& subscription() const { return subscription_; }

    // The "Save" button; does nothing before the subscription is loaded. A store failure ends
    // the saving state and passes on to the report of unhandled errors.
    Q_INVOKABLE void save();
    // The back arrow: back when there is a page to go back to, else the profiles tab.
    Q_INVOKABLE void leave();

    // The work of save() for a test to await; rethrows a store failure.
    QCoro::Task<void> saveNow();
    // The load the constructor starts, for a test to await.
    [[nodiscard]] QCoro::Task<void> loaded();

  signals:
    void changed();
    void routerChanged();
    void loadFinished();

  private:
    QCoro::Task<void> load();
    QCoro::Task<std::optional<QString>> storePreset(Subscription subscription);

    QString subscriptionId_;
    Sources sources_;
    DeviceParamsForm form_;
    SubscriptionDeviceParamsEditor* editor_ = nullptr;
    std::optional<Subscription> subscription_;
    bool loading_ = true;
    bool saving_ = false;
    bool loadDone_ = false;
    // A leave asked for before the page gave its router.
    bool leavePending_ = false;
    QPointer<AppRouter> router_;
};

}  // namespace orvane
