#pragma once

// The remote-support session while the program runs: asking the maker's support service for a
// session, polling it every 4 s, carrying out the specialist's commands within the scopes the user
// granted, the journal of settings changes and their rollback, and ending the session.
//
// The session is saved in the "settings" store under "remote_support" and its token in the
// protected store, so it resumes (pending, polling) at the next start; the holder is made at start
// for that reason, whether or not the support screen ever opens. The token is never written
// anywhere else and never logged. A saved map that still carries the token of earlier versions
// ("appToken") is rewritten without it at once and the store compacted, so the token leaves the
// file.

#include "app/core/async/scheduler.h"
#include "app/core/services/remote_support_data_source.h"
#include "app/presentation/providers/support/remote_support_state.h"
#include "app/presentation/providers/support/support_command_runner.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppSettingsNotifier;
class KvStore;
class ProtectedStore;

class RemoteSupportNotifier final : public StateHolder<RemoteSupportState> {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kPollInterval{4};

    // Starts restoring a saved session at once.
    RemoteSupportNotifier(std::shared_ptr<RemoteSupportDataSource> api,
                          AppSettingsNotifier& settings, std::shared_ptr<KvStore> settingsStore,
                          ProtectedStore& protectedStore, Scheduler& clock,
                          QObject* parent = nullptr);
    ~RemoteSupportNotifier() override;

    // Completes once the saved session has been restored or dropped (or there was none).
    QCoro::Task<void> restored();
    [[nodiscard]] bool isRestored() const { return restored_; }

    // Opens a session; never fails: a failure ends in phase `error`. Only from phase `idle` or
    // `error` (otherwise nothing happens); waits for the restore first.
    QCoro::Task<void> requestSupport(SupportConnectMode mode, std::optional<QString> projectId,
                                     QStringList scopes);
    // Tells the service that the session ends (whatever it answers) and clears it here.
    QCoro::Task<void> endSession();
    // Puts back the values the change replaced and drops it from the journal. A failing patch
    // passes on and leaves the journal as it is.
    QCoro::Task<void> rollback(SupportChange change);

    // Whether a session token is held (a session is pending or active).
    [[nodiscard]] bool hasSession() const { return token_.has_value(); }

  private:
    struct Waiter;

    static QCoro::Task<void> restore(QPointer<RemoteSupportNotifier> self);
    static QCoro::Task<void> request(QPointer<RemoteSupportNotifier> self, SupportConnectMode mode,
                                     std::optional<QString> projectId, QStringList scopes);
    static QCoro::Task<void> poll(QPointer<RemoteSupportNotifier> self);
    static QCoro::Task<void> executeCommand(QPointer<RemoteSupportNotifier> self, QString token,
                                            Json command);
    static QCoro::Task<void> persist(QPointer<RemoteSupportNotifier> self);
    static QCoro::Task<void> finishLocally(QPointer<RemoteSupportNotifier> self);
    static QCoro::Task<void> dropSaved(QPointer<RemoteSupportNotifier> self);
    static QCoro::Task<void> waitRestored(QPointer<RemoteSupportNotifier> self);

    void startPolling();
    void finishRestore();
    // A warning under the tag "Support", with the token masked should a text carry it.
    void warn(const QString& text) const;

    std::shared_ptr<RemoteSupportDataSource> api_;
    AppSettingsNotifier& settings_;
    std::shared_ptr<KvStore> settingsStore_;
    ProtectedStore& protectedStore_;
    Scheduler& clock_;
    SupportCommandRunner runner_;

    std::optional<QString> token_;
    // Moves on with every new request and every end, so that work begun for an earlier session
    // stops at its next step.
    std::uint64_t generation_ = 0;
    TimerHandle timer_;
    bool polling_ = false;
    bool restored_ = false;
    std::vector<std::weak_ptr<Waiter>> restoreWaiters_;
};

template <>
struct HolderFactory<RemoteSupportNotifier> {
    static std::unique_ptr<RemoteSupportNotifier> create(AppContainer& container);
};

}  // namespace orvane
