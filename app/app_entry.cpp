#include "app/app_entry.h"

#include <QEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <optional>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/services/app_version_service.h"
#include "app/core/services/crash_reporter.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_scroll_behavior.h"
#include "app/presentation/app/app_shell.h"
#include "app/presentation/app/desktop/qt_desktop_window.h"
#include "app/presentation/app/desktop/qt_tray_icon.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/state/qml_error_reporting.h"

namespace orvane {

namespace {

std::vector<std::string>& storedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// Before anything else, so that even a failing start leaves its record.
void installCrashHandlers(QQmlEngine& engine) {
    static QtScheduler clock;
    installCrashReporter(std::make_shared<CrashReporter>(clock, CrashReporter::defaultLogPath()));
    reportQmlErrors(engine);
}

// Nothing stands in front of the pages yet (no terms, no lock), so a link from outside opens at
// once and none is ever held.
ExternalLinkPolicy openLinksAtOnce() {
    return {[] { return true; }, [](const QString& /*link*/) {}};
}

// The first argument that is one of the program's links, as the command line gives it.
std::optional<QString> initialLink(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.starts_with("orvane://") || argument.starts_with("happ://routing/")) {
            return QString::fromStdString(argument);
        }
    }
    return std::nullopt;
}

QCoro::Task<> finishStart(AppShell* shell) {
    co_await AppVersionService::init();
    shell->setVersionLabel(AppVersionService::versionLabel());
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    return deliverReportingErrors(receiver, event,
                                  [&] { return QApplication::notify(receiver, event); });
}

QUrl rootViewUrl() {
    return QUrl(QStringLiteral("qrc:/Orvane/presentation/app/root_view.qml"));
}

const std::vector<std::string>& launchArguments() {
    return storedArguments();
}

bool loadRootView(QQuickView& view, const QUrl& source) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(source);
    if (view.status() != QQuickView::Ready || view.rootObject() == nullptr) {
        for (const auto& error : view.errors()) {
            appLog().e(QStringLiteral("Start"), error.toString());
        }
        return false;
    }
    return true;
}

bool runApp(const AppHost& host, const std::vector<std::string>& arguments) {
    if (host.view == nullptr) {
        return false;
    }
    storedArguments() = arguments;

    QQmlEngine* engine = host.view->engine();
    installCrashHandlers(*engine);
    engine->addImportPath(QStringLiteral("qrc:/"));

    // Window and tray come before everything that can fail, so the program can always be brought
    // back and quit.
    static QtScheduler clock;
    auto* tray = new QtTrayIcon(host.view);
    auto* window = new QtDesktopWindow(*host.view, host.view);
    auto* desktop = new WindowsDesktopIntegration(*tray, *window, host.channel, clock, host.view);
    WindowsDesktopIntegration::setInstance(desktop);
    desktop->ensureInitialized();

    auto* shell = new AppShell(host.appearance, host.view);
    setQmlAppShell(*engine, shell);
    auto* router = new AppRouter(appRouteTable(), openLinksAtOnce(), host.view);
    setQmlRouter(*engine, router);
    // A link that leads to no page is dropped: the program starts on its first tab.
    if (const std::optional<QString> link = initialLink(arguments)) {
        if (const std::optional<QString> path = deepLinkToAppPath(*link)) {
            router->go(*path);
        }
    }

    if (!loadRootView(*host.view, rootViewUrl())) {
        return false;
    }
    AppScrollBehavior::install(*host.view);
    spawn(finishStart(shell), "start-up");
    return true;
}

}  // namespace orvane
