/*
 * Carries a start from the command line to a loaded root view, and takes it down again. begin()
 * does the synchronous part and spawns run(), which opens the stores through tryInitStorage() and
 * continues with finishStartup() and showRoot(), or with showKeyUnavailable(), whose retry() joins
 * the same path. The coroutines are static and take a QPointer, so that after a wait they can tell
 * whether the object still exists before they use its members. Command lines of later starts come
 * in through takeForwarded(), and a link among them waits in forwardedLink_ until there is a root.
 */
#include "app/presentation/app/app_start.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QVariantMap>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/platform/local_auth.h"
#include "app/core/platform/protected_store.h"
#include "app/core/platform/single_instance.h"
#include "app/core/services/app_version_service.h"
#include "app/core/services/launch_arguments.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_screens.h"
#include "app/presentation/app/app_scroll_behavior.h"
#include "app/presentation/app/app_shell.h"
#include "app/presentation/app/back_request.h"
#include "app/presentation/app/desktop/qt_desktop_window.h"
#include "app/presentation/app/desktop/qt_tray_icon.h"
#include "app/presentation/app/desktop/windows_desktop_integration.h"
#include "app/presentation/app/launch_refresh.h"
#include "app/presentation/app/orvane_root.h"
#include "app/presentation/app/qml_singletons.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "app/presentation/providers/lock/app_lock_notifier.h"
#include "app/presentation/widgets/confirm_dialog.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Start");

QUrl keyUnavailableViewUrl() {
    return QUrl(QStringLiteral("qrc:/Orvane/presentation/app/KeyUnavailableView.qml"));
}

}  // namespace

KeyUnavailableModel::KeyUnavailableModel(std::function<void()> retry, QObject* parent)
    : QObject(parent), retry_(std::move(retry)) {}

void KeyUnavailableModel::setRetrying(bool retrying) {
    if (retrying != retrying_) {
        retrying_ = retrying;
        // buttonText notifies through this signal too, so the label changes together with the
        // flag.
        emit retryingChanged();
    }
}

QString KeyUnavailableModel::title() {
    return QStringLiteral("Ключ шифрования недоступен");
}

QString KeyUnavailableModel::body() {
    return QStringLiteral(
        "Не удалось получить доступ к зашифрованному хранилищу подписок. Это могло произойти "
        "после сброса системного хранилища ключей. Перезапустите приложение или повторите — "
        "данные не были изменены.");
}

QString KeyUnavailableModel::buttonText() const {
    return retrying_ ? QStringLiteral("Повтор…") : QStringLiteral("Повторить");
}

QColor KeyUnavailableModel::accent() {
    return QColor::fromRgba(kDefaultAccentColor);
}

void KeyUnavailableModel::retry() {
    // The flag is raised by the first step of AppStart::retry(), not here. A QCoro task begins to
    // run as soon as it is called, so a second click already finds the flag set.
    if (!retrying_ && retry_) {
        retry_();
    }
}

AppStart::AppStart(const AppHost& host, AppPlatformOverrides overrides, QObject* parent)
    : QObject(parent), host_(host), overrides_(std::move(overrides)) {
    // The raw pointer is what the rest of the class uses. An override stays the caller's property
    // and leaves the matching own pointer empty; the same holds for localAuth_ below.
    if (overrides_.scheduler != nullptr) {
        scheduler_ = overrides_.scheduler;
    } else {
        ownScheduler_ = std::make_unique<QtScheduler>();
        scheduler_ = ownScheduler_.get();
    }
    if (overrides_.localAuth != nullptr) {
        localAuth_ = overrides_.localAuth;
    } else {
        ownLocalAuth_ = createLocalAuth();
        localAuth_ = ownLocalAuth_.get();
    }
}

AppStart::~AppStart() {
    // The root and the holders it listens to go first, then the stores under them.
    delete root_;
    root_ = nullptr;
    container_.reset();
    closeStores();
    // The desktop object is a child and is deleted after this body, so the global pointer must let
    // go of it first. The comparison leaves alone an instance that another start has set since.
    if (desktop_ != nullptr && WindowsDesktopIntegration::instance() == desktop_) {
        WindowsDesktopIntegration::setInstance(nullptr);
    }
}

void AppStart::closeStores() {
    for (const QString& name :
         {store_names::settings, store_names::customPresets, store_names::subscriptions,
          store_names::servers, store_names::deviceParamsPresets}) {
        // Stores are looked up by name, so no AppStart object is needed, and one that is not found
        // is skipped.
        if (auto store = KvStore::find(name)) {
            store->close();
        }
    }
}

bool AppStart::begin(const std::vector<std::string>& arguments) {
    QQuickView& view = *host_.view;

    // Before the stores: a second copy must never open them beside the first.
    instance_ =
        new SingleInstance(overrides_.instanceSocket.isEmpty() ? SingleInstance::defaultSocketName()
                                                               : overrides_.instanceSocket,
                           this);
    // True means that a running copy took the arguments. This start then ends before it has made a
    // window, a tray icon or a store.
    if (instance_->forwardToRunning(arguments)) {
        appLog().i(kLogTag, QStringLiteral("Handed the command line to the running copy."));
        setStage(Stage::ending);
        exitProcess(0);
        return true;
    }
    if (!instance_->listen()) {
        appLog().w(kLogTag, QStringLiteral("Running without the single-instance socket."));
    }
    // From here on takeForwarded() may run before the desktop, the container or the root exists,
    // which is why it tests each of them.
    connect(instance_, &SingleInstance::argumentsReceived, this, &AppStart::takeForwarded);

    // Window and tray come before everything that can fail, so the program can always be brought
    // back and quit.
    auto* tray = new QtTrayIcon(this);
    auto* window = new QtDesktopWindow(view, this);
    desktop_ = new WindowsDesktopIntegration(*tray, *window, host_.channel, *scheduler_, this);
    WindowsDesktopIntegration::setInstance(desktop_);
    desktop_->ensureInitialized();

    // finishStartup() uses shell_ without a check, so it has to exist before run() is spawned.
    shell_ = new AppShell(host_.appearance, this);
    setQmlAppShell(*view.engine(), shell_);

    spawn(run(Self(this), arguments), "start-up");
    return true;
}

// The arguments are taken by value because the caller's vector may be gone once the coroutine has
// been suspended.
QCoro::Task<> AppStart::run(Self self, std::vector<std::string> arguments) {
    std::exception_ptr failure;
    bool opened = false;
    try {
        opened = co_await tryInitStorage(self);
    } catch (...) {
        // The error is kept so that the lifetime check comes before any use of self. If the object
        // is gone, the error is dropped with it.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Reported by spawn like any error nothing handled; only tray and window stay.
        self->setStage(Stage::failed);
        std::rethrow_exception(failure);
    }
    if (opened) {
        co_await finishStartup(self, std::move(arguments));
    } else {
        self->showKeyUnavailable();
    }
}

// False stands for a missing key alone; any other exception goes through to run() or retry(),
// which treat it differently.
QCoro::Task<bool> AppStart::tryInitStorage(Self self) {
    // The protected store is made on the first try and kept for the retries, unlike storage_,
    // which is made anew each time.
    if (!self->protectedStore_) {
        if (self->overrides_.protectedStore != nullptr) {
            self->protectedStore_ = self->overrides_.protectedStore;
        } else {
            self->ownProtectedStore_ = createProtectedStore();
            self->protectedStore_ = self->ownProtectedStore_.get();
        }
    }
    // A retry starts from closed stores, as the first try did.
    closeStores();
    self->storage_ = std::make_unique<AppLocalStorage>(
        *self->protectedStore_,
        self->overrides_.storeHome.isEmpty() ? AppLocalStorage::defaultStoreHome()
                                             : self->overrides_.storeHome,
        self->overrides_.executableFolder.isEmpty() ? AppLocalStorage::defaultExecutableFolder()
                                                    : self->overrides_.executableFolder);
    bool keyMissing = false;
    try {
        co_await self->storage_->initialize();
    } catch (const SecureKeyUnavailableException& error) {
        appLog().e(kLogTag, QString::fromUtf8(error.what()));
        keyMissing = true;
    }
    co_return !keyMissing;
}

QCoro::Task<> AppStart::finishStartup(Self self, std::vector<std::string> arguments) {
    co_await AppVersionService::init();
    if (!self) {
        co_return;
    }
    self->shell_->setVersionLabel(AppVersionService::versionLabel());
    if (!self->container_) {
        MethodChannel* channel = self->host_.channel;
        // Without a channel from the host the start makes its own. ownChannel_ keeps it alive for
        // the container, which the destructor resets before the members go.
        if (channel == nullptr) {
            self->ownChannel_ = std::make_unique<MethodChannel>(kVpnChannelName);
            channel = self->ownChannel_.get();
        }
        self->container_ = std::make_unique<AppContainer>(
            PlatformBundle{*self->storage_, *self->protectedStore_, *self->scheduler_, *channel,
                           *self->localAuth_, &self->clipboard_, &self->urlLauncher_});
    }

    const LaunchRequest request = readLaunchArguments(arguments);
    // Awaited before showRoot(), so the lock's state is settled by the time the root is built on
    // AppLockNotifier.
    if (request.resetAppLock) {
        co_await resetAppLock(self);
        if (!self) {
            co_return;
        }
    }
    // The program ends here whether or not the user confirmed, since resetAppLock() does not
    // report its outcome.
    if (request.exitAfterReset) {
        self->setStage(Stage::ending);
        self->exitProcess(0);
        co_return;
    }
    self->showRoot(request.initialLink);
}

// Needs container_ to be set: finishStartup() builds it before the call, and takeForwarded() tests
// for it.
QCoro::Task<> AppStart::resetAppLock(Self self) {
    LocalAuth* auth = self->localAuth_;
    bool confirmed = false;
    try {
        // If this throws, confirmed stays false, so a failed confirmation leaves the lock in place
        // just as a refused one does.
        confirmed = co_await auth->confirmUser(
            QStringLiteral("Confirm that you want to remove the Orvane app lock"));
    } catch (const std::exception& error) {
        appLog().w(kLogTag, QStringLiteral("The confirmation for removing the app lock failed: ") +
                                QString::fromUtf8(error.what()));
    }
    if (!self) {
        co_return;
    }
    if (!confirmed) {
        appLog().w(kLogTag, QStringLiteral("Removing the app lock was not confirmed; it stays."));
        co_return;
    }
    co_await self->container_->get<AppLockNotifier>().disableLock();
    appLog().i(kLogTag, QStringLiteral("The app lock was removed from the command line."));
}

void AppStart::showKeyUnavailable() {
    // The model is made once and used again if the view is shown another time.
    if (keyUnavailable_ == nullptr) {
        const Self self(this);
        keyUnavailable_ = new KeyUnavailableModel(
            [self] {
                if (self) {
                    spawn(retry(self), "storage retry");
                }
            },
            this);
    }
    QQuickView& view = *host_.view;
    // The view applies initial properties while it creates the root object, so they must be set
    // before the load.
    view.setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(keyUnavailable_)}});
    if (!loadRootView(view, keyUnavailableViewUrl())) {
        appLog().e(kLogTag, QStringLiteral("The key-unavailable view did not load."));
    }
    setStage(Stage::keyUnavailable);
}

QCoro::Task<> AppStart::retry(Self self) {
    self->keyUnavailable_->setRetrying(true);
    std::exception_ptr failure;
    bool opened = false;
    try {
        opened = co_await tryInitStorage(self);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (opened) {
        // Switches and link belonged to the first try; the view is replaced as a whole.
        co_await finishStartup(self, {});
        co_return;
    }
    // The button works again before the error goes on to spawn. Unlike run(), this does not move
    // to Stage::failed: the view stays up and the user can try once more.
    self->keyUnavailable_->setRetrying(false);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void AppStart::showRoot(std::optional<QString> initialLink) {
    AppContainer& c = *container_;
    RootDependencies deps{
        *scheduler_,
        c.get<OnboardingNotifier>(),
        c.get<AppLockNotifier>(),
        c.get<VpnToastProvider>(),
        c.get<VpnStatsProvider>(),
        c.get<VpnPhaseProvider>(),
        c.get<AppSettingsNotifier>(),
        c.get<AllServersProvider>(),
        c.get<SelectedServerController>(),
        c.get<ConnectNotifier>(),
        c.get<VpnRepository>(),
        overrides_.launchRefresh != nullptr ? *overrides_.launchRefresh : c.get<LaunchRefresh>(),
        desktop_,
        appScreens(c),
        appShell(c)};
    // A forwarded link wins over the one from this start's own command line. Started with link A
    // and handed link B before the root exists, the program opens B and drops A. The exchange
    // empties the field, so the link is used once.
    if (forwardedLink_) {
        initialLink = std::exchange(forwardedLink_, std::nullopt);
    }
    root_ = new OrvaneRoot(deps, std::move(initialLink), this);
    QQuickView& view = *host_.view;
    root_->setUpdateCheck({}, [&view] { return view.rootObject() != nullptr; });

    QQmlEngine& engine = *view.engine();
    // The holders and the router must be known to the engine before the load, because the QML may
    // read them while it is being created.
    container_->exposeTo(engine);
    setQmlRouter(engine, &root_->router());
    view.setInitialProperties({{QStringLiteral("appRoot"), QVariant::fromValue<QObject*>(root_)}});
    // On failure the start stops here, without event filters and without root_->start().
    if (!loadRootView(view, rootViewUrl())) {
        setStage(Stage::failed);
        reportEscapedError("start-up", "the root view did not load");
        return;
    }
    AppScrollBehavior::install(view);
    // The filter belongs to the window and can outlive the root, which the destructor deletes
    // first, hence the QPointer. While the gate has any value other than "app", the request is
    // dropped.
    BackRequestFilter::install(view, [root = QPointer<OrvaneRoot>(root_)] {
        if (root && root->gate() == QStringLiteral("app")) {
            root->router().requestBack();
        }
    });
    // rootObject() exists only after a successful load, so this cannot move further up.
    c.get<DialogHost>().setView(view.rootObject());
    // Connected before start(), so a message emitted during it is not lost.
    connect(root_, &OrvaneRoot::snackBar, &c.get<SnackBarHost>(), &SnackBarHost::showText);
    root_->start();
    setStage(Stage::root);
}

void AppStart::takeForwarded(const std::vector<std::string>& arguments) {
    appLog().i(kLogTag, QStringLiteral("A later start handed over its command line."));
    if (desktop_ != nullptr) {
        desktop_->showFromTray();
    }
    const LaunchRequest request = readLaunchArguments(arguments);
    if (request.initialLink) {
        if (root_ != nullptr) {
            root_->takeExternalLink(*request.initialLink);
        } else {
            // A further link that comes before the root exists replaces this one; the last one
            // wins.
            forwardedLink_ = request.initialLink;
        }
    }
    // exitAfterReset is not looked at here, so a forwarded command line does not end the running
    // copy.
    if (request.resetAppLock) {
        if (container_) {
            spawn(resetAppLock(Self(this)), "app lock reset");
        } else {
            appLog().w(kLogTag, QStringLiteral(
                                    "The app lock cannot be removed before the stores are open."));
        }
    }
}

void AppStart::setStage(Stage stage) {
    if (stage != stage_) {
        // Stored before the signal, so a slot that calls stage() reads the new value. Setting the
        // same stage again emits nothing.
        stage_ = stage;
        emit stageChanged(stage);
    }
}

void AppStart::exitProcess(int code) {
    // An override is called at once. The real exit goes through a zero timer, because
    // QCoreApplication::exit() has no effect until the event loop runs.
    if (overrides_.exit) {
        overrides_.exit(code);
        return;
    }
    // Also from inside runApp, before the host entered its event loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

}  // namespace orvane
