/*
 * Feeds the tab shell's view and carries out what the user does there. The getters work out texts
 * and badges from the holders at each call, so the change signals only tell the view to read
 * again. The constructor follows the router, the language, the statistics and the unread count;
 * following the news waits for the first shown(), which sets the baseline before it starts to
 * listen for unread notices. Back requests go through the router first and reach the two-press
 * exit only when the shell itself is on top. The state kept here is small: the time of the last
 * back press, whether shown() has run, and the listener handles.
 */
#include "app/presentation/screens/main_shell/main_shell_view_model.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include "app/core/utils/percent_encoding.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/connection/vpn_stats_provider.h"
#include "app/presentation/providers/news/news_polling_provider.h"
#include "app/presentation/providers/news/project_news_provider.h"
#include "app/presentation/providers/news/project_news_result_provider.h"
#include "app/presentation/providers/news/seen_notices_notifier.h"
#include "app/presentation/providers/news/unread_notice_count_provider.h"
#include "app/presentation/providers/news/unread_notices_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/widgets/snack_bar_host.h"

namespace orvane {

namespace {

constexpr std::int64_t kKilo = 1024;
// 1,048,576: the steps between units are binary, though the labels read KB and MB.
constexpr std::int64_t kMega = kKilo * kKilo;

// `rate` / `unit` in tenths, a tie rounded up; no product can overflow.
std::int64_t tenths(std::int64_t rate, std::int64_t unit) {
    // Whole units and the remainder are scaled apart, so only a remainder smaller than `unit` is
    // multiplied before the division. 1280 over 1024 gives 1 * 10 + (2560 + 512) / 1024 = 13
    // tenths.
    return rate / unit * 10 + ((rate % unit) * 10 + unit / 2) / unit;
}

// Expects a value of 0 or more: the remainder of a negative one would bring a second minus sign
// into the text. 13 becomes "1.3" before the unit, which carries its own leading space.
QString withOneDecimal(std::int64_t tenthsValue, const char* unit) {
    return QStringLiteral("%1.%2%3")
        .arg(tenthsValue / 10)
        .arg(tenthsValue % 10)
        .arg(QLatin1String(unit));
}

}  // namespace

QString formatRate(std::int64_t bytesPerSecond) {
    if (bytesPerSecond < kKilo) {
        return QString::number(bytesPerSecond) + QStringLiteral(" B/s");
    }
    // The unit is picked from the unrounded rate, so 1,048,575 B/s is still shown in KB/s and
    // rounds up to "1024.0 KB/s"; one byte more gives "1.0 MB/s".
    if (bytesPerSecond >= kMega) {
        return withOneDecimal(tenths(bytesPerSecond, kMega), " MB/s");
    }
    return withOneDecimal(tenths(bytesPerSecond, kKilo), " KB/s");
}

QString noticeBadgeText(int count) {
    if (count <= 0) {
        return {};
    }
    // 99 is still written out; 100 is the first count that is shortened.
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// Notices are compared by id alone, so a changed title announces nothing. With ids 1 and 2 before
// and 4, 3, 2 now, notice 4 is announced and 3 is passed over.
std::optional<NoticeAnnouncement> announcementFor(const QList<ProjectNotice>& previous,
                                                  const QList<ProjectNotice>& next, bool russian) {
    QSet<std::int64_t> known;
    for (const ProjectNotice& notice : previous) {
        known.insert(notice.id());
    }
    for (const ProjectNotice& notice : next) {
        if (known.contains(notice.id())) {
            continue;
        }
        NoticeAnnouncement announcement;
        announcement.projectName =
            !notice.projectName().isEmpty()
                ? notice.projectName()
                : (russian ? QStringLiteral("VPN-сервис") : QStringLiteral("VPN service"));
        // The body stands in for a missing title, so the detail line is empty only when both are.
        announcement.text = !notice.title().isEmpty() ? notice.title() : notice.body();
        // Encoded whole: a "/" or "?" in an id from the news service must not lead elsewhere.
        announcement.location =
            QStringLiteral("/more/project/") + percentEncodeComponent(notice.projectId());
        return announcement;
    }
    return std::nullopt;
}

MainShellViewModel::MainShellViewModel(MainShellDependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    connect(&deps_.router, &AppRouter::currentTabChanged, this,
            &MainShellViewModel::currentTabChanged);
    connect(&deps_.router, &AppRouter::backRequested, this, &MainShellViewModel::backRequested);
    // The upload and download labels are notified through tabsChanged() as well, so a new language
    // reaches them together with the tab names.
    connect(&deps_.locale, &HolderBase::changed, this, &MainShellViewModel::tabsChanged);
    connect(&deps_.locale, &HolderBase::changed, this, &MainShellViewModel::statsChanged);
    // The listeners ignore the values handed to them; the getters read the holder again.
    followingStats_ = deps_.stats.listen([this](const auto*, const auto&) { emit statsChanged(); });
    followingCount_ =
        deps_.unreadCount.listen([this](const auto*, const auto&) { emit tabsChanged(); });
    // The cast gives null when no GUI application object exists, and the foreground is then not
    // followed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &MainShellViewModel::applicationStateChanged);
    }
}

// The dependencies are filled in by position, so this list must keep the order of the struct's
// fields. The references and captured pointers lead into the container's objects, which must
// outlive the view model.
MainShellViewModel* MainShellViewModel::create(AppContainer& container, const ShellContext& context,
                                               QObject* owner) {
    SeenNoticesNotifier* seen = &container.get<SeenNoticesNotifier>();
    ProjectNewsResultProvider* result = &container.get<ProjectNewsResultProvider>();
    // Captured so that the polling provider is looked up only when startNewsPolling runs; the
    // lookup itself is the start, and its result is not used.
    AppContainer* holders = &container;
    return new MainShellViewModel(
        MainShellDependencies{
            context.router,
            context.closeWindow,
            container.platform().scheduler,
            container.get<LocaleNotifier>(),
            container.get<SnackBarHost>(),
            container.get<VpnStatsProvider>(),
            container.get<UnreadNoticeCountProvider>(),
            container.get<UnreadNoticesProvider>(),
            container.get<ProjectNewsProvider>(),
            [seen](const QList<std::int64_t>& ids) { seen->ensureBaseline(ids); },
            [result] { result->invalidate(); },
            [holders] { holders->get<NewsPollingProvider>(); },
        },
        owner);
}

int MainShellViewModel::currentTab() const {
    return deps_.router.currentTab();
}

QVariantList MainShellViewModel::tabs() const {
    const AppStrings strings = deps_.locale.strings();
    const auto tab = [](const QString& label, const char* icon, const QString& badge) {
        // The symbol face has no outline forms: both states use the one symbol, told apart by
        // colour and the pill behind the active one.
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QLatin1String(icon)},
                           {QStringLiteral("activeIcon"), QLatin1String(icon)},
                           {QStringLiteral("badge"), badge}};
    };
    // The position in this list is the branch index tapTab() hands to the router, and
    // handlePopAttempt() takes index 0 for Home. Reordering the tabs means changing those too.
    return {tab(strings.navHome(), "home", {}), tab(strings.navProfiles(), "layers", {}),
            tab(strings.navSettings(), "settings", {}),
            tab(strings.navMore(), "dashboard", noticeBadgeText(deps_.unreadCount.value()))};
}

// Null as long as the holder has no statistics; the getters then report no connection and a rate
// of 0.
const VpnStats* MainShellViewModel::latestStats() const {
    return deps_.stats.value().data();
}

bool MainShellViewModel::connected() const {
    const VpnStats* stats = latestStats();
    return stats != nullptr && stats->connected();
}

QString MainShellViewModel::uploadText() const {
    const VpnStats* stats = latestStats();
    return formatRate(stats != nullptr ? stats->uploadRate() : 0);
}

QString MainShellViewModel::downloadText() const {
    const VpnStats* stats = latestStats();
    return formatRate(stats != nullptr ? stats->downloadRate() : 0);
}

QString MainShellViewModel::uploadLabel() const {
    return deps_.locale.strings().upload();
}

QString MainShellViewModel::downloadLabel() const {
    return deps_.locale.strings().download();
}

void MainShellViewModel::shown() {
    // A second run would start the unread listener afresh, so later calls leave everything as it
    // is.
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    deps_.startNewsPolling();
    // A list already there when the shell first shows is a news list like any other.
    followingNews_ = deps_.news.listen(
        [this](const auto*, const AsyncState<QList<ProjectNotice>>& next) {
            // States that are loading or failed are skipped even if they still carry an older
            // list.
            if (next.status() != AsyncStatus::data || next.data() == nullptr) {
                return;
            }
            QList<std::int64_t> ids;
            ids.reserve(next.data()->size());
            for (const ProjectNotice& notice : *next.data()) {
                ids.append(notice.id());
            }
            deps_.ensureBaseline(ids);
        },
        ListenMode::fireImmediately);
    // Registered after the news listener's immediate run, so an unread change made during that run
    // is not announced.
    followingUnread_ = deps_.unread.listen(
        [this](const QList<ProjectNotice>* previous, const QList<ProjectNotice>& next) {
            if (previous != nullptr) {
                onNewNotices(*previous, next);
            }
        });
}

void MainShellViewModel::tapTab(int index) {
    deps_.router.goBranch(index, index == deps_.router.currentTab());
}

void MainShellViewModel::backRequested() {
    AppRouter& router = deps_.router;
    if (router.canGoBack()) {
        router.back();
        return;
    }
    // A page shown alone in place of the shell has nowhere to go back to.
    if (router.rootStack().empty() || !router.rootStack().back().isShell()) {
        return;
    }
    handlePopAttempt();
}

void MainShellViewModel::handlePopAttempt() {
    if (deps_.router.currentTab() != 0) {
        // Forgets an earlier press on Home: after a detour through another tab, the next press on
        // Home shows the hint again, even within the exit window.
        lastBackPress_.reset();
        deps_.router.goBranch(0, false);
        return;
    }
    const TimePoint now = deps_.scheduler.now();
    // A press exactly two seconds after the last still closes. A later one opens a new window:
    // presses at 0, 3 and 4 seconds give hint, hint, close.
    if (!lastBackPress_ || now - *lastBackPress_ > kExitWindow) {
        lastBackPress_ = now;
        deps_.snackBars.clearAll();
        SnackBarHost::Message hint;
        hint.text = deps_.locale.strings().pressBackAgainToExit();
        hint.floating = true;
        hint.duration = kExitHintDuration;
        deps_.snackBars.show(std::move(hint));
        return;
    }
    // An empty std::function throws when called, so a shell without a close action just stays
    // open.
    if (deps_.closeWindow) {
        deps_.closeWindow();
    }
}

void MainShellViewModel::onNewNotices(const QList<ProjectNotice>& previous,
                                      const QList<ProjectNotice>& next) {
    if (next.isEmpty()) {
        return;
    }
    const std::optional<NoticeAnnouncement> announcement =
        announcementFor(previous, next, deps_.locale.strings().isRu());
    // Nothing is new when the unread list only shrank, for example.
    if (!announcement) {
        return;
    }
    deps_.snackBars.clearAll();
    SnackBarHost::Message message;
    message.text = announcement->projectName;
    message.detail = announcement->text;
    message.actionLabel = deps_.locale.strings().open();
    AppRouter* router = &deps_.router;
    const QPointer<QObject> alive(this);
    // The snack bar may outlast this view model. The raw router pointer is used only while the
    // view model lives, and the location is a copy because `announcement` ends with this call.
    message.action = [alive, router, location = announcement->location] {
        if (alive) {
            router->push(location);
        }
    };
    message.floating = true;
    message.persistent = true;
    message.duration = kAnnouncementDuration;
    deps_.snackBars.show(std::move(message));
}

void MainShellViewModel::applicationStateChanged(Qt::ApplicationState state) {
    // Before the first shown() a return to the foreground asks for no news.
    if (state == Qt::ApplicationActive && shownOnce_) {
        deps_.refreshNews();
    }
}

}  // namespace orvane
