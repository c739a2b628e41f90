#pragma once

// The frame around the four tabs and its application-wide duties: the bottom navigation with the
// tunnel's rates and the unread-notice badge, the back request (Escape or the mouse's back button
// on the desktop), the project-news baseline, the snack bar that announces newly arrived notices,
// and the news refresh when the program comes back to the foreground.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/async/scheduler.h"
#include "app/domain/entities/project_notice.h"
#include "app/domain/entities/vpn_stats.h"
#include "app/presentation/state/async_value.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

class AppContainer;
class AppRouter;
class LocaleNotifier;
class SnackBarHost;

// "<rate> B/s" below 1024, else KB/s or MB/s with one decimal; a tie of the decimal rounds away
// from zero (1280 B/s is "1.3 KB/s").
QString formatRate(std::int64_t bytesPerSecond);
// The More tab's badge: empty for none (0 or less), "99+" from 100 on.
QString noticeBadgeText(int count);

// The snack bar for the first notice of `next` whose id is not in `previous`, if any.
struct NoticeAnnouncement {
    QString projectName;
    QString text;
    // The project page: "/more/project/<projectId>", the id one path segment.
    QString location;
};
std::optional<NoticeAnnouncement> announcementFor(const QList<ProjectNotice>& previous,
                                                  const QList<ProjectNotice>& next, bool russian);

// What the shell drives beside the holders: the router of the tab shell and the window.
struct ShellContext {
    AppRouter& router;
    // Closes the window as its close button does.
    std::function<void()> closeWindow;
};

struct MainShellDependencies {
    AppRouter& router;
    std::function<void()> closeWindow;
    Scheduler& scheduler;
    LocaleNotifier& locale;
    SnackBarHost& snackBars;
    StateHolder<AsyncState<VpnStats>>& stats;
    StateHolder<int>& unreadCount;
    StateHolder<QList<ProjectNotice>>& unread;
    StateHolder<AsyncState<QList<ProjectNotice>>>& news;
    // SeenNoticesNotifier::ensureBaseline.
    std::function<void(const QList<std::int64_t>&)> ensureBaseline;
    // Asks for the project news again at once.
    std::function<void()> refreshNews;
    // Starts the 45 s news poll (the first call; later ones do nothing).
    std::function<void()> startNewsPolling;
};

class MainShellViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    // Per tab, in index order: label, icon, activeIcon (symbol names), badge (empty for none).
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statsChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY statsChanged)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY statsChanged)
    Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY tabsChanged)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY tabsChanged)
  public:
    // A second back press on Home within this long closes the window.
    static constexpr std::chrono::microseconds kExitWindow{2'000'000};
    static constexpr std::chrono::milliseconds kExitHintDuration{2000};
    static constexpr std::chrono::milliseconds kAnnouncementDuration{5000};

    explicit MainShellViewModel(MainShellDependencies dependencies, QObject* parent = nullptr);
    static MainShellViewModel* create(AppContainer& container, const ShellContext& context,
                                      QObject* owner);

    [[nodiscard]] int currentTab() const;
    [[nodiscard]] QVariantList tabs() const;
    [[nodiscard]] bool connected() const;
    [[nodiscard]] QString uploadText() const;
    [[nodiscard]] QString downloadText() const;
    [[nodiscard]] QString uploadLabel() const;
    [[nodiscard]] QString downloadLabel() const;

    // The shell is on screen: the first time, the news poll starts and the unread notices as they
    // stand become the point from which new ones are announced.
    Q_INVOKABLE void shown();
    // A tap on a tab: shows it as it was; the current tab starts again from its root page.
    Q_INVOKABLE void tapTab(int index);
    // The back request, once open dialogs had their turn: a pushed page closes first; then the
    // shell's own rule.
    Q_INVOKABLE void backRequested();

  public slots:
    void applicationStateChanged(Qt::ApplicationState state);

  signals:
    void currentTabChanged();
    void tabsChanged();
    void statsChanged();

  private:
    void handlePopAttempt();
    void onNewNotices(const QList<ProjectNotice>& previous, const QList<ProjectNotice>& next);
    [[nodiscard]] const VpnStats* latestStats() const;

    MainShellDependencies deps_;
    std::optional<TimePoint> lastBackPress_;
    bool shownOnce_ = false;
    ListenerHandle followingNews_;
    ListenerHandle followingUnread_;
    ListenerHandle followingStats_;
    ListenerHandle followingCount_;
};

}  // namespace orvane
