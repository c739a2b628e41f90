#pragma once

// The start of the application inside the host's view, in its order: the single-instance socket,
// window and tray, the stores, then either the root view (after the reset switches) or, when the
// storage key is missing, the stand-alone view that reports it and offers a retry. It owns what
// the start makes, and lives as long as the view.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/app_entry.h"
#include "app/presentation/app/desktop/desktop_services.h"

class QQuickView;

namespace orvane {

class AppContainer;
class AppLocalStorage;
class AppShell;
class LocalAuth;
class OrvaneRoot;
class ProtectedStore;
class Scheduler;
class SingleInstance;
class WindowsDesktopIntegration;

// The view shown when the stores' key is missing. Its texts are Russian only.
class KeyUnavailableModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool retrying READ retrying NOTIFY retryingChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY retryingChanged)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
  public:
    explicit KeyUnavailableModel(std::function<void()> retry, QObject* parent = nullptr);

    [[nodiscard]] bool retrying() const { return retrying_; }
    void setRetrying(bool retrying);
    [[nodiscard]] static QString title();
    [[nodiscard]] static QString body();
    [[nodiscard]] QString buttonText() const;
    [[nodiscard]] static QColor accent();

    // Does nothing while a retry runs.
    Q_INVOKABLE void retry();

  signals:
    void retryingChanged();

  private:
    std::function<void()> retry_;
    bool retrying_ = false;
};

class AppStart final : public QObject {
    Q_OBJECT
  public:
    // What the start shows.
    enum class Stage { starting, keyUnavailable, root, failed, ending };
    Q_ENUM(Stage)

    AppStart(const AppHost& host, AppPlatformOverrides overrides, QObject* parent = nullptr);
    ~AppStart() override;

    // The synchronous part: the socket (a later start hands over and ends here), window and tray,
    // then the rest on the event loop. False when nothing can be shown.
    bool begin(const std::vector<std::string>& arguments);

    [[nodiscard]] Stage stage() const { return stage_; }
    [[nodiscard]] OrvaneRoot* root() const { return root_; }
    [[nodiscard]] KeyUnavailableModel* keyUnavailable() const { return keyUnavailable_; }
    [[nodiscard]] AppContainer* container() const { return container_.get(); }
    [[nodiscard]] WindowsDesktopIntegration* desktop() const { return desktop_; }

    // Every store this start opened is closed, so another start in the same process (tests)
    // opens its own.
    static void closeStores();

  signals:
    void stageChanged(orvane::AppStart::Stage stage);

  private:
    using Self = QPointer<AppStart>;

    static QCoro::Task<> run(Self self, std::vector<std::string> arguments);
    static QCoro::Task<bool> tryInitStorage(Self self);
    static QCoro::Task<> finishStartup(Self self, std::vector<std::string> arguments);
    static QCoro::Task<> resetAppLock(Self self);
    static QCoro::Task<> retry(Self self);

    void setStage(Stage stage);
    void showKeyUnavailable();
    void showRoot(std::optional<QString> initialLink);
    void takeForwarded(const std::vector<std::string>& arguments);
    void exitProcess(int code);

    AppHost host_;
    AppPlatformOverrides overrides_;
    Stage stage_ = Stage::starting;
    std::unique_ptr<Scheduler> ownScheduler_;
    std::unique_ptr<ProtectedStore> ownProtectedStore_;
    std::unique_ptr<LocalAuth> ownLocalAuth_;
    std::unique_ptr<MethodChannel> ownChannel_;
    QtClipboard clipboard_;
    QtUrlLauncher urlLauncher_;
    Scheduler* scheduler_ = nullptr;
    ProtectedStore* protectedStore_ = nullptr;
    LocalAuth* localAuth_ = nullptr;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
    SingleInstance* instance_ = nullptr;
    WindowsDesktopIntegration* desktop_ = nullptr;
    AppShell* shell_ = nullptr;
    OrvaneRoot* root_ = nullptr;
    KeyUnavailableModel* keyUnavailable_ = nullptr;
    // A link handed over before the root view exists.
    std::optional<QString> forwardedLink_;
};

}  // namespace orvane
