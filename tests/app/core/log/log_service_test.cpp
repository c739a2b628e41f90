/*
 * Checks the process-wide log: masking of secrets, the limit on kept entries, the developer log
 * and the delivery to listeners. A logged message is masked, stored as a shared entry and passed
 * to the developer log during the call, while listeners hear of it only when the event loop
 * delivers posted events. The tests therefore check the entries right away and call runEventLoop()
 * before they check what listeners saw. A listener stays subscribed only as long as its
 * LogSubscription object holds the subscription.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "app/core/log/developer_log.h"
#include "app/core/log/log_service.h"

namespace orvane {
namespace {

struct DeveloperLine {
    QString message;
    int level;
    QString name;
    // Lets whole lists of recorded lines be compared in one expectation.
    bool operator==(const DeveloperLine&) const = default;
};

class RecordingDeveloperLog final : public DeveloperLog {
  public:
    void write(const QString& message, int level, const QString& name) override {
        lines.push_back({message, level, name});
    }
    std::vector<DeveloperLine> lines;
};

// Delivers what is already posted to any object and returns without waiting, so the tests need no
// sleeps.
void runEventLoop() {
    QCoreApplication::sendPostedEvents();
}

// The log is one per process: every test starts from an empty log, no pending deliveries and a
// recording developer log, and puts the default sink back afterwards.
class LogServiceTest : public testing::Test {
  protected:
    // The first pass delivers what an earlier test left in the queue, the second whatever clear()
    // posts. The recorder goes in last, so it sees only the lines of its own test.
    void SetUp() override {
        runEventLoop();
        appLog().clear();
        runEventLoop();
        appLog().setDeveloperLog(&developerLog);
    }
    // The recorder is a member of the fixture and dies with it, while the log lives on and would
    // keep a pointer to it; hence the default sink goes back in here.
    void TearDown() override {
        appLog().setDeveloperLog(&defaultDeveloperLog());
        appLog().clear();
        runEventLoop();
    }

    static QStringList messages(const std::vector<LogEntryPtr>& entries) {
        QStringList out;
        for (const LogEntryPtr& entry : entries) {
            out << entry->message;
        }
        return out;
    }

    RecordingDeveloperLog developerLog;
};

TEST_F(LogServiceTest, EachLevelStoresTheMaskedMessageAndTellsTheDeveloperLog) {
    EXPECT_EQ(&appLog(), &LogService::instance());
    // A null `shorthand` means that the level is logged through log() itself, as for verbose; the
    // other levels go through their short method.
    struct Case {
        LogLevel level;
        void (LogService::*shorthand)(const QString&, const QString&);
        int value;
        QChar letter;
        const char* name;
    };
    const std::vector<Case> cases{
        {LogLevel::verbose, nullptr, 300, u'V', "verbose"},
        {LogLevel::debug, &LogService::d, 500, u'D', "debug"},
        {LogLevel::info, &LogService::i, 800, u'I', "info"},
        {LogLevel::warning, &LogService::w, 900, u'W', "warning"},
        {LogLevel::error, &LogService::e, 1000, u'E', "error"},
    };
    // Holds two kinds of secret at once, a link and a JSON password, to show that one message gets
    // both replaced while the words and the key around them stay.
    const QString message = QStringLiteral("using vless://id@h:1 with {\"password\": \"p\"}");
    const QString masked = QStringLiteral("using <redacted-link> with {\"password\": \"***\"}");
    // The tag is a caller's fixed text and is never masked, even when it looks like a link.
    const QString tag = QStringLiteral("vless://tag@h");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logLevelValue(c.level), c.value);
        EXPECT_EQ(logLevelLetter(c.level), c.letter);
        EXPECT_EQ(logLevelName(c.level), QString::fromLatin1(c.name));

        appLog().clear();
        developerLog.lines.clear();
        const auto before = std::chrono::system_clock::now();
        if (c.shorthand != nullptr) {
            (appLog().*c.shorthand)(tag, message);
        } else {
            appLog().log(c.level, tag, message);
        }
        const auto after = std::chrono::system_clock::now();

        const std::vector<LogEntryPtr> entries = appLog().entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->level, c.level);
        EXPECT_EQ(entries[0]->tag, tag);
        EXPECT_EQ(entries[0]->message, masked);
        // The lower bound is cut to whole microseconds because a stored time may be cut too. With
        // `before` at 7.3 µs, an entry made at 7.6 µs and stored as 7 would otherwise seem too
        // early. The upper bound needs no such step, since cutting only lowers a time.
        EXPECT_GE(entries[0]->time, std::chrono::floor<std::chrono::microseconds>(before));
        EXPECT_LE(entries[0]->time, after);
        // The developer log must get the masked text as well, together with the numeric level and
        // the tag as its name.
        EXPECT_EQ(developerLog.lines, (std::vector<DeveloperLine>{{masked, c.value, tag}}));
    }
}

// A default QString is null, not just empty; it must still give one entry and one developer line,
// both without text.
TEST_F(LogServiceTest, EmptyMessageStaysEmptyInTheEntryAndTheDeveloperLog) {
    appLog().i(QStringLiteral("VPN"), QString());
    ASSERT_EQ(appLog().entries().size(), 1u);
    EXPECT_TRUE(appLog().entries()[0]->message.isEmpty());
    ASSERT_EQ(developerLog.lines.size(), 1u);
    EXPECT_TRUE(developerLog.lines[0].message.isEmpty());
}

// Lines added this way get the fixed tag "xray". Masking ends at the space after the link, so the
// rest of the line survives.
TEST_F(LogServiceTest, XrayLinesAreMaskedButNeverReachTheDeveloperLog) {
    appLog().addXrayLine(LogLevel::warning, QStringLiteral("[Warning] dial trojan://pw@h:443 x"));
    ASSERT_EQ(appLog().entries().size(), 1u);
    const LogEntryPtr entry = appLog().entries()[0];
    EXPECT_EQ(entry->tag, QStringLiteral("xray"));
    EXPECT_EQ(entry->level, LogLevel::warning);
    EXPECT_EQ(entry->message, QStringLiteral("[Warning] dial <redacted-link> x"));
    EXPECT_TRUE(developerLog.lines.empty());
}

TEST_F(LogServiceTest, KeepsTheNewest2000InOrder) {
    const std::vector<LogEntryPtr> empty = appLog().entries();
    // One message more than the log keeps, so exactly the oldest, "1", falls out. Index k then
    // holds k + 2: index 0 is "2" and index 1999 is "2001".
    for (int i = 1; i <= 2001; ++i) {
        appLog().d(QStringLiteral("t"), QString::number(i));
    }
    const std::vector<LogEntryPtr> entries = appLog().entries();
    ASSERT_EQ(entries.size(), LogService::kMaxEntries);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        ASSERT_EQ(entries[k]->message, QString::number(static_cast<int>(k) + 2)) << k;
    }
    // This list was taken before the loop and must not have grown with the log.
    EXPECT_TRUE(empty.empty());

    // Pushes "2" out of the log, while the list taken earlier still starts with it.
    appLog().d(QStringLiteral("t"), QStringLiteral("2002"));
    EXPECT_EQ(appLog().entries().front()->message, QStringLiteral("3"));
    EXPECT_EQ(entries.front()->message, QStringLiteral("2")) << "a copy must not follow the log";
}

TEST_F(LogServiceTest, ClearEmptiesTheLogAndFiresOnlyOnClearOnce) {
    appLog().i(QStringLiteral("a"), QStringLiteral("one"));
    appLog().i(QStringLiteral("a"), QStringLiteral("two"));
    const std::vector<LogEntryPtr> copy = appLog().entries();

    // Both listeners join after the two entries were logged. An entry count of 0 therefore shows
    // that old entries are not replayed and that a clear is not reported as an entry.
    int entryCalls = 0;
    int clearCalls = 0;
    LogSubscription onEntry = appLog().onEntry([&](const LogEntryPtr&) { ++entryCalls; });
    LogSubscription onClear = appLog().onClear([&] { ++clearCalls; });
    appLog().clear();

    // The entries are gone as soon as clear() returns; only the notice to the listeners waits. The
    // earlier copy keeps its entries alive.
    EXPECT_TRUE(appLog().entries().empty());
    EXPECT_EQ(clearCalls, 0) << "delivery waits for the event loop";
    runEventLoop();
    EXPECT_EQ(clearCalls, 1);
    EXPECT_EQ(entryCalls, 0);
    EXPECT_EQ(messages(copy), (QStringList{"one", "two"}));
}

TEST_F(LogServiceTest, ListenersRunLaterInOrderWithTheStoredEntries) {
    std::vector<LogEntryPtr> seen;
    QStringList events;
    LogSubscription entries = appLog().onEntry([&](const LogEntryPtr& entry) {
        seen.push_back(entry);
        events << "entry " + entry->message;
    });
    LogSubscription clears = appLog().onClear([&] { events << "clear"; });

    appLog().i(QStringLiteral("t"), QStringLiteral("1"));
    appLog().i(QStringLiteral("t"), QStringLiteral("2"));
    // Taken before the clear, because afterwards the log no longer holds the first two entries
    // that the pointers below are compared with.
    const std::vector<LogEntryPtr> kept = appLog().entries();
    appLog().clear();
    appLog().i(QStringLiteral("t"), QStringLiteral("3"));
    EXPECT_TRUE(events.isEmpty());

    runEventLoop();
    // Entries and clears share one order. Entries 1 and 2 still arrive although the log was
    // cleared before delivery began, and the clear keeps its place between 2 and 3.
    EXPECT_EQ(events, (QStringList{"entry 1", "entry 2", "clear", "entry 3"}));
    ASSERT_EQ(seen.size(), 3u);
    // Shared, not copied: listeners get the very objects the log keeps.
    EXPECT_EQ(seen[0], kept[0]);
    EXPECT_EQ(seen[1], kept[1]);
    EXPECT_EQ(seen[2], appLog().entries()[0]);
}

// Who hears an event is settled when it happens, but a subscription that ends before delivery gets
// nothing. The late listeners join after "A" and the clear, so they miss both, though neither has
// been delivered yet.
TEST_F(LogServiceTest, EventsReachOnlyTheListenersSubscribedWhenTheyHappened) {
    QStringList early;
    QStringList late;
    QStringList cancelled;
    QStringList destroyed;
    LogSubscription earlySub =
        appLog().onEntry([&](const LogEntryPtr& entry) { early << entry->message; });
    LogSubscription cancelledSub =
        appLog().onEntry([&](const LogEntryPtr& entry) { cancelled << entry->message; });
    // Held by pointer so that the test can destroy the subscription at a chosen moment, to compare
    // with an explicit cancel().
    auto destroyedSub = std::make_unique<LogSubscription>(
        appLog().onEntry([&](const LogEntryPtr& entry) { destroyed << entry->message; }));
    int lateClears = 0;

    appLog().i(QStringLiteral("t"), QStringLiteral("A"));
    appLog().clear();
    LogSubscription lateSub =
        appLog().onEntry([&](const LogEntryPtr& entry) { late << entry->message; });
    LogSubscription lateClearSub = appLog().onClear([&] { ++lateClears; });
    appLog().i(QStringLiteral("t"), QStringLiteral("B"));
    // Both listeners were subscribed when "A" and "B" were logged; ending them now must drop the
    // deliveries still waiting for them.
    cancelledSub.cancel();
    destroyedSub.reset();
    EXPECT_FALSE(cancelledSub.isActive());

    runEventLoop();
    EXPECT_EQ(early, (QStringList{"A", "B"}));
    EXPECT_EQ(late, (QStringList{"B"}));
    EXPECT_EQ(lateClears, 0);
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_TRUE(destroyed.isEmpty());
}

TEST_F(LogServiceTest, MovedSubscriptionKeepsListening) {
    QStringList seen;
    LogSubscription target;
    {
        LogSubscription source =
            appLog().onEntry([&](const LogEntryPtr& entry) { seen << entry->message; });
        // The move leaves the source inactive, so its destructor at the end of this block must not
        // end the subscription that `target` now holds.
        target = std::move(source);
        EXPECT_FALSE(source.isActive());
    }
    ASSERT_TRUE(target.isActive());
    appLog().i(QStringLiteral("t"), QStringLiteral("kept"));
    runEventLoop();
    EXPECT_EQ(seen, (QStringList{"kept"}));

    // Assigning an empty subscription ends the one held before, so the next message finds no
    // listener.
    target = LogSubscription();
    appLog().i(QStringLiteral("t"), QStringLiteral("dropped"));
    runEventLoop();
    EXPECT_EQ(seen, (QStringList{"kept"}));
}

TEST_F(LogServiceTest, ThrowingListenerDoesNotStopTheOthersOrTheLoop) {
    QStringList seen;
    // The thrower subscribes before the recorder, so an exception that stopped the delivery would
    // keep the recorder from seeing the entry.
    LogSubscription thrower =
        appLog().onEntry([](const LogEntryPtr&) { throw std::runtime_error("listener bug"); });
    // An int is not a std::exception, so a catch for that type alone would let it through to the
    // event loop.
    LogSubscription clearThrower = appLog().onClear([] { throw 42; });
    LogSubscription recorder =
        appLog().onEntry([&](const LogEntryPtr& entry) { seen << entry->message; });

    appLog().i(QStringLiteral("t"), QStringLiteral("1"));
    appLog().clear();
    appLog().i(QStringLiteral("t"), QStringLiteral("2"));
    runEventLoop();
    // Seeing "2" shows that delivery goes on after both kinds of exception, the entry listener's
    // and the clear listener's.
    EXPECT_EQ(seen, (QStringList{"1", "2"}));
}

TEST_F(LogServiceTest, EntryLoggedByAListenerIsDeliveredOnALaterTurn) {
    QStringList seen;
    LogSubscription echo = appLog().onEntry([&](const LogEntryPtr& entry) {
        seen << entry->message;
        // Only the first message is echoed; answering the echo too would log without end.
        if (entry->message == QStringLiteral("first")) {
            appLog().i(QStringLiteral("t"), QStringLiteral("echo"));
            EXPECT_EQ(seen, (QStringList{"first"})) << "no re-entrant delivery";
        }
    });
    appLog().i(QStringLiteral("t"), QStringLiteral("first"));
    // The first pass delivers "first", and the second leaves room for the echo logged during it.
    // What must hold is that the echo never arrives inside the callback that logs it.
    runEventLoop();
    runEventLoop();
    EXPECT_EQ(seen, (QStringList{"first", "echo"}));
}

TEST_F(LogServiceTest, DefaultDeveloperLogShowsOnlyWarningsAndErrorsByDefault) {
    struct Captured {
        QtMsgType type;
        QString category;
        QString text;
    };
    // Static because a Qt message handler is a plain function pointer, so the lambda cannot
    // capture a local list. It is cleared first, since its content would survive a repeated run of
    // the test.
    static std::vector<Captured> captured;
    captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            captured.push_back({type, QString::fromLatin1(context.category), text});
        });

    appLog().setDeveloperLog(&defaultDeveloperLog());
    appLog().d(QStringLiteral("VPN"), QStringLiteral("quiet"));
    appLog().i(QStringLiteral("VPN"), QStringLiteral("quiet too"));
    appLog().w(QStringLiteral("VPN"), QStringLiteral("tunnel vless://x down"));
    appLog().e(QStringLiteral("Crash"), QStringLiteral("boom"));
    // Without a sink, the next message is still stored but shown nowhere.
    appLog().setDeveloperLog(nullptr);
    appLog().e(QStringLiteral("Crash"), QStringLiteral("unseen"));
    // Put back before the first ASSERT, which returns from the test when it fails and would leave
    // the capturing handler installed.
    qInstallMessageHandler(previous);

    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].type, QtWarningMsg);
    EXPECT_EQ(captured[0].category, QStringLiteral("orvane.devlog"));
    EXPECT_EQ(captured[0].text, QStringLiteral("[VPN] tunnel <redacted-link> down"));
    EXPECT_EQ(captured[1].type, QtCriticalMsg);
    EXPECT_EQ(captured[1].text, QStringLiteral("[Crash] boom"));
    // All five messages are kept, the two quiet ones and the unseen one included, although only
    // two reached the Qt handler.
    EXPECT_EQ(appLog().entries().size(), 5u) << "the sink does not decide what is kept";
}

}  // namespace
}  // namespace orvane
