#pragma once

// The one entry point of the application logic. The host program creates the window, its QML
// engine and the native channel, then hands them over together with its command-line arguments.

#include <QApplication>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QQuickView;

namespace orvane {

class LaunchRefresh;
class LocalAuth;
class MethodChannel;
class ProtectedStore;
class Scheduler;

// Whether the desktop asks for dark colours. The host program knows how its platform says so and
// hands an implementation to the application, which follows it while the theme mode is "system".
class SystemAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  public:
    using QObject::QObject;
    [[nodiscard]] virtual bool dark() const = 0;

  signals:
    void darkChanged();
};

struct AppHost {
    QQuickView* view = nullptr;
    MethodChannel* channel = nullptr;
    SystemAppearance* appearance = nullptr;
};

// What a test or a developer driver puts in place of the machine's own parts. Every member left
// empty is the real one.
struct AppPlatformOverrides {
    ProtectedStore* protectedStore = nullptr;
    LocalAuth* localAuth = nullptr;
    Scheduler* scheduler = nullptr;
    // Runs at launch in place of the subscription refresh.
    LaunchRefresh* launchRefresh = nullptr;
    // The folder of the plain stores and the one whose "Subs" holds the encrypted ones.
    QString storeHome;
    QString executableFolder;
    // The single-instance socket.
    QString instanceSocket;
    // Ends the process with the code; by default the event loop returns it.
    std::function<void(int exitCode)> exit;
};

// Used by every later runApp of the process.
void setAppPlatformOverrides(AppPlatformOverrides overrides);

// The program's application object. An exception that escapes a slot, a timer or an event
// handler is reported like every other unhandled error (logged, appended to crash.log) and the
// event loop goes on.
class Application final : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Starts the application inside the host's view: crash handlers, the single-instance socket, tray
// and window, then the stores and the root view on the event loop. A second start hands its
// arguments to the running copy and the event loop then ends with code 0. Returns false when
// nothing can be shown; the host then ends with exit code 1. `arguments` are argv[1..] as UTF-8.
bool runApp(const AppHost& host, const std::vector<std::string>& arguments);

// The arguments runApp was started with (empty before it ran).
const std::vector<std::string>& launchArguments();

// Loads a QML document as the view's root; false when it fails to load or make its root item.
bool loadRootView(QQuickView& view, const QUrl& source);

// Where the root view lives inside the program's resources.
QUrl rootViewUrl();

}  // namespace orvane
