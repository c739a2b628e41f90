/*
 * Runs a remote support session: it opens one on request, polls the service for status and
 * commands, runs the commands and records the changes they make. Construction starts restore,
 * which resumes a saved session, and new requests wait until it ends. The token marks the live
 * session and the generation counter marks the live request; coroutines compare their copies after
 * a wait to notice that the session ended meanwhile. The session record goes to the settings store
 * and the token to the protected store. finishLocally is the common end, whether the user or the
 * service closes the session.
 */
#include "app/presentation/providers/support/remote_support_notifier.h"

#include "app/core/async/first_event.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/network/maker_hosts.h"
#include "app/core/platform/protected_store.h"
#include "app/core/services/app_version_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/errors.h"
#include "app/domain/entities/stored_map_fields.h"
#include "app/presentation/providers/settings/app_settings_notifier.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Support");
const QString kStatusActive = QStringLiteral("active");
const QString kStatusPending = QStringLiteral("pending");

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A service's own error text could echo the token back; it never reaches the log as it is.
QString maskToken(QString text, const std::optional<QString>& token) {
    if (token && !token->isEmpty()) {
        text.replace(*token, QStringLiteral("***"));
    }
    return text;
}

// The data source reports failures as exceptions, so the service's error code is looked for inside
// the message text.
bool endsTheSession(const QString& error) {
    return error.contains(u"session_not_found") || error.contains(u"session_closed");
}

// A session the service opened after the user had already called it off.
QCoro::Task<void> endQuietly(std::shared_ptr<RemoteSupportDataSource> api, QString token) {
    try {
        co_await api->end(std::move(token));
    } catch (...) {
    }
}

// Leaves out the token, which is stored separately, and the phase and developer connection, which
// the next poll supplies after a restore.
SavedSupportSession savedFrom(const RemoteSupportState& state) {
    SavedSupportSession saved;
    saved.mode = state.mode;
    saved.code = state.code;
    saved.scopes = state.scopes;
    saved.projectId = state.projectId;
    saved.changes = state.changes;
    return saved;
}

}  // namespace

// A one-time signal for a caller waiting on the restore: true when it has ended, false when the
// notifier is destroyed first. The waiting coroutine owns it and the notifier keeps a weak
// reference.
struct RemoteSupportNotifier::Waiter {
    FirstEvent<bool> done;
};

RemoteSupportNotifier::RemoteSupportNotifier(std::shared_ptr<RemoteSupportDataSource> api,
                                             AppSettingsNotifier& settings,
                                             std::shared_ptr<KvStore> settingsStore,
                                             ProtectedStore& protectedStore, Scheduler& clock,
                                             QObject* parent)
    : StateHolder(RemoteSupportState(), parent),
      api_(std::move(api)),
      settings_(settings),
      settingsStore_(std::move(settingsStore)),
      protectedStore_(protectedStore),
      clock_(clock),
      runner_(settings, clock) {
    if (!settingsStore_) {
        throw StateError("The settings store is not open.");
    }
    // Not awaited here. The request path waits for it, so a new session cannot begin while a saved
    // one is still being read.
    spawn(restore(QPointer<RemoteSupportNotifier>(this)), "support restore");
}

RemoteSupportNotifier::~RemoteSupportNotifier() {
    timer_.cancel();
    // Wakes the remaining waiters with false; they then throw StateError instead of waiting for a
    // restore that will not finish.
    for (const auto& weak : restoreWaiters_) {
        if (const auto waiter = weak.lock()) {
            waiter->done.set(false);
        }
    }
}

// Masks the token held at this moment. Code that may run after the token was cleared calls
// maskToken with its own copy.
void RemoteSupportNotifier::warn(const QString& text) const {
    appLog().w(kLogTag, maskToken(text, token_));
}

QCoro::Task<void> RemoteSupportNotifier::restored() {
    return waitRestored(QPointer<RemoteSupportNotifier>(this));
}

QCoro::Task<void> RemoteSupportNotifier::waitRestored(QPointer<RemoteSupportNotifier> self) {
    if (self && self->restored_) {
        co_return;
    }
    if (!self) {
        throw StateError("Remote support is no longer available.");
    }
    const auto waiter = std::make_shared<Waiter>();
    self->restoreWaiters_.push_back(waiter);
    const bool done = co_await waiter->done;
    if (!done || !self) {
        throw StateError("Remote support is no longer available.");
    }
}

void RemoteSupportNotifier::finishRestore() {
    // Set before the waiters wake, so a resumed caller that asks again returns at once. The list
    // is swapped out first, which keeps the loop valid if a resumed caller changes it.
    restored_ = true;
    for (const auto& weak : std::exchange(restoreWaiters_, {})) {
        if (const auto waiter = weak.lock()) {
            waiter->done.set(true);
        }
    }
}

void RemoteSupportNotifier::startPolling() {
    const QPointer<RemoteSupportNotifier> self(this);
    // The callback captures the QPointer rather than this, and poll returns early when it is null.
    // The direct call after it gives a first poll without waiting for a full interval.
    timer_ = clock_.periodic(kPollInterval, [self] { spawn(poll(self), "support poll"); });
    spawn(poll(self), "support poll");
}

QCoro::Task<void> RemoteSupportNotifier::restore(QPointer<RemoteSupportNotifier> self) {
    const std::shared_ptr<KvStore> store = self->settingsStore_;
    ProtectedStore& protectedStore = self->protectedStore_;
    const std::optional<Json> stored = store->get(SavedSupportSession::kSavedSessionKey);
    // A missing record, or one that is not a JSON object, counts as no saved session.
    if (!stored || !stored->is_object()) {
        self->finishRestore();
        co_return;
    }
    const bool heldLegacyToken = stored->contains("appToken");

    std::optional<SavedSupportSession> session;
    std::optional<QString> token;
    // C++ allows no co_await in a catch handler, so the error text is carried out of the try block
    // and the cleanup is awaited below.
    QString failure;
    try {
        const std::optional<QString> legacy =
            stored::text(*stored, "appToken", "Support session: ");
        auto read = protectedStore.read(SavedSupportSession::kTokenKey);
        const std::optional<QString> kept = co_await std::move(read);
        // The protected store wins, and the token inside the record is the fallback: an empty
        // protected value with "abc" in the record gives "abc". With neither, the record is not
        // parsed and the restore ends without a session.
        token = kept && !kept->isEmpty() ? kept : legacy;
        if (token && !token->isEmpty()) {
            session = SavedSupportSession::fromMap(*stored);
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) {
        co_return;
    }

    if (!failure.isEmpty()) {
        self->warn(QStringLiteral("restore failed, dropping saved session: ") + failure);
        self->token_.reset();
        self->timer_.cancel();
        co_await dropSaved(self);
        if (!self) {
            co_return;
        }
        // Comes after the record was deleted, so that the rewritten file no longer holds it. A
        // failure here does not keep the restore from ending.
        if (heldLegacyToken) {
            try {
                store->compact();
            } catch (const std::exception&) {
            }
        }
        // The check after setValue covers a listener that destroys the notifier while it is being
        // told; the same check follows the other state changes that have work after them.
        self->setValue(RemoteSupportState());
        if (self) {
            self->finishRestore();
        }
        co_return;
    }
    if (!session) {
        self->finishRestore();
        co_return;
    }

    self->token_ = token;
    RemoteSupportState resumed;
    // Resumed as pending even if the session was active when saved; the first poll sets the phase
    // the service reports.
    resumed.phase = SupportPhase::pending;
    resumed.mode = session->mode;
    resumed.code = session->code;
    resumed.scopes = session->scopes;
    resumed.projectId = session->projectId;
    resumed.changes = session->changes;
    self->setValue(std::move(resumed));
    if (!self) {
        co_return;
    }
    // Persisting first puts the token in the protected store and replaces the record with one
    // built without it; compacting then removes the older data.
    if (heldLegacyToken) {
        co_await persist(self);
        if (!self) {
            co_return;
        }
        // Until the file is rewritten, the frames that held the token are still in it.
        try {
            store->compact();
        } catch (const std::exception& error) {
            self->warn(QStringLiteral("persist failed: ") + errorText(error));
        }
    }
    // Waiters are released after the phase became pending, so a request held back by the restore
    // sees a session in place and returns.
    self->finishRestore();
    self->startPolling();
}

QCoro::Task<void> RemoteSupportNotifier::requestSupport(SupportConnectMode mode,
                                                        std::optional<QString> projectId,
                                                        QStringList scopes) {
    return request(QPointer<RemoteSupportNotifier>(this), mode, std::move(projectId),
                   std::move(scopes));
}

QCoro::Task<void> RemoteSupportNotifier::request(QPointer<RemoteSupportNotifier> self,
                                                 SupportConnectMode mode,
                                                 std::optional<QString> projectId,
                                                 QStringList scopes) {
    try {
        co_await waitRestored(self);
    } catch (const StateError&) {
        // The notifier was destroyed during the wait, so the request ends quietly.
        co_return;
    }
    const SupportPhase phase = self->value().phase;
    // A request is accepted from idle or after an error; in any other phase a session exists or is
    // being opened, and the call is ignored.
    if (phase != SupportPhase::idle && phase != SupportPhase::error) {
        co_return;
    }
    // Identifies this request across its waits. If it takes number 5 and the user ends the session
    // before the service answers, finishLocally makes the counter 6; the late answer then finds 6
    // instead of 5, and its grant is ended at the service.
    const std::uint64_t generation = ++self->generation_;
    self->setValue(self->value().copyWith({.phase = SupportPhase::requesting}));
    if (!self) {
        co_return;
    }

    const std::shared_ptr<RemoteSupportDataSource> api = self->api_;
    // A project id passed with another mode is neither sent nor stored.
    const std::optional<QString> sentProject =
        mode == SupportConnectMode::project ? projectId : std::nullopt;
    std::optional<SupportSessionGrant> grant;
    QString failure;
    try {
        auto call = api->requestSession(supportDeviceLabel(AppVersionService::version()),
                                        sentProject, scopes);
        grant = co_await std::move(call);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (self->generation_ != generation) {
        if (grant) {
            spawn(endQuietly(api, grant->token), "support end");
        }
        co_return;
    }
    if (!grant) {
        self->warn(QStringLiteral("request failed: ") + failure);
        self->token_.reset();
        // The error phase permits another request, so the user can try again.
        self->setValue(self->value().copyWith({.phase = SupportPhase::error}));
        co_return;
    }

    self->token_ = grant->token;
    RemoteSupportState opened;
    opened.phase = SupportPhase::pending;
    opened.mode = mode;
    opened.code = grant->code;
    opened.scopes = narrowSupportScopes(grant->scopes, scopes);
    opened.projectId = sentProject;
    self->setValue(std::move(opened));
    if (!self) {
        co_return;
    }
    co_await persist(self);
    // The session may have been ended while it was being saved; polling must not start for it
    // then.
    if (!self || self->generation_ != generation) {
        co_return;
    }
    self->startPolling();
}

QCoro::Task<void> RemoteSupportNotifier::poll(QPointer<RemoteSupportNotifier> self) {
    // A timer tick that arrives while a poll is still running is dropped, so two polls never
    // handle commands side by side.
    if (!self || self->polling_ || !self->token_) {
        co_return;
    }
    // Cleared however the poll ends.
    struct Running {
        QPointer<RemoteSupportNotifier> self;
        explicit Running(QPointer<RemoteSupportNotifier> s) : self(std::move(s)) {
            self->polling_ = true;
        }
        ~Running() {
            if (self) {
                self->polling_ = false;
            }
        }
    } running(self);

    // A copy, compared again after the call: a reply for a session that has ended or been replaced
    // meanwhile is discarded.
    const QString token = *self->token_;
    const std::shared_ptr<RemoteSupportDataSource> api = self->api_;
    std::optional<SupportPollReply> reply;
    QString failure;
    try {
        auto call = api->poll(token);
        reply = co_await std::move(call);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self || self->token_ != token) {
        co_return;
    }
    if (!reply) {
        // These two errors mean the session is gone. Other failures, such as a lost connection,
        // leave the timer running, and the next tick tries again.
        if (endsTheSession(failure)) {
            co_await finishLocally(self);
        } else {
            self->warn(QStringLiteral("poll failed: ") + failure);
        }
        co_return;
    }

    if (reply->status == kStatusActive) {
        // The reference is read before setValue replaces the state and is not used afterwards.
        const RemoteSupportState& current = self->value();
        self->setValue(
            current.copyWith({.phase = SupportPhase::active,
                              .scopes = narrowSupportScopes(reply->scopes, current.scopes),
                              .developerConnected = reply->developerConnected}));
        for (Json& command : reply->commands) {
            // Checked before each command, because the session can end while the previous one
            // runs; the commands left in the reply are then skipped.
            if (!self || self->token_ != token) {
                co_return;
            }
            co_await executeCommand(self, token, std::move(command));
        }
    } else if (reply->status == kStatusPending) {
        // Skips the state change when the phase is already pending.
        if (self->value().phase != SupportPhase::pending) {
            self->setValue(self->value().copyWith({.phase = SupportPhase::pending}));
        }
    } else {
        // Any status other than active or pending ends the session on this side.
        co_await finishLocally(self);
    }
}

QCoro::Task<void> RemoteSupportNotifier::executeCommand(QPointer<RemoteSupportNotifier> self,
                                                        QString token, Json command) {
    const std::shared_ptr<RemoteSupportDataSource> api = self->api_;
    auto run = self->runner_.run(self->value().scopes, std::move(command));
    const std::optional<SupportCommandOutcome> outcome = co_await std::move(run);
    if (!outcome) {
        co_return;
    }
    // The change is recorded and saved before the result is reported, so it can be rolled back
    // even when the report fails. If the session ended meanwhile it is not recorded, though the
    // result is still sent with the token passed in.
    if (outcome->change && self && self->token_ == token) {
        std::vector<SupportChange> changes = self->value().changes;
        // Newest first.
        changes.insert(changes.begin(), *outcome->change);
        self->setValue(self->value().copyWith({.changes = std::move(changes)}));
        if (self) {
            co_await persist(self);
        }
    }

    QString failure;
    try {
        auto report = api->submitResult(token, outcome->id, outcome->result, outcome->status);
        co_await std::move(report);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // A second report is tried only for a command that finished as done but whose result could not
    // be delivered; it carries the delivery error in place of the result. If that fails as well,
    // the command is given up.
    if (failure.isEmpty() || outcome->status != SupportCommandRunner::kDone) {
        co_return;
    }
    appLog().w(
        kLogTag,
        maskToken(QStringLiteral("command %1 failed: %2").arg(outcome->type, failure), token));
    Json result = Json::object();
    result["error"] = failure.toStdString();
    try {
        auto report =
            api->submitResult(token, outcome->id, std::move(result), SupportCommandRunner::kError);
        co_await std::move(report);
    } catch (...) {
    }
}

QCoro::Task<void> RemoteSupportNotifier::persist(QPointer<RemoteSupportNotifier> self) {
    const std::shared_ptr<KvStore> store = self->settingsStore_;
    ProtectedStore& protectedStore = self->protectedStore_;
    // Copied before any wait, so the choice between saving and deleting, and the masking of a
    // failure, follow the same token even if the session ends meanwhile.
    const std::optional<QString> token = self->token_;
    QString failure;
    try {
        // Reached when a change is rolled back after the session has ended: there is nothing to
        // resume, so both entries are removed.
        if (!token) {
            store->deleteKey(SavedSupportSession::kSavedSessionKey);
            auto removal = protectedStore.remove(SavedSupportSession::kTokenKey);
            co_await std::move(removal);
        } else {
            store->put(SavedSupportSession::kSavedSessionKey, savedFrom(self->value()).toMap());
            auto write = protectedStore.write(SavedSupportSession::kTokenKey, *token);
            co_await std::move(write);
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!failure.isEmpty()) {
        appLog().w(kLogTag, maskToken(QStringLiteral("persist failed: ") + failure, token));
    }
}

QCoro::Task<void> RemoteSupportNotifier::dropSaved(QPointer<RemoteSupportNotifier> self) {
    const std::shared_ptr<KvStore> store = self->settingsStore_;
    ProtectedStore& protectedStore = self->protectedStore_;
    try {
        store->deleteKey(SavedSupportSession::kSavedSessionKey);
    } catch (const std::exception&) {
    }
    // Separate from the block above, so the token is still removed when deleting the record
    // throws.
    try {
        auto removal = protectedStore.remove(SavedSupportSession::kTokenKey);
        co_await std::move(removal);
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> RemoteSupportNotifier::finishLocally(QPointer<RemoteSupportNotifier> self) {
    // These three steps come before the first wait. A poll in flight then finds a different token
    // and a request in flight a different generation, and both drop their answers.
    self->timer_.cancel();
    self->token_.reset();
    ++self->generation_;
    const std::shared_ptr<KvStore> store = self->settingsStore_;
    ProtectedStore& protectedStore = self->protectedStore_;
    QString failure;
    try {
        store->deleteKey(SavedSupportSession::kSavedSessionKey);
        auto removal = protectedStore.remove(SavedSupportSession::kTokenKey);
        co_await std::move(removal);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!failure.isEmpty()) {
        appLog().w(kLogTag, QStringLiteral("state cleanup failed: ") + failure);
    }
    if (self) {
        // Reached even when the cleanup failed. Until then a pending or active session keeps its
        // phase, so new requests are turned away while its entries are being removed.
        self->setValue(RemoteSupportState());
    }
}

QCoro::Task<void> RemoteSupportNotifier::endSession() {
    const QPointer<RemoteSupportNotifier> self(this);
    // While a request is still waiting for its grant there is no token to send; finishLocally
    // raises the generation, and the request itself ends the grant when it arrives.
    if (token_) {
        const std::shared_ptr<RemoteSupportDataSource> api = api_;
        try {
            auto call = api->end(*token_);
            co_await std::move(call);
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
    }
    co_await finishLocally(self);
}

QCoro::Task<void> RemoteSupportNotifier::rollback(SupportChange change) {
    const QPointer<RemoteSupportNotifier> self(this);
    const QPointer<AppSettingsNotifier> settings(&settings_);
    // Puts the earlier values back first. If this throws, the exception reaches the caller and the
    // change stays in the list, where it can be rolled back again.
    co_await settings->applyRemotePatch(change.before);
    if (!self) {
        co_return;
    }
    // Read after the wait, so changes recorded while the patch was applied are kept.
    std::vector<SupportChange> changes = value().changes;
    std::erase_if(changes, [&](const SupportChange& entry) { return entry.id == change.id; });
    setValue(value().copyWith({.changes = std::move(changes)}));
    if (self) {
        co_await persist(self);
    }
}

std::unique_ptr<RemoteSupportNotifier> HolderFactory<RemoteSupportNotifier>::create(
    AppContainer& container) {
    const PlatformBundle& platform = container.platform();
    return std::make_unique<RemoteSupportNotifier>(
        std::make_shared<RemoteSupportDataSource>(platform.scheduler, makerHosts()),
        container.get<AppSettingsNotifier>(), platform.storage.settingsBox(),
        platform.protectedStore, platform.scheduler);
}

}  // namespace orvane
