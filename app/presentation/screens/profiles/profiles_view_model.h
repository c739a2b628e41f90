#pragma once

// The Profiles tab: one card per stored subscription with its header and servers, one card for
// the servers added by hand, and what their buttons do — refresh, rename and the three deletes.
// The page keeps no data of its own: it reads the shared lists, changes the stores and
// invalidates the lists it made stale. Everything shown is worked out here; the QML lays it out.
//
// Cards are keyed by subscription id, so a card's open and refreshing flags follow its
// subscription when the list is reordered or another subscription comes or goes.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/async/scheduler.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/entities/subscription.h"
#include "app/domain/repositories/server_repository.h"
#include "app/domain/repositories/subscription_repository.h"
#include "app/presentation/app/route_table.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/dialog_request.h"

namespace orvane {

class AppContainer;
class LocaleNotifier;
class SubscriptionLocalDataSource;

// Up to this many servers a card builds all its rows at once; above it they go into a bounded
// list of their own that builds rows as they scroll into view.
inline constexpr std::size_t kProfilesDirectRowLimit = 96;

// Servers of a subscription: those whose subscribeUrl equals its URL exactly, in list order.
std::vector<std::size_t> serversOfSubscription(const std::vector<ServerProfile>& servers,
                                               const QString& url);
// The servers added by hand (isManualServer), in list order.
std::vector<std::size_t> manualServers(const std::vector<ServerProfile>& servers);
// The height of the bounded list of a long card: half the window, within 220..560.
double profilesOverflowBoxHeight(double windowHeight);
// The ids of `servers` once each, in first-seen order.
QStringList distinctServerIds(const std::vector<ServerProfile>& servers);

// The rows of one card. Names and subtitles are worked out when a row is first shown, so a card
// of many servers costs little until it is scrolled.
class ProfilesServerRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
  public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        // The full name, for the flag.
        FlagNameRole,
        NameRole,
        SubtitleRole,
        ProtocolRole,
        LastRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(servers_.size()); }
    [[nodiscard]] const std::vector<ServerProfile>& servers() const { return servers_; }

    // Takes the new rows; the same servers again change nothing, so shown rows stay.
    void setServers(std::vector<ServerProfile> servers);

  signals:
    void countChanged();

  private:
    struct Shown {
        QString name;
        QString subtitle;
        QString protocol;
    };
    const Shown& shown(std::size_t row) const;

    std::vector<ServerProfile> servers_;
    mutable std::vector<std::optional<Shown>> shown_;
};

// One card: a subscription's, or the manual one (no subscription id).
class ProfilesCard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString cardId READ cardId CONSTANT)
    Q_PROPERTY(bool manual READ manual CONSTANT)
    // SubscriptionHeader::toVariant(); empty for the manual card.
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    // The manual card's title and count line.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // The entries of the actions menu in order: {action, label, icon, danger}.
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString expandTooltip READ expandTooltip NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The line of an open card without servers; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // More servers than are built at once: a hint and a bounded list.
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY changed)
    Q_PROPERTY(QString scrollHint READ scrollHint NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
  public:
    struct State {
        QVariantMap header;
        QString title;
        QString countText;
        QVariantList menuEntries;
        bool expanded = true;
        QString expandTooltip;
        bool refreshing = false;
        QString emptyText;
        bool overLimit = false;
        QString scrollHint;
        friend bool operator==(const State&, const State&) = default;
    };

    ProfilesCard(QString id, bool manual, QObject* parent);

    [[nodiscard]] QString cardId() const { return id_; }
    [[nodiscard]] bool manual() const { return manual_; }
    [[nodiscard]] QVariantMap header() const { return state_.header; }
    [[nodiscard]] QString title() const { return state_.title; }
    [[nodiscard]] QString countText() const { return state_.countText; }
    [[nodiscard]] QVariantList menuEntries() const { return state_.menuEntries; }
    [[nodiscard]] bool expanded() const { return state_.expanded; }
    [[nodiscard]] QString expandTooltip() const { return state_.expandTooltip; }
    [[nodiscard]] bool refreshing() const { return state_.refreshing; }
    [[nodiscard]] QString emptyText() const { return state_.emptyText; }
    [[nodiscard]] bool overLimit() const { return state_.overLimit; }
    [[nodiscard]] QString scrollHint() const { return state_.scrollHint; }
    [[nodiscard]] QObject* rows() { return &rows_; }
    [[nodiscard]] ProfilesServerRows& rowsModel() { return rows_; }

    void setState(State state);

  signals:
    void changed();

  private:
    QString id_;
    bool manual_;
    State state_;
    ProfilesServerRows rows_;
};

// The rename question: a text field that starts with the current name. Saving answers the
// field's text trimmed; cancelling or closing the dialog otherwise answers nothing.
class RenameDialogRequest final : public DialogRequest {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
  public:
    struct Content {
        QString title;
        QString label;
        QString initialText;
        QString saveLabel;
        QString cancelLabel;
    };

    explicit RenameDialogRequest(Content content, QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString label() const { return content_.label; }
    [[nodiscard]] QString initialText() const { return content_.initialText; }
    [[nodiscard]] QString saveLabel() const { return content_.saveLabel; }
    [[nodiscard]] QString cancelLabel() const { return content_.cancelLabel; }
    [[nodiscard]] const std::optional<QString>& result() const { return result_; }

    Q_INVOKABLE void save(const QString& text);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismiss() { cancel(); }

  private:
    Content content_;
    std::optional<QString> result_;
};

// What the page reads and calls. Holders and stores are the application's; the dialogs, the
// snack bar and the navigation are outside actions a test can stand in for.
struct ProfilesDependencies {
    AsyncValue<SubscriptionList>& subscriptions;
    AllServersProvider& servers;
    SelectedServerController& selection;
    ServerRepository& serverRepository;
    SubscriptionLocalDataSource& subscriptionStore;
    std::function<std::shared_ptr<SubscriptionRepository>()> subscriptionRepository;
    Scheduler& clock;
    // The texts follow its language.
    LocaleNotifier& locale;
    std::function<QCoro::Task<std::optional<bool>>(ConfirmDialogContent)> confirm;
    std::function<QCoro::Task<std::optional<QString>>(RenameDialogRequest::Content)> askName;
    std::function<void(const QString&)> showSnackBar;
};

// The delete questions of the page, over the window of `view`: the shared two-button layout with
// the confirm button in the error colours. Closed any other way it answers no.
QCoro::Task<std::optional<bool>> confirmProfilesDeletion(QQuickItem* view,
                                                         ConfirmDialogContent content);
QCoro::Task<std::optional<QString>> askSubscriptionName(QQuickItem* view,
                                                        RenameDialogRequest::Content content);

class ProfilesViewModel final : public QObject {
    Q_OBJECT
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString state READ state NOTIFY layoutChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY layoutChanged)
    // The floating add button: once the subscription list has a value.
    Q_PROPERTY(bool showAddButton READ showAddButton NOTIFY layoutChanged)
    Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY layoutChanged)
    // Null without manual servers.
    Q_PROPERTY(QObject* manualCard READ manualCard NOTIFY layoutChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString addText READ addText NOTIFY textsChanged)
    // The add menu's first entry.
    Q_PROPERTY(QString addServerLabel READ addServerLabel NOTIFY textsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY textsChanged)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY textsChanged)
    Q_PROPERTY(QString refreshTooltip READ refreshTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString actionsTooltip READ actionsTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString deleteAllTooltip READ deleteAllTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString deleteServerTooltip READ deleteServerTooltip NOTIFY textsChanged)
  public:
    static constexpr std::chrono::milliseconds kRefreshSpinner{2000};
    static inline const QString kAddLocation = QStringLiteral("/add");
    static inline const QString kAddOrvaneLocation = QStringLiteral("/add-orvane");

    explicit ProfilesViewModel(ProfilesDependencies dependencies, QObject* parent = nullptr);
    ~ProfilesViewModel() override;

    static ProfilesViewModel* create(AppContainer& container, const RouteParameters& parameters,
                                     QObject* owner);

    [[nodiscard]] QString state() const { return state_; }
    [[nodiscard]] QString errorText() const { return errorText_; }
    [[nodiscard]] bool showAddButton() const { return state_ != u"loading" && state_ != u"error"; }
    [[nodiscard]] QList<QObject*> cards() const;
    [[nodiscard]] QObject* manualCard() const { return manual_.get(); }
    [[nodiscard]] ProfilesCard* card(const QString& subscriptionId) const;
    [[nodiscard]] ProfilesCard* manual() const { return manual_.get(); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString addText() const;
    [[nodiscard]] QString addServerLabel() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyHint() const;
    [[nodiscard]] QString refreshTooltip() const;
    [[nodiscard]] QString actionsTooltip() const;
    [[nodiscard]] QString deleteAllTooltip() const;
    [[nodiscard]] QString deleteServerTooltip() const;

    Q_INVOKABLE static double overflowBoxHeight(double windowHeight) {
        return profilesOverflowBoxHeight(windowHeight);
    }

    // A card's id as QML passes it: "" is the manual card.
    Q_INVOKABLE void toggle(const QString& cardId);
    Q_INVOKABLE void refresh(const QString& subscriptionId);
    // A menu entry of a subscription card: "settings", "rename" or "delete".
    Q_INVOKABLE void choose(const QString& subscriptionId, const QString& action);
    Q_INVOKABLE void deleteManualServer(const QString& serverId);
    Q_INVOKABLE void deleteAllManualServers();
    // The add menu's entries, after the sheet closed.
    Q_INVOKABLE void addServer() { emit navigateRequested(kAddLocation); }
    Q_INVOKABLE void addOrvaneSubscription() { emit navigateRequested(kAddOrvaneLocation); }

    // The actions as tasks, for tests that wait for their end; the invokables spawn them.
    QCoro::Task<void> refreshNow(const QString& subscriptionId);
    QCoro::Task<void> renameNow(const QString& subscriptionId);
    QCoro::Task<void> deleteSubscriptionNow(const QString& subscriptionId);
    QCoro::Task<void> deleteManualServerNow(const QString& serverId);
    QCoro::Task<void> deleteAllManualServersNow();

  signals:
    void layoutChanged();
    void textsChanged();
    // The page goes to `location` (replacing the current one).
    void navigateRequested(const QString& location);

  private:
    using Self = QPointer<ProfilesViewModel>;

    static QCoro::Task<void> runRefresh(Self self, ProfilesDependencies deps,
                                        Subscription subscription);
    static QCoro::Task<void> runRename(Self self, ProfilesDependencies deps,
                                       Subscription subscription);
    static QCoro::Task<void> runDeleteSubscription(Self self, ProfilesDependencies deps,
                                                   Subscription subscription);
    static QCoro::Task<void> runDeleteManual(Self self, ProfilesDependencies deps,
                                             ServerProfile server);
    static QCoro::Task<void> runDeleteAll(Self self, ProfilesDependencies deps,
                                          std::vector<ServerProfile> servers);

    void rebuild();
    [[nodiscard]] std::optional<Subscription> findSubscription(const QString& id) const;
    [[nodiscard]] std::optional<ServerProfile> findServer(const QString& id) const;
    [[nodiscard]] std::vector<ServerProfile> currentManualServers() const;
    void startSpinner(const QString& subscriptionId);

    ProfilesDependencies deps_;
    QSet<QString> collapsed_;
    bool manualCollapsed_ = false;
    // Cards whose refresh button shows the spinner, with the timer that ends it.
    QHash<QString, std::shared_ptr<TimerHandle>> spinners_;
    std::vector<std::unique_ptr<ProfilesCard>> cards_;
    std::unique_ptr<ProfilesCard> manual_;
    QString state_ = QStringLiteral("loading");
    QString errorText_;
};

}  // namespace orvane
