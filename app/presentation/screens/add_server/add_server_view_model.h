#pragma once

// The add page: the user pastes or types text and the page decides what it is — a routing link,
// a JSON document of servers, one subscription URL, or share links — imports it, reports the
// result and moves on to the profiles. Outside install links arrive here as "/add?url=…&mode=…"
// and import once the page is shown, after the user agreed.
//
// Nothing typed is lost: every failure leaves the text in the field.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include "app/core/services/device_info_service.h"
#include "app/domain/entities/hwid_privacy_mode.h"
#include "app/domain/entities/server_profile.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/device_params_editor.h"

namespace orvane {

class AllServersProvider;
class AppContainer;
class Clipboard;
class DeviceParamsPresetListProvider;
class DeviceParamsPresetLocalDataSource;
class LocaleNotifier;
class NetworkImageLoader;
class RoutingImporter;
class Scheduler;
class ServerRepository;
class SnackBarHost;
class SubscriptionListProvider;
class SubscriptionLocalDataSource;
class SubscriptionRepositoryProvider;

// What the text in the field is taken for, in the order the tests run.
enum class AddInputKind { empty, routingLink, json, subscriptionUrl, shareLinks };

// The classifier of the submit button. Two or more http(s) lines are share links (HTTP proxies),
// not subscriptions.
AddInputKind classifyAddInput(const QString& text);

// The trimmed, non-empty lines of a text.
QStringList addInputLines(const QString& text);

class AddServerViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString inputLabel READ inputLabel NOTIFY textsChanged)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY textsChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY textsChanged)
    Q_PROPERTY(QString pasteLabel READ pasteLabel NOTIFY textsChanged)
    // The submit button's label: "importing" while busy.
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY stateChanged)
    Q_PROPERTY(QString formatsNote READ formatsNote NOTIFY textsChanged)
    Q_PROPERTY(QString advancedLabel READ advancedLabel NOTIFY textsChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool advancedOpen READ advancedOpen NOTIFY stateChanged)
    Q_PROPERTY(bool flashShown READ flashShown NOTIFY stateChanged)
    Q_PROPERTY(int importedCount READ importedCount NOTIFY stateChanged)
    // The compact device-parameters editor of the advanced section.
    Q_PROPERTY(QObject* editor READ editor CONSTANT)
  public:
    using ConsentQuestion = std::function<QCoro::Task<std::optional<HwidPrivacyMode>>()>;
    using ConfirmQuestion = std::function<QCoro::Task<std::optional<bool>>(ConfirmDialogContent)>;

    struct Parts {
        ServerRepository& servers;
        SubscriptionRepositoryProvider& subscriptionRepository;
        SubscriptionLocalDataSource& subscriptionStore;
        RoutingImporter& routing;
        AllServersProvider& allServers;
        SubscriptionListProvider& subscriptionList;
        DeviceParamsPresetLocalDataSource& presetStore;
        DeviceParamsPresetListProvider& presetList;
        NetworkImageLoader& images;
        SnackBarHost& snackBars;
        LocaleNotifier& locale;
        Scheduler& clock;
        DeviceInfoService::FetchDefaults defaults;
        // The consent before an outside subscription link and the confirmation before an outside
        // config link; both answer nothing where there is no window.
        ConsentQuestion askConsent;
        ConfirmQuestion askConfirm;
        // None where nothing can paste.
        Clipboard* clipboard = nullptr;
    };

    // How long the subscription's banner and icon may take to reach the image cache before the
    // page moves on without them.
    static constexpr std::chrono::milliseconds kArtworkWait{10000};

    // `url` and `mode` are the page's query; a non-empty url fills the field.
    AddServerViewModel(Parts parts, std::optional<QString> url, std::optional<QString> mode,
                       QObject* parent = nullptr);
    ~AddServerViewModel() override;

    // The container's holders, with the questions put over the window's dialog host.
    static Parts partsFrom(AppContainer& container);
    static AddServerViewModel* create(AppContainer& container, const RouteParameters& parameters,
                                      QObject* owner);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString backTooltip() const;
    [[nodiscard]] QString inputLabel() const;
    [[nodiscard]] QString inputHint() const;
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] QString pasteLabel() const;
    [[nodiscard]] QString submitLabel() const;
    [[nodiscard]] QString formatsNote() const;
    [[nodiscard]] QString advancedLabel() const;

    [[nodiscard]] QString input() const { return input_; }
    void setInput(const QString& input);
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool advancedOpen() const { return advancedOpen_; }
    [[nodiscard]] bool flashShown() const { return flashShown_; }
    [[nodiscard]] int importedCount() const { return importedCount_; }
    [[nodiscard]] QObject* editor() const;
    [[nodiscard]] DeviceParamsForm& form() { return form_; }

    // The page's first frame is drawn: an outside link given as "url" imports now.
    Q_INVOKABLE void start();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void paste();
    // Back when there is a page behind, else home. Ignored while busy.
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleAdvanced();
    // The flash has played to its end.
    Q_INVOKABLE void flashFinished();

    // The work of the invokables for callers that wait for it.
    QCoro::Task<void> startNow();
    QCoro::Task<void> submitNow();
    QCoro::Task<void> pasteNow();

  signals:
    void textsChanged();
    void inputChanged();
    void stateChanged();
    // Replace the current location with this one.
    void goRequested(const QString& location);
    // Go back, or to `fallback` when there is nothing to go back to.
    void backRequested(const QString& fallback);

  private:
    QCoro::Task<void> importShareLinks(bool fromExternalLink);
    QCoro::Task<void> importSubscriptionUrl(bool requirePrivacyConsent);
    QCoro::Task<void> importJson(QString text);
    QCoro::Task<void> importRoutingLink(QString text);
    // Stores `servers` after everything stored before, in their order, with sort indexes from
    // the current time on.
    QCoro::Task<void> storeServers(QList<ServerProfile> servers);
    // Stores the servers, then says how many and goes to the profiles; a failed write ends the
    // busy state and passes on.
    QCoro::Task<void> storeAndFinish(QList<ServerProfile> servers);
    QCoro::Task<void> precacheArtwork(QString bannerUrl, QString iconUrl);

    void setBusy(bool busy);
    void showSnack(const QString& text);
    // The page was opened by an outside link and the user said no: leave for the profiles.
    void leaveDeclined();

    Parts parts_;
    std::optional<QString> url_;
    bool configMode_ = false;
    bool started_ = false;
    QString input_;
    bool busy_ = false;
    bool advancedOpen_ = false;
    bool flashShown_ = false;
    int importedCount_ = 0;
    DeviceParamsForm form_;
    SubscriptionDeviceParamsEditor* editor_ = nullptr;
};

}  // namespace orvane
