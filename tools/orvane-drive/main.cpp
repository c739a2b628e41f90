// orvane-drive --home DIR [--auth allow|deny|none] [--] [PROGRAM ARGUMENTS…]
//
// Runs the application as the program does (runApp on a 400×800 view, offscreen unless a platform
// is named) over the stores in DIR, with DIR/protected_store.json as the protected store and the
// user's confirmation answered as --auth says. Reads commands, one a line, from standard input:
//
//   state          print the current state line
//   go PATH        go to an in-app path (its redirects run)
//   link URL       a link from outside, as a later start hands it over
//   tray KEY       a tray menu item (connect, disconnect, show, quit)
//   pin PIN        enter the PIN on the lock page
//   accept         accept the terms
//   retry          the retry button of the key-unavailable view
//   quit           quit as the tray does
//   click NAME     a left click on the item with that objectName, as a user's mouse gives it
//   type NAME TEXT focus the named item and type TEXT into it, key by key
//   items          print {"items":[…]}: every named item with its scene rectangle and flags
//   shot FILE      save the window as a PNG; print {"shot":FILE,"width":…,"height":…}
//
// Prints one compact JSON line per change of the state (stage, location, gate, lock, phase, tray)
// and one per snack bar message, and {"exit":CODE} when the application ends the process. A
// command that cannot be carried out prints {"error":…,"command":…}.
//
// Items are looked up over the whole window (the root view and any open popup), so the commands
// work in every stage. A shot waits for the window's first frame: on a real display (xcb, e.g.
// under Xvfb) nothing is drawn before the window is exposed.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app_entry.h"
#include "app/core/async/spawn.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/utils/errors.h"
#include "app/presentation/app/app_start.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "app/presentation/app/orvane_root.h"
#include "app/presentation/providers/connection/vpn_phase_provider.h"
#include "app/presentation/providers/lock/app_lock_notifier.h"
#include "app/presentation/state/app_container.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "tools/ui_map/ui_map.h"

namespace orvane::drive {
namespace {

enum class AuthAnswer { allow, deny, none };

// The user's confirmation as the driver was told to answer it; no biometrics.
class ScriptedAuth final : public LocalAuth {
  public:
    explicit ScriptedAuth(AuthAnswer answer) : answer_(answer) {}
    QCoro::Task<bool> isDeviceSupported() override { co_return answer_ != AuthAnswer::none; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<std::vector<BiometricType>> enrolledBiometrics() override { co_return {}; }
    QCoro::Task<bool> authenticateBiometric(QString /*reason*/) override { co_return false; }
    QCoro::Task<bool> confirmUser(QString /*reason*/) override {
        if (answer_ == AuthAnswer::none) {
            throw PlatformError("LOCAL_AUTH", "Local authentication is not available.");
        }
        co_return answer_ == AuthAnswer::allow;
    }

  private:
    AuthAnswer answer_;
};

void printLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString stageName(AppStart::Stage stage) {
    switch (stage) {
        case AppStart::Stage::starting:
            return QStringLiteral("starting");
        case AppStart::Stage::keyUnavailable:
            return QStringLiteral("keyUnavailable");
        case AppStart::Stage::root:
            return QStringLiteral("root");
        case AppStart::Stage::failed:
            return QStringLiteral("failed");
        case AppStart::Stage::ending:
            return QStringLiteral("ending");
    }
    return {};
}

QString phaseName(VpnPhase phase) {
    switch (phase) {
        case VpnPhase::idle:
            return QStringLiteral("idle");
        case VpnPhase::connecting:
            return QStringLiteral("connecting");
        case VpnPhase::disconnecting:
            return QStringLiteral("disconnecting");
    }
    return {};
}

class Driver final : public QObject {
  public:
    explicit Driver(QQuickView& view) : view_(view) {
        connect(&poll_, &QTimer::timeout, this, [this] { printIfChanged(); });
        poll_.start(20);
        connect(&view_, &QQuickWindow::frameSwapped, this, [this] {
            if (!framed_) {
                framed_ = true;
                frameWait_.stop();
                runQueued();
            }
        });
        frameWait_.setSingleShot(true);
        frameWait_.setInterval(10000);
        connect(&frameWait_, &QTimer::timeout, this, [this] {
            frameGivenUp_ = true;
            runQueued();
        });
        input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input_, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

  private:
    AppStart* start() const { return view_.findChild<AppStart*>(); }

    QJsonObject state() {
        QJsonObject object;
        AppStart* app = start();
        object[QStringLiteral("stage")] = app ? stageName(app->stage()) : QStringLiteral("none");
        if (app == nullptr) {
            return object;
        }
        if (WindowsDesktopIntegration* desktop = app->desktop()) {
            object[QStringLiteral("tray")] =
                QJsonObject{{QStringLiteral("busy"), desktop->busy()},
                            {QStringLiteral("connected"), desktop->connected()}};
        }
        OrvaneRoot* root = app->root();
        if (root == nullptr) {
            return object;
        }
        if (root != watched_) {
            watched_ = root;
            connect(root, &OrvaneRoot::snackBar, this, [](const QString& text) {
                printLine(QJsonObject{{QStringLiteral("snackBar"), text}});
            });
        }
        object[QStringLiteral("location")] = root->router().location();
        object[QStringLiteral("gate")] = root->gate();
        const AppLockNotifier& lock = app->container()->get<AppLockNotifier>();
        object[QStringLiteral("lock")] = !lock.loaded()   ? QStringLiteral("loading")
                                         : !lock.pinSet() ? QStringLiteral("none")
                                         : lock.locked()  ? QStringLiteral("locked")
                                                          : QStringLiteral("open");
        object[QStringLiteral("phase")] =
            phaseName(app->container()->get<VpnPhaseProvider>().value());
        if (root->pendingExternalLink()) {
            object[QStringLiteral("pendingLink")] = *root->pendingExternalLink();
        }
        return object;
    }

    void printIfChanged() {
        const QJsonObject now = state();
        if (now != last_) {
            last_ = now;
            printLine(now);
        }
    }

    void readInput() {
        char buffer[4096];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            // The end of the input ends nothing: the application runs until told to quit.
            input_->setEnabled(false);
            return;
        }
        pending_.append(buffer, static_cast<qsizetype>(read));
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.first(end)).trimmed();
            pending_.remove(0, end + 1);
            if (!line.isEmpty()) {
                queue_.push_back(line);
            }
        }
        runQueued();
    }

    // Commands run in order. A shot before the window's first frame would grab a window not yet
    // drawn (on a real display, one not yet exposed), so it and the commands after it wait for
    // that frame; should none come, it grabs what there is.
    void runQueued() {
        while (!queue_.empty()) {
            const QString& next = queue_.front();
            const bool shot = next == QLatin1String("shot") || next.startsWith(u"shot ");
            if (shot && !framed_ && !frameGivenUp_) {
                if (!frameWait_.isActive()) {
                    frameWait_.start();
                }
                return;
            }
            const QString line = next;
            queue_.pop_front();
            run(line);
        }
    }

    void run(const QString& line) {
        const qsizetype space = line.indexOf(u' ');
        const QString command = space < 0 ? line : line.first(space);
        const QString argument = space < 0 ? QString() : line.sliced(space + 1).trimmed();
        AppStart* app = start();
        OrvaneRoot* root = app ? app->root() : nullptr;
        auto fail = [&](const QString& why) {
            printLine(
                QJsonObject{{QStringLiteral("error"), why}, {QStringLiteral("command"), line}});
        };
        if (command == QLatin1String("state")) {
            last_ = state();
            printLine(last_);
        } else if (command == QLatin1String("retry")) {
            if (app == nullptr || app->keyUnavailable() == nullptr) {
                fail(QStringLiteral("no key-unavailable view"));
            } else {
                app->keyUnavailable()->retry();
            }
        } else if (command == QLatin1String("tray") || command == QLatin1String("quit")) {
            if (app == nullptr || app->desktop() == nullptr) {
                fail(QStringLiteral("no tray"));
            } else if (command == QLatin1String("quit")) {
                spawn(app->desktop()->quitCompletely(), "quit");
            } else {
                spawn(app->desktop()->onTrayMenuItemClick(argument), "tray menu");
            }
        } else if (command == QLatin1String("click") || command == QLatin1String("type")) {
            const qsizetype split = argument.indexOf(u' ');
            const QString name = split < 0 ? argument : argument.first(split);
            QQuickItem* item = uimap::findItem(view_.contentItem(), name);
            if (name.isEmpty()) {
                fail(QStringLiteral("no item name"));
            } else if (item == nullptr) {
                fail(QStringLiteral("no such item"));
            } else if (!item->isVisible()) {
                fail(QStringLiteral("item hidden"));
            } else if (!item->isEnabled()) {
                fail(QStringLiteral("item disabled"));
            } else if (command == QLatin1String("click")) {
                if (!uimap::click(item)) {
                    fail(QStringLiteral("item off screen"));
                }
            } else if (!uimap::typeText(item, split < 0 ? QString() : argument.sliced(split + 1))) {
                fail(QStringLiteral("item takes no focus"));
            }
        } else if (command == QLatin1String("items")) {
            printLine(QJsonObject{{QStringLiteral("items"), uimap::itemMap(view_.contentItem())}});
        } else if (command == QLatin1String("shot")) {
            const QImage image = argument.isEmpty() ? QImage() : uimap::shot(&view_);
            if (argument.isEmpty()) {
                fail(QStringLiteral("no file name"));
            } else if (image.isNull()) {
                fail(QStringLiteral("no image of the window"));
            } else if (!image.save(argument, "PNG")) {
                fail(QStringLiteral("file not written"));
            } else {
                printLine(QJsonObject{{QStringLiteral("shot"), argument},
                                      {QStringLiteral("width"), image.width()},
                                      {QStringLiteral("height"), image.height()}});
            }
        } else if (root == nullptr) {
            fail(QStringLiteral("no root view"));
        } else if (command == QLatin1String("go") && !argument.isEmpty()) {
            root->router().go(argument);
        } else if (command == QLatin1String("link") && !argument.isEmpty()) {
            root->takeExternalLink(argument);
        } else if (command == QLatin1String("pin") && !argument.isEmpty()) {
            root->submitPin(argument);
        } else if (command == QLatin1String("accept")) {
            root->acceptTerms();
        } else {
            fail(QStringLiteral("unknown command"));
        }
        printIfChanged();
    }

    QQuickView& view_;
    QTimer poll_;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
    std::deque<QString> queue_;
    bool framed_ = false;
    bool frameGivenUp_ = false;
    QTimer frameWait_;
    QJsonObject last_;
    QPointer<OrvaneRoot> watched_;
};

int usage() {
    std::fputs(
        "usage: orvane-drive --home DIR [--auth allow|deny|none] [--] [PROGRAM ARGUMENTS...]\n",
        stderr);
    return 2;
}

}  // namespace
}  // namespace orvane::drive

int main(int argc, char** argv) {
    using namespace orvane;
    using namespace orvane::drive;

    QString home;
    AuthAnswer auth = AuthAnswer::deny;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--home" && i + 1 < argc) {
            home = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--auth" && i + 1 < argc) {
            const std::string answer = argv[++i];
            if (answer == "allow") {
                auth = AuthAnswer::allow;
            } else if (answer == "deny") {
                auth = AuthAnswer::deny;
            } else if (answer == "none") {
                auth = AuthAnswer::none;
            } else {
                return usage();
            }
        } else if (argument == "--") {
            arguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (argument.starts_with("--home") || argument.starts_with("--auth")) {
            return usage();
        } else {
            arguments.assign(argv + i, argv + argc);
            break;
        }
    }
    if (home.isEmpty()) {
        return usage();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    orvane::Application app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QDir().mkpath(home);

    FileProtectedStore protectedStore(QDir(home).filePath(QStringLiteral("protected_store.json")));
    ScriptedAuth localAuth(auth);
    AppPlatformOverrides overrides;
    overrides.protectedStore = &protectedStore;
    overrides.localAuth = &localAuth;
    overrides.storeHome = home;
    overrides.executableFolder = home;
    overrides.instanceSocket = QDir(home).filePath(QStringLiteral("instance"));
    overrides.exit = [](int code) {
        printLine(QJsonObject{{QStringLiteral("exit"), code}});
        QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
    };
    setAppPlatformOverrides(std::move(overrides));

    int exitCode = 1;
    {
        QQuickView view;
        view.resize(400, 800);
        MethodChannel channel(kVpnChannelName);
        Driver driver(view);
        if (runApp(AppHost{&view, &channel, nullptr}, arguments)) {
            view.show();
            // Keys go to the focused item of the active window; on a display without a window
            // manager nothing else would activate it.
            view.requestActivate();
            exitCode = QApplication::exec();
        }
    }
    return exitCode;
}
