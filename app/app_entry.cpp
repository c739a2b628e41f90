/*
 * Brings the application up inside a view that the host has already created. Overrides and launch
 * arguments sit in function-local statics, so overrides take effect only if they are stored before
 * the start reads them. The start wires error reporting into the QML engine first, then hands
 * control to AppStart, whose result becomes its own.
 */
#include "app/app_entry.h"

#include <QEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "app/core/async/scheduler.h"
#include "app/core/log/log_service.h"
#include "app/core/services/crash_reporter.h"
#include "app/presentation/app/app_start.h"
#include "app/presentation/state/qml_error_reporting.h"

namespace orvane {

namespace {

std::vector<std::string>& storedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

AppPlatformOverrides& storedOverrides() {
    static AppPlatformOverrides overrides;
    return overrides;
}

// Before anything else, so that even a failing start leaves its record.
void installCrashHandlers(QQmlEngine& engine) {
    // Static, so the clock handed to the shared reporter stays valid after this function returns.
    static QtScheduler clock;
    installCrashReporter(std::make_shared<CrashReporter>(clock, CrashReporter::defaultLogPath()));
    reportQmlErrors(engine);
}

}  // namespace

void setAppPlatformOverrides(AppPlatformOverrides overrides) {
    storedOverrides() = std::move(overrides);
}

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
    // Only Ready passes, so a source that is still loading counts as a failure too.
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
    // Stored before begin(), so launchArguments() already answers during the start; a null view
    // returns earlier and leaves the old value.
    storedArguments() = arguments;

    QQmlEngine* engine = host.view->engine();
    installCrashHandlers(*engine);
    engine->addImportPath(QStringLiteral("qrc:/"));

    auto* start = new AppStart(host, storedOverrides(), host.view);
    return start->begin(arguments);
}

}  // namespace orvane
