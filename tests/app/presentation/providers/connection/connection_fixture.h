/*
 * Builds the objects that connection control needs, runs them against scripted fakes and records
 * what they do. SetUp() prepares the storage and the settings; the other holders are made together
 * by the first call of notifier(), which also attaches the listeners that fill events_. A test
 * starts work with connect() or disconnect() and moves it on with run(), since nothing waits in
 * real time. One clock, scheduler_, times the repository calls, the probes and the events, and
 * start_ is the zero point from which they are reported.
 */
#pragma once

// Connection control on real stores in a private folder (settings, presets, the stored selection)
// with a scripted VPN repository, server repository and probes, all in virtual time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/data/datasources/preset_local_datasource.h"
#include "app/l10n/app_locale.h"
#include "app/presentation/providers/connection/connect_notifier.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/fakes/scripted_connection.h"
#include "tests/support/app_stores.h"
#include "tests/support/await_task.h"

namespace orvane::test {

using namespace std::chrono_literals;

// The last part of the address is the hash of the id modulo 200 plus 1, so it lies between 1 and
// 200: a hash of 405 gives 6. Two ids can share an address, so tests should tell servers apart by
// id and read the address from the profile.
inline ServerProfile makeServer(const QString& id, const QString& name,
                                std::optional<QString> subscribeUrl = std::nullopt,
                                std::int64_t sortIndex = 0,
                                const QString& protocol = QStringLiteral("vless")) {
    return ServerProfile(
        ServerProfile::Fields{.id = id,
                              .name = name,
                              .protocol = protocol,
                              .address = QStringLiteral("198.51.100.%1").arg(qHash(id) % 200 + 1),
                              .port = 443,
                              .subscribeUrl = std::move(subscribeUrl),
                              .sortIndex = sortIndex});
}

// The members are open to the tests, which script the fakes and read the records directly. Holders
// behind a unique_ptr are null until notifier() has run, so a test that uses one of them directly
// has to call notifier() first.
class ConnectionFixture : public testing::Test {
  public:
    // One recorded moment: milliseconds since start_ and a text whose first word names the kind.
    // Comparison and printing let whole lists be checked at once, with readable output on a
    // mismatch.
    struct Event {
        qint64 ms;
        QString what;
        friend bool operator==(const Event&, const Event&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Event& e) {
            return os << e.ms << " " << e.what.toStdString();
        }
    };

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The expected toasts are English sentences, so the language must not depend on the
        // machine.
        CurrentAppLocale::setLocale(AppLocale(u"en"));
        // Tasks started with spawn() have nobody waiting for them. Their escaped errors are
        // collected here, and TearDown() fails the test if there were any.
        setEscapedErrorHandler([this](const std::string& what, const std::string& error) {
            escaped_.push_back(what + ": " + error);
        });
        appLog().clear();
        storage_ = std::make_unique<AppLocalStorage>(storageKeys_, storeHome(),
                                                     dir_.filePath(QStringLiteral("program")));
        // The settings box comes from the storage, so the storage has to be ready before the
        // settings holder is made.
        awaitTask(storage_->initialize());
        settings_ = std::make_unique<AppSettingsNotifier>(storage_->settingsBox(), protected_);
        awaitTask(settings_->loaded());
    }

    // Takes things down in the reverse order of their use: the holders refer to the settings, and
    // the settings to the stores. The error handler captures this fixture and must be gone before
    // the fixture is. The message reads front() safely, because gtest evaluates it only when the
    // check fails.
    void TearDown() override {
        dropHolders();
        settings_.reset();
        closeStores();
        storage_.reset();
        setEscapedErrorHandler(nullptr);
        CurrentAppLocale::setLocale(AppLocale());
        EXPECT_TRUE(escaped_.empty()) << escaped_.front();
    }

    static void closeStores() { test::closeAppStores(); }

    // Drops the holders (not the settings) and what was recorded; the next use makes them again,
    // reading the stores afresh.
    void rebuild() {
        // The scripted answers and recorded calls of vpn_ and probes_ stay, so a test clears those
        // itself. Time does not go back either; only its zero point moves.
        dropHolders();
        events_.clear();
        appLog().clear();
        start_ = scheduler_.now();
    }

    QString storeHome() const { return dir_.filePath(QStringLiteral("Documents")); }

    // Puts the patch over the stored settings map.
    void patchSettings(const Json& patch) { awaitTask(settings_->applyRemotePatch(patch)); }

    // The holders, made on first use so a test can prepare the stores and servers first.
    ConnectNotifier& notifier() {
        // The order follows the references: the selection needs the servers, and the notifier
        // needs all the others. The listeners come last, when everything they listen to exists.
        if (!notifier_) {
            presets_ = std::make_unique<PresetNotifier>(presetSource_);
            servers_ = std::make_unique<AllServersProvider>(serverRepo_);
            selection_ = std::make_unique<SelectedServerController>(*servers_);
            isConnected_ = std::make_unique<IsConnectedProvider>(vpn_);
            stats_ = std::make_unique<VpnStatsProvider>(vpn_);
            notifier_ = std::make_unique<ConnectNotifier>(
                ConnectDependencies{vpn_, probes_, scheduler_, *settings_, *presets_, *servers_,
                                    *selection_, phase_, toast_, *isConnected_, *stats_});
            watch();
        }
        return *notifier_;
    }
    SelectedServerController& selection() {
        // Makes the holders if needed; without this call the pointer could still be null.
        notifier();
        return *selection_;
    }
    AllServersProvider& servers() {
        notifier();
        return *servers_;
    }

    qint64 nowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now() - start_)
            .count();
    }

    // Runs the event loop's queued work without moving time.
    static void settle() {
        // Several rounds, so that work queued by a resumed task gets its turn as well.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
        }
    }
    // Moves virtual time on. Timers fire at their exact times, whatever the step.
    void run(std::chrono::milliseconds span, std::chrono::milliseconds step = 10ms) {
        // Started tasks must reach their first wait before time moves, or that wait would begin
        // too late.
        settle();
        for (std::chrono::milliseconds done{0}; done < span; done += step) {
            // The last step is cut to what is left: 2500 ms in steps of 1 s go as 1000, 1000 and
            // 500. Work that a timer puts in the event queue runs in the settle() after the step
            // and sees the step's end as the present. Exact times therefore need a step that
            // divides them.
            scheduler_.advance(std::min(step, span - done));
            settle();
        }
    }

    void connect(const ServerProfile& server, bool fastSwitch = false) {
        // Does not wait for the attempt to end. It goes as far as it can without time passing, and
        // run() carries it on.
        spawn(notifier().connect(server, fastSwitch), "test connect");
        settle();
    }
    void disconnect() {
        spawn(notifier().disconnect(), "test disconnect");
        settle();
    }

    // "<method> <ms>" of every repository call but isConnected.
    std::vector<Event> stopsAndStarts() const {
        std::vector<Event> out;
        for (const auto& call : vpn_.calls) {
            // State queries are left out, because how often the tunnel is asked about is not what
            // these lists check. A start of server a after 400 ms becomes {400, "connect a"}, and
            // a stop has no id.
            if (call.method != u"isConnected") {
                out.push_back(
                    {std::chrono::duration_cast<std::chrono::milliseconds>(call.at - start_)
                         .count(),
                     call.method + (call.server ? u' ' + call.server->id() : QString())});
            }
        }
        return out;
    }
    // Picks one kind of event by its first word, in the order recorded, so that a test can check
    // phases without naming the toasts in between.
    std::vector<Event> eventsOf(const QString& prefix) const {
        std::vector<Event> out;
        for (const Event& e : events_) {
            if (e.what.startsWith(prefix)) {
                out.push_back(e);
            }
        }
        return out;
    }
    // The messages the holder logged, each as "<letter> <message>".
    static QStringList vpnLog() {
        QStringList out;
        for (const LogEntryPtr& entry : appLog().entries()) {
            // Other parts write to the same log, so entries are chosen by the notifier's tag.
            if (entry->tag == ConnectNotifier::kLogTag) {
                out.append(QString(logLevelLetter(entry->level)) + u' ' + entry->message);
            }
        }
        return out;
    }
    std::optional<QString> storedSelection() const {
        // Reads the store and not the holder, which shows that a selection was really written.
        const std::optional<Json> stored =
            KvStore::find(store_names::settings)->get(SelectedServerController::kStoreKey);
        return stored ? std::optional<QString>(QString::fromStdString(stored->get<std::string>()))
                      : std::nullopt;
    }

    QTemporaryDir dir_;
    FakeProtectedStore storageKeys_;
    FakeProtectedStore protected_;
    // Must stand before start_, vpn_ and probes_, which are initialised from it in the order of
    // declaration.
    FakeScheduler scheduler_;
    TimePoint start_ = scheduler_.now();
    ScriptedVpnRepository vpn_{scheduler_};
    ScriptedServerRepository serverRepo_;
    ScriptedProbes probes_{scheduler_};
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppSettingsNotifier> settings_;
    PresetLocalDataSource presetSource_;
    std::unique_ptr<PresetNotifier> presets_;
    std::unique_ptr<AllServersProvider> servers_;
    std::unique_ptr<SelectedServerController> selection_;
    // The phase and the toast are plain members and survive rebuild() with their last value,
    // unlike the holders around them.
    VpnPhaseProvider phase_;
    VpnToastProvider toast_;
    std::unique_ptr<IsConnectedProvider> isConnected_;
    std::unique_ptr<VpnStatsProvider> stats_;
    std::unique_ptr<ConnectNotifier> notifier_;
    std::vector<Event> events_;
    std::vector<std::string> escaped_;

  private:
    void dropHolders() {
        // Listeners go first, so that none of them fires while its holder is being destroyed. The
        // notifier follows, as it refers to all the others, and the selection goes before the
        // servers it was built on.
        listeners_.clear();
        notifier_.reset();
        selection_.reset();
        stats_.reset();
        isConnected_.reset();
        servers_.reset();
        presets_.reset();
    }

    void watch() {
        listeners_.push_back(phase_.listen([this](const VpnPhase*, const VpnPhase& next) {
            events_.push_back({nowMs(), QStringLiteral("phase ") + memberName(next)});
        }));
        listeners_.push_back(toast_.listen([this](const VpnToast*, const VpnToast& next) {
            // A toast state without a text is not a message and is not recorded.
            if (next.text) {
                events_.push_back({nowMs(), QStringLiteral("toast ") + *next.text});
            }
        }));
        listeners_.push_back(
            notifier_->listen([this](const ConnectStatus*, const ConnectStatus& next) {
                // Loading is tested first, so a status that is loading counts as that even if it
                // also carries an error.
                events_.push_back({nowMs(), next.isLoading() ? QStringLiteral("value loading")
                                            : next.hasError()
                                                ? QStringLiteral("value error ") + next.errorText()
                                                : QStringLiteral("value data")});
            }));
        listeners_.push_back(selection_->listen(
            [this](const std::optional<ServerProfile>*, const std::optional<ServerProfile>& next) {
                events_.push_back({nowMs(), QStringLiteral("selected ") +
                                                (next ? next->id() : QStringLiteral("none"))});
            }));
    }

    // Declared last and so destroyed first, before the holders and the event list that the
    // callbacks use.
    std::vector<ListenerHandle> listeners_;
};

}  // namespace orvane::test
