#pragma once

// The server groups below the Home tab's power section: one group per subscription plus one for
// the servers added by hand, each with its header state, its latency line and, while expanded,
// its rows. Everything the rows show is worked out here; the QML only lays it out.
//
// Group objects live as long as their key does, so an expanded group keeps its delegates (and
// its list's scroll position) while selection, results or names change underneath.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/tunnel/group_latency_probes.h"
#include "app/core/utils/time_point.h"
#include "app/domain/entities/app_settings.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/repositories/server_repository.h"
#include "app/domain/repositories/subscription_repository.h"
#include "app/presentation/providers/connection/all_servers_provider.h"
#include "app/presentation/providers/connection/ping_results_provider.h"
#include "app/presentation/providers/connection/selected_server_controller.h"
#include "app/presentation/providers/subscriptions/subscription_list_provider.h"
#include "app/presentation/screens/home/home_server_groups_model.h"
#include "app/presentation/widgets/confirm_dialog.h"

namespace orvane {

class AppContainer;

// The rows of one expanded group (all but its fastest server), in display order. Names, flags
// and subtitles are worked out when a row is first shown, so a group of many thousands of
// servers costs little until it is scrolled.
class HomeServerRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
  public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        NameRole,
        SubtitleRole,
        CountryRole,
        LatencyTextRole,
        // LatencyTone as its number: 0 muted, 1 good, 2 warning, 3 bad.
        LatencyToneRole,
        SelectedRole,
        DeletableRole,
    };

    struct Row {
        ServerProfile server;
        std::optional<qint64> latency;
        bool selected = false;
        bool deletable = false;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }

    // Takes the new rows; when they are the same servers in the same order only the rows whose
    // state changed are announced, so shown delegates stay and animate.
    void setRows(std::vector<Row> rows);

  signals:
    void countChanged();

  private:
    struct Shown {
        QString name;
        QString subtitle;
        QString country;
    };
    const Shown& shown(std::size_t row) const;

    std::vector<Row> rows_;
    mutable std::vector<std::optional<Shown>> shown_;
};

// One group as its section shows it.
class HomeServerGroupItem : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The subscription URL; empty for the manual group.
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(bool manual READ manual CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // The shared group header's map (SubscriptionHeader).
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString expandTooltip READ expandTooltip NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // A latency test of the group runs (the header offers stop instead of test).
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool statusVisible READ statusVisible NOTIFY changed)
    Q_PROPERTY(bool statusRunning READ statusRunning NOTIFY changed)
    Q_PROPERTY(bool statusGood READ statusGood NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY changed)
    Q_PROPERTY(bool hasFastest READ hasFastest NOTIFY changed)
    Q_PROPERTY(QString fastestId READ fastestId NOTIFY changed)
    Q_PROPERTY(QString fastestName READ fastestName NOTIFY changed)
    Q_PROPERTY(QString fastestCountry READ fastestCountry NOTIFY changed)
    Q_PROPERTY(QString fastestLatencyText READ fastestLatencyText NOTIFY changed)
    Q_PROPERTY(bool fastestSelected READ fastestSelected NOTIFY changed)
    // More servers than the page shows directly: the others go into a list of their own.
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY changed)
    Q_PROPERTY(QString scrollHint READ scrollHint NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
  public:
    struct State {
        QString name;
        QVariantMap header;
        int serverCount = 0;
        bool expanded = false;
        QString expandTooltip;
        bool refreshing = false;
        bool testing = false;
        GroupPingStatus status;
        bool hasFastest = false;
        QString fastestId;
        QString fastestName;
        QString fastestCountry;
        QString fastestLatencyText;
        bool fastestSelected = false;
        bool overLimit = false;
        QString scrollHint;
    };

    HomeServerGroupItem(std::optional<QString> key, QObject* parent);

    [[nodiscard]] const std::optional<QString>& groupKey() const { return key_; }
    [[nodiscard]] QString key() const { return key_.value_or(QString()); }
    [[nodiscard]] bool manual() const { return !key_; }
    [[nodiscard]] QString name() const { return state_.name; }
    [[nodiscard]] QVariantMap header() const { return state_.header; }
    [[nodiscard]] int serverCount() const { return state_.serverCount; }
    [[nodiscard]] bool expanded() const { return state_.expanded; }
    [[nodiscard]] QString expandTooltip() const { return state_.expandTooltip; }
    [[nodiscard]] bool refreshing() const { return state_.refreshing; }
    [[nodiscard]] bool testing() const { return state_.testing; }
    [[nodiscard]] bool statusVisible() const { return state_.status.visible; }
    [[nodiscard]] bool statusRunning() const { return state_.status.running; }
    [[nodiscard]] bool statusGood() const { return state_.status.good; }
    [[nodiscard]] QString statusText() const { return state_.status.text; }
    [[nodiscard]] double statusProgress() const { return state_.status.progress; }
    [[nodiscard]] bool hasFastest() const { return state_.hasFastest; }
    [[nodiscard]] QString fastestId() const { return state_.fastestId; }
    [[nodiscard]] QString fastestName() const { return state_.fastestName; }
    [[nodiscard]] QString fastestCountry() const { return state_.fastestCountry; }
    [[nodiscard]] QString fastestLatencyText() const { return state_.fastestLatencyText; }
    [[nodiscard]] bool fastestSelected() const { return state_.fastestSelected; }
    [[nodiscard]] bool overLimit() const { return state_.overLimit; }
    [[nodiscard]] QString scrollHint() const { return state_.scrollHint; }
    [[nodiscard]] QObject* rows() { return &rows_; }
    [[nodiscard]] HomeServerRowsModel& rowsModel() { return rows_; }

    void setState(State state);

  signals:
    void changed();

  private:
    std::optional<QString> key_;
    State state_;
    HomeServerRowsModel rows_;
};

// What the groups read and call. Holders are the application's; the rest are the few outside
// actions, so a test can stand in for the window, the dialog and the connection.
struct HomeServerGroupsDependencies {
    AllServersProvider& servers;
    AsyncValue<SubscriptionList>& subscriptions;
    PingResultsProvider& pingResults;
    SelectedServerController& selection;
    StateHolder<AppSettings>& settings;
    ServerRepository& serverRepository;
    std::function<std::shared_ptr<SubscriptionRepository>()> subscriptionRepository;
    // Whether the tunnel is up now, and a switch of the running connection (not awaited).
    std::function<bool()> isConnected;
    std::function<void(const ServerProfile&)> switchConnection;
    std::function<QCoro::Task<std::optional<bool>>(ConfirmDialogContent)> confirmDelete;
    std::function<void(const QString&)> showSnackBar;
    // What a group latency test measures with.
    GroupLatencyProbes& latency;
    // The clock the header's "updated … ago" and expiry are worked out against.
    std::function<TimePoint()> now;
};

// The question before a manual server is deleted, over the window of `view`: the shared
// two-button dialog's layout with the confirm button in the error colours. A tap outside closes
// it without an answer; no window answers nothing.
QCoro::Task<std::optional<bool>> confirmServerDeletion(QQuickItem* view,
                                                       ConfirmDialogContent content);

class HomeServerGroupsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Home screen")
    // Nothing is shown while the list loads or when it failed.
    Q_PROPERTY(bool showEmptyHint READ showEmptyHint NOTIFY layoutChanged)
    Q_PROPERTY(QList<QObject*> groups READ groups NOTIFY layoutChanged)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip NOTIFY textsChanged)
    Q_PROPERTY(QString profilesLocation READ profilesLocation CONSTANT)
  public:
    explicit HomeServerGroupsViewModel(HomeServerGroupsDependencies dependencies,
                                       QObject* parent = nullptr);
    ~HomeServerGroupsViewModel() override;

    // The groups over the application's holders, its dialog host, snack bars and router.
    static HomeServerGroupsViewModel* create(AppContainer& container, QObject* owner);
    // What create() builds on, with the latency measurements given.
    static HomeServerGroupsDependencies dependencies(AppContainer& container,
                                                     GroupLatencyProbes& latency);

    [[nodiscard]] bool showEmptyHint() const { return showEmptyHint_; }
    [[nodiscard]] QList<QObject*> groups() const;
    [[nodiscard]] QString deleteTooltip() const;
    // Where the hint of an empty list leads.
    [[nodiscard]] static QString profilesLocation() { return QStringLiteral("/profiles"); }
    [[nodiscard]] HomeServerGroupItem* group(const std::optional<QString>& key) const;

    // Group keys as QML passes them: "" is the manual group.
    Q_INVOKABLE void toggle(const QString& key);
    Q_INVOKABLE void select(const QString& serverId);
    Q_INVOKABLE void refresh(const QString& key);
    Q_INVOKABLE void deleteServer(const QString& serverId);
    // The latency test of a group, and a stop that takes effect before its next batch.
    Q_INVOKABLE void pingGroup(const QString& key);
    Q_INVOKABLE void stopPingGroup(const QString& key);

    // Redraws now when latency results came since the last redraw. Results arriving one by one
    // are drawn once per frame, so a large group re-sorted in `ping` order keeps the window
    // responsive; this draws at once what is waiting.
    void redrawNow();
    [[nodiscard]] bool redrawPending() const { return redrawTimer_.isActive(); }

  signals:
    void layoutChanged();
    void textsChanged();

  private:
    using Self = QPointer<HomeServerGroupsViewModel>;

    static QCoro::Task<void> runRefresh(Self self, HomeServerGroupsDependencies deps, QString url);
    static QCoro::Task<void> runDelete(Self self, HomeServerGroupsDependencies deps,
                                       ServerProfile server);

    using GroupKey = std::optional<QString>;
    static QCoro::Task<void> runPing(Self self, HomeServerGroupsDependencies deps, GroupKey key,
                                     std::vector<ServerProfile> group);
    // The ways of measuring; each returns when it ended by itself, by a stop or because the
    // page is gone. LatencyTestVpnActiveException and other failures pass on.
    static QCoro::Task<void> runNative(Self self, HomeServerGroupsDependencies deps, GroupKey key,
                                       std::vector<ServerProfile> group, AppSettings settings);
    static QCoro::Task<void> runBatches(Self self, HomeServerGroupsDependencies deps, GroupKey key,
                                        std::vector<ServerProfile> group, AppSettings settings,
                                        ServerList all);
    [[nodiscard]] bool stopRequested(const GroupKey& key) const { return stopping_.contains(key); }

    void rebuild();
    void scheduleRedraw();
    [[nodiscard]] std::optional<ServerProfile> findServer(const QString& id) const;
    static std::optional<QString> keyOf(const QString& key);

    HomeServerGroupsDependencies deps_;
    QSet<QString> expanded_;
    bool manualExpanded_ = false;
    QSet<QString> refreshing_;
    std::set<GroupKey> testing_;
    std::set<GroupKey> stopping_;
    QTimer redrawTimer_;
    std::vector<std::unique_ptr<HomeServerGroupItem>> groups_;
    bool showEmptyHint_ = false;
};

}  // namespace orvane
