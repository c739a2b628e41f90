/*
 * Runs the holders of theme mode, accent colour, language and onboarding against a real store in a
 * temporary folder. A holder reads its key when it is made, so the store has to be open by then.
 * The setters of the first three announce a change and then write it, while accept() writes first
 * and announces last. Writes pass through RefusingFile, which lets a test cut them off, and
 * reopen() shows what reached the file.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/providers/appearance/accent_color_notifier.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/forwarding_store_file.h"

namespace orvane {
namespace {

using test::awaitTask;

// A store file whose writes fail once the test's allowance of batches is used up, as on a full
// disk. A store writes a batch at its end offset, in more than one call at that offset.
class RefusingFile final : public test::ForwardingStoreFile {
  public:
    explicit RefusingFile(std::shared_ptr<int> allowedBatches)
        : allowedBatches_(std::move(allowedBatches)) {}
    // With an allowance of 1, a first call at offset 100 uses it up and records 100, a second call
    // at 100 passes as part of the same batch, and a call at 180 is refused. A refused call does
    // not record its offset, so a retry there is refused as well.
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        if (offset != batchStart_) {
            if (*allowedBatches_ == 0) {
                return false;
            }
            // A negative allowance is never counted down and so means no limit.
            if (*allowedBatches_ > 0) {
                --*allowedBatches_;
            }
            batchStart_ = offset;
        }
        return real().writeAt(offset, data, length);
    }

  private:
    std::shared_ptr<int> allowedBatches_;
    // No real offset is -1, so the first write always counts as a new batch.
    qint64 batchStart_ = -1;
};

// The real "settings" store in a private folder; reopen() is a restart.
class AppearanceNotifiersTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        reopen();
    }
    void TearDown() override {
        store_->close();
        // The language outlives the fixture, so it is put back for whichever test runs next in
        // this process.
        CurrentAppLocale::setLocale(AppLocale());
    }

    void reopen() {
        if (store_) {
            // The old store is closed before the same folder is opened again.
            store_->close();
        }
        KvStoreOptions options{store_names::settings, dir_.path(), nullptr};
        // A local copy lets the factory capture the counter alone instead of the fixture. Each
        // file it makes draws on that one allowance.
        const std::shared_ptr<int> allowed = allowedWrites_;
        options.fileFactory = [allowed] { return std::make_unique<RefusingFile>(allowed); };
        store_ = KvStore::open(options);
    }

    // From now on only `count` more batches reach the file (-1: all).
    void allowWrites(int count) { *allowedWrites_ = count; }

    std::optional<Json> stored(const QString& key) const { return store_->get(key); }

    // What freshly made holders read, as one line.
    std::string readAll() const {
        // The holders are temporaries, so every call reads the store afresh. The parts are mode,
        // colour in hex, language and onboarding: "system ff5c6bc0 ru new" is what an empty store
        // gives.
        const QString line =
            ThemeModeNotifier().modeName() + u' ' +
            QString::number(AccentColorNotifier().value(), 16) + u' ' +
            LocaleNotifier().languageCode() + u' ' +
            QString::fromLatin1(OnboardingNotifier(clock_).completed() ? "accepted" : "new");
        return line.toStdString();
    }

    QTemporaryDir dir_;
    std::shared_ptr<int> allowedWrites_ = std::make_shared<int>(-1);
    std::shared_ptr<KvStore> store_;
    test::FakeScheduler clock_;
};

// Keys are read exactly as written, and a value of the wrong kind reads as absent instead of
// failing the holder that the root view needs to start.
TEST_F(AppearanceNotifiersTest, EachHolderReadsItsKeyAndTakesAnythingElseAsAbsent) {
    struct Case {
        const char* key;
        Json value;
        const char* expected;
    };
    // Names must match in case as well. The colour -16777216 is 0xFF000000 as a signed 32-bit
    // number, so it reads as ff000000. 4.0 and 2.0 are floating-point values in JSON and count as
    // the wrong kind, even though they are whole. A terms version counts as accepted from 2
    // upwards, so 3 passes and 1 does not.
    const std::vector<Case> cases{
        {"theme_mode", "light", "light ff5c6bc0 ru new"},
        {"theme_mode", "dark", "dark ff5c6bc0 ru new"},
        {"theme_mode", "Dark", "system ff5c6bc0 ru new"},
        {"theme_mode", 2, "system ff5c6bc0 ru new"},
        {"accent_color", 0xFF10B981LL, "system ff10b981 ru new"},
        {"accent_color", -16777216, "system ff000000 ru new"},
        {"accent_color", "0xFF10B981", "system ff5c6bc0 ru new"},
        {"accent_color", 4.0, "system ff5c6bc0 ru new"},
        {"app_locale", "en", "system ff5c6bc0 en new"},
        {"app_locale", "EN", "system ff5c6bc0 ru new"},
        {"app_locale", "de", "system ff5c6bc0 ru new"},
        {"app_locale", Json::array({"en"}), "system ff5c6bc0 ru new"},
        {"terms_accepted_version", 1, "system ff5c6bc0 ru new"},
        {"terms_accepted_version", 2, "system ff5c6bc0 ru accepted"},
        {"terms_accepted_version", 3, "system ff5c6bc0 ru accepted"},
        {"terms_accepted_version", "2", "system ff5c6bc0 ru new"},
        {"terms_accepted_version", 2.0, "system ff5c6bc0 ru new"},
    };
    EXPECT_EQ(readAll(), "system ff5c6bc0 ru new") << "an empty store";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        store_->put(QString::fromUtf8(c.key), c.value);
        EXPECT_EQ(readAll(), c.expected);
        // Removing the key returns the store to its defaults, so each row is judged alone.
        store_->deleteKey(QString::fromUtf8(c.key));
    }
}

TEST_F(AppearanceNotifiersTest, SettersAnnounceBeforeTheyWrite) {
    ThemeModeNotifier mode;
    std::optional<Json> storedWhenAnnounced;
    // The listener looks into the store at the moment of the announcement: the key is still absent
    // there and present once the task is done.
    const ListenerHandle handle = mode.listen([&](const ThemeMode*, const ThemeMode& next) {
        EXPECT_EQ(next, ThemeMode::dark);
        storedWhenAnnounced = stored("theme_mode");
    });
    awaitTask(mode.setThemeMode(ThemeMode::dark));
    EXPECT_EQ(storedWhenAnnounced, std::nullopt);
    EXPECT_EQ(stored("theme_mode"), Json("dark"));
}

// The interface changes at once, so a write that fails later must not take the change back; the
// caller hears of the failure.
TEST_F(AppearanceNotifiersTest, AFailedWriteKeepsTheAnnouncedStateAndReachesTheCaller) {
    ThemeModeNotifier mode;
    AccentColorNotifier accent;
    LocaleNotifier locale;
    // Cut off only after the holders are made, so the failures below come from their setters.
    allowWrites(0);

    EXPECT_THROW(awaitTask(mode.setThemeMode(ThemeMode::light)), StoreIoError);
    EXPECT_EQ(mode.value(), ThemeMode::light);
    EXPECT_THROW(awaitTask(accent.setAccentColor(0xFFEF4444)), StoreIoError);
    EXPECT_EQ(accent.value(), 0xFFEF4444u);
    // The language starts as ru, so the toggle selects en and keeps it although the write fails.
    EXPECT_THROW(awaitTask(locale.toggle()), StoreIoError);
    EXPECT_EQ(locale.languageCode(), u"en");

    // Discards what the store holds in memory, so the next read shows only what the file contains.
    reopen();
    EXPECT_EQ(readAll(), "system ff5c6bc0 ru new") << "nothing reached the file";
}

TEST_F(AppearanceNotifiersTest, ChoosingTheSameModeAgainWritesItAgain) {
    ThemeModeNotifier mode;
    awaitTask(mode.setThemeMode(ThemeMode::dark));
    // The store appends, so a larger file shows that a second write took place even though the
    // value is the same.
    const qint64 sizeAfterFirst = QFileInfo(store_->path()).size();
    int announcements = 0;
    const ListenerHandle handle =
        mode.listen([&](const ThemeMode*, const ThemeMode&) { ++announcements; });
    awaitTask(mode.setThemeMode(ThemeMode::dark));
    EXPECT_GT(QFileInfo(store_->path()).size(), sizeAfterFirst);
    EXPECT_EQ(announcements, 0) << "an equal value is no change";
}

// The language is process-wide: the text object of QML and l10nOf() follow the holder, already
// when the holder's listeners hear of the change.
TEST_F(AppearanceNotifiersTest, TogglingTheLanguageStoresTheCodeAndSwitchesTheTexts) {
    // Stored directly, so the holder has to pick up a language other than the default.
    store_->put(QStringLiteral("app_locale"), "en");
    LocaleNotifier locale;
    EXPECT_FALSE(l10nOf().isRu()) << "the stored language is current once the holder is made";

    QString heard;
    // Reads through l10nOf() and not from the value passed in, which shows that the process-wide
    // language has switched by the time listeners run.
    const ListenerHandle handle =
        locale.listen([&](const AppLocale*, const AppLocale&) { heard = l10nOf().connected(); });
    awaitTask(locale.toggle());
    EXPECT_EQ(stored("app_locale"), Json("ru"));
    EXPECT_EQ(heard, u"Подключено");
    EXPECT_EQ(locale.strings().connected(), u"Подключено");

    awaitTask(locale.toggle());
    EXPECT_EQ(stored("app_locale"), Json("en"));
    EXPECT_EQ(l10nOf().connected(), u"Connected");
    EXPECT_EQ(locale.strings().connected(), u"Connected");
}

TEST_F(AppearanceNotifiersTest, AcceptStoresTheVersionThenTheTimeThenAnnounces) {
    // Moves the clock off a whole second, so the stored time must carry all six digits of its
    // fraction.
    clock_.setNow(test::FakeScheduler::defaultStart() + std::chrono::microseconds(123456));
    OnboardingNotifier onboarding(clock_);
    ASSERT_FALSE(onboarding.completed());

    // Only the version gets through: the time fails, and nothing is announced.
    allowWrites(1);
    bool announced = false;
    const ListenerHandle handle =
        onboarding.listen([&](const bool*, const bool&) { announced = true; });
    // The version and the time go out as separate batches, so an allowance of 1 splits them: the
    // version is stored, the time is refused, and the exception leaves before the announcement.
    EXPECT_THROW(awaitTask(onboarding.accept()), StoreIoError);
    EXPECT_EQ(stored("terms_accepted_version"), Json(2));
    EXPECT_EQ(stored("terms_accepted_at"), std::nullopt);
    EXPECT_FALSE(announced);

    allowWrites(-1);
    // Calling it again after a failure goes through both writes and then announces.
    awaitTask(onboarding.accept());
    EXPECT_TRUE(announced);
    // The expected text is built in local time from the instant at which the fake clock starts, so
    // the test holds in any time zone.
    const QString local = QDateTime::fromSecsSinceEpoch(1767225600, Qt::LocalTime)
                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    EXPECT_EQ(stored("terms_accepted_at"), Json((local + QStringLiteral(".123456")).toStdString()));
}

TEST(LocalIsoTimeTest, MillisecondsAlwaysAndMicrosecondsWhenThereAreAny) {
    const auto start = test::FakeScheduler::defaultStart();
    const QString seconds = QDateTime::fromSecsSinceEpoch(1767225600, Qt::LocalTime)
                                .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The fraction has three digits when the microseconds are a multiple of 1000 and six
    // otherwise, padded with zeros: 123000 gives .123 and 5 gives .000005.
    const std::vector<std::pair<int, const char*>> cases{
        {0, ".000"}, {123000, ".123"}, {123456, ".123456"}, {5, ".000005"}, {999999, ".999999"}};
    for (const auto& [micros, fraction] : cases) {
        SCOPED_TRACE(micros);
        EXPECT_EQ(localIsoTime(start + std::chrono::microseconds(micros)),
                  seconds + QString::fromLatin1(fraction));
    }
}

TEST_F(AppearanceNotifiersTest, EveryChoiceSurvivesARestart) {
    {
        ThemeModeNotifier mode;
        AccentColorNotifier accent;
        LocaleNotifier locale;
        OnboardingNotifier onboarding(clock_);
        awaitTask(mode.setThemeMode(ThemeMode::dark));
        awaitTask(accent.setAccentColor(0xFF10B981));
        awaitTask(locale.setLocale(AppLocale(u"en")));
        awaitTask(onboarding.accept());
    }
    // The holders above are gone by now, so the values read next can come only from the file.
    reopen();
    EXPECT_EQ(readAll(), "dark ff10b981 en accepted");
    EXPECT_EQ(stored("accent_color"), Json(0xFF10B981LL)) << "the ARGB value as an integer";
}

TEST_F(AppearanceNotifiersTest, AHolderCannotBeMadeWhileTheStoreIsClosed) {
    // TearDown() closes the store once more, so close() has to accept a second call.
    store_->close();
    // The constructor itself throws, since that is where a holder reads its key.
    EXPECT_THROW(ThemeModeNotifier(), StateError);
    EXPECT_THROW(OnboardingNotifier{clock_}, StateError);
}

}  // namespace
}  // namespace orvane
