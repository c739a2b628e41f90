/*
 * Loads one subscription with its linked preset into a form and writes the edited form back. The
 * constructor starts load(), which fills the form, then makes the editor and ends the loading
 * state. saveNow() has storePreset() write the preset first and then saves the subscription with
 * the id it returned. Both load() and saveNow() can outlive the page, so they check a guarded
 * pointer after waiting before they use members. Leaving needs a router, which may arrive later
 * than the wish to leave.
 */
#include "app/presentation/screens/subscription_settings/subscription_settings_view_model.h"

#include <QDateTime>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <exception>
#include <utility>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/utils/uuid.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/subscriptions/device_params_preset_list_provider.h"
#include "app/presentation/providers/subscriptions/subscription_datasource_providers.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

namespace {

// "<name> (<day>.<month>)" in local time, without leading zeros.
QString datedPresetName(const QString& subscriptionName, TimePoint now) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QDate today = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().date();
    // A subscription named Home on 5 March gives "Home (5.3)".
    return QStringLiteral("%1 (%2.%3)").arg(subscriptionName).arg(today.day()).arg(today.month());
}

}  // namespace

SubscriptionSettingsViewModel::SubscriptionSettingsViewModel(QString subscriptionId,
                                                             Sources sources, QObject* parent)
    : QObject(parent), subscriptionId_(std::move(subscriptionId)), sources_(std::move(sources)) {
    connect(&sources_.locale, &HolderBase::changed, this, &SubscriptionSettingsViewModel::changed);
    // A QCoro task runs at once up to its first suspension, so part of load() runs inside this
    // constructor, before anyone can connect to the signals or set a router.
    spawn(load(), "load subscription settings");
}

SubscriptionSettingsViewModel::~SubscriptionSettingsViewModel() = default;

SubscriptionSettingsViewModel* SubscriptionSettingsViewModel::create(
    AppContainer& container, const RouteParameters& parameters, QObject* owner) {
    QString id;
    // The last "id" wins. Without one the id stays empty, and load() handles an id that matches no
    // subscription by leaving the page.
    for (const auto& [name, value] : parameters) {
        if (name == QLatin1String("id")) {
            id = value.value_or(QString());
        }
    }
    return new SubscriptionSettingsViewModel(
        std::move(id),
        Sources{container.get<SubscriptionLocalDataSource>(),
                container.get<SubscriptionListProvider>(),
                container.get<DeviceParamsPresetLocalDataSource>(),
                container.get<DeviceParamsPresetListProvider>(), container.get<SnackBarHost>(),
                container.get<LocaleNotifier>(), container.platform().scheduler,
                container.get<DeviceInfoHolder>().service->fetchDefaults()},
        owner);
}

QString SubscriptionSettingsViewModel::title() const {
    return sources_.locale.strings().subscriptionSettingsTitle(subscription_ ? subscription_->name()
                                                                             : QString());
}

QString SubscriptionSettingsViewModel::saveText() const {
    return sources_.locale.strings().save();
}

QString SubscriptionSettingsViewModel::backText() const {
    return sources_.locale.strings().back();
}

QObject* SubscriptionSettingsViewModel::router() const {
    return router_.data();
}

void SubscriptionSettingsViewModel::setRouter(QObject* router) {
    // The cast gives null for a null pointer and for an object of another type, so either one
    // clears the router.
    auto* given = qobject_cast<AppRouter*>(router);
    if (given == router_) {
        return;
    }
    router_ = given;
    emit routerChanged();
    // The flag is cleared before leaving, so a postponed leave is carried out once. While the
    // router is null the exchange is not reached and the request stays pending.
    if (router_ && std::exchange(leavePending_, false)) {
        leave();
    }
}

void SubscriptionSettingsViewModel::leave() {
    // load() can get here before the page has set its router, when the subscription is missing.
    // The request is remembered and setRouter() carries it out.
    if (!router_) {
        leavePending_ = true;
        return;
    }
    if (!router_->back()) {
        router_->go(QStringLiteral("/profiles"));
    }
}

QCoro::Task<void> SubscriptionSettingsViewModel::loaded() {
    // The signal may have fired already, even during construction; waiting for it then would never
    // end.
    if (!loadDone_) {
        co_await qCoro(this, &SubscriptionSettingsViewModel::loadFinished);
    }
}

QCoro::Task<void> SubscriptionSettingsViewModel::load() {
    const QPointer<SubscriptionSettingsViewModel> self(this);
    // The data sources belong to the container and outlive the page.
    DeviceParamsPresetLocalDataSource& presets = sources_.presets;
    const std::vector<Subscription> all = co_await sources_.subscriptions.getAll();
    if (!self) {
        co_return;
    }
    std::optional<Subscription> found;
    for (const Subscription& subscription : all) {
        if (subscription.id() == subscriptionId_) {
            found = subscription;
            break;
        }
    }
    if (!found) {
        // Set before the signal, so that a later loaded() returns at once.
        loadDone_ = true;
        emit loadFinished();
        leave();
        co_return;
    }
    // These values stand if the linked preset can't be found: the form keeps the old id with the
    // subscription's own mode, and storePreset() deals with the missing preset on saving.
    form_.setMode(found->hwidPrivacyMode());
    form_.setPresetId(found->deviceParamsPresetId());
    if (const auto& presetId = found->deviceParamsPresetId()) {
        const std::optional<DeviceParamsPreset> preset = co_await presets.findById(*presetId);
        if (!self) {
            co_return;
        }
        if (preset) {
            form_.setTextsFrom(*preset);
            // The preset's mode is what a fetch uses, so it wins over the subscription's own.
            form_.setMode(preset->hwidMode());
        }
    }
    // The members change together after the last wait, so a single changed() shows the title, the
    // editor and the end of loading at once.
    subscription_ = std::move(found);
    editor_ = new SubscriptionDeviceParamsEditor(
        form_,
        SubscriptionDeviceParamsEditor::Sources{sources_.presetList, sources_.presets,
                                                sources_.snackBars, sources_.locale,
                                                sources_.defaults},
        /*compact=*/false, this);
    loading_ = false;
    loadDone_ = true;
    emit changed();
    emit loadFinished();
}

void SubscriptionSettingsViewModel::save() {
    if (!subscription_ || saving_) {
        return;
    }
    spawn(saveNow(), "save subscription settings");
}

// Writes the form to the linked preset, or to a new one, and returns the id to link; an empty
// result means that there is nothing to link.
QCoro::Task<std::optional<QString>> SubscriptionSettingsViewModel::storePreset(
    Subscription subscription) {
    const std::optional<QString> presetId = form_.presetId();
    // Blank fields skip the store only when no preset is linked. With a linked one the work goes
    // on, as the mode may have changed.
    if (!presetId && !form_.anyFilled()) {
        co_return std::nullopt;
    }
    // All that is needed from the page is taken before the first wait below, because the page may
    // be gone after it.
    const DeviceParamsPreset::HeaderChanges values = form_.trimmed();
    const HwidPrivacyMode mode = form_.mode();
    const TimePoint now = sources_.clock.now();
    DeviceParamsPresetLocalDataSource& store = sources_.presets;
    DeviceParamsPresetListProvider& list = sources_.presetList;

    std::optional<DeviceParamsPreset> preset;
    if (!presetId) {
        preset = DeviceParamsPreset({.id = newUuidV4(),
                                     .name = datedPresetName(subscription.name(), now),
                                     .userAgent = values.userAgent,
                                     .hwid = values.hwid,
                                     .deviceOs = values.deviceOs,
                                     .osVersion = values.osVersion,
                                     .deviceModel = values.deviceModel,
                                     .hwidMode = mode});
    } else {
        std::optional<DeviceParamsPreset> stored = co_await store.findById(*presetId);
        if (!stored) {
            // The linked preset is gone: a new one takes its place, named like the subscription.
            stored = DeviceParamsPreset::create(subscription.name());
        }
        // An empty field keeps what the preset holds.
        preset = stored->copyWith(values, mode);
    }
    // Copied out first, since the next line moves the preset away.
    const QString id = preset->id();
    co_await store.save(std::move(*preset));
    list.invalidate();
    co_return id;
}

QCoro::Task<void> SubscriptionSettingsViewModel::saveNow() {
    // Repeats the check in save(), because this task can also be awaited directly.
    if (!subscription_ || saving_) {
        co_return;
    }
    const QPointer<SubscriptionSettingsViewModel> self(this);
    // Set before the first wait, so a second save during this one returns at the check above.
    saving_ = true;
    emit changed();

    // The copy and the references below keep the save independent of the page, so it runs to its
    // end even if the user leaves.
    const Subscription subscription = *subscription_;
    const HwidPrivacyMode mode = form_.mode();
    SubscriptionLocalDataSource& subscriptions = sources_.subscriptions;
    SubscriptionListProvider& subscriptionList = sources_.subscriptionList;
    SnackBarHost& snackBars = sources_.snackBars;
    std::exception_ptr failure;
    try {
        // The preset goes first, so the subscription is never saved with the id of a preset that
        // failed to store; if this throws, the subscription is left untouched.
        const std::optional<QString> linked = co_await storePreset(subscription);
        Subscription::Changes changes{.hwidPrivacyMode = mode};
        if (linked) {
            changes.deviceParamsPresetId = *linked;
        } else {
            changes.clearDeviceParamsPresetId = true;
        }
        Subscription updated = subscription.copyWith(changes);
        co_await subscriptions.save(updated);
        // Done whether or not the page still exists, because the stored data has changed either
        // way.
        subscriptionList.invalidate();
        if (self) {
            subscription_ = std::move(updated);
            snackBars.showText(sources_.locale.strings().subscriptionSettingsSaved());
            leave();
        }
    } catch (...) {
        // Held back until the saving state has ended, then thrown on to whoever runs the task.
        failure = std::current_exception();
    }
    // Checked again, as leaving may have destroyed the page.
    if (self) {
        saving_ = false;
        emit changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace orvane
