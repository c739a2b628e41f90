// The app lock's service over a real "settings" store in a private folder, a fake protected store,
// a fake local authentication and a virtual clock.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/security/app_lock_service.h"
#include "app/core/storage/kv_store.h"
#include "app/core/utils/base64.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/forwarding_store_file.h"
#include "tests/support/run_on_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace keys = app_lock_keys;

// OpenSSL's own PBKDF2, the reference for ours.
QByteArray referenceKey(const QString& pin, const QByteArray& salt) {
    // PBKDF2 works on bytes, so the PIN's encoding is part of the stored format: four Arabic-Indic
    // digits become eight UTF-8 bytes. A change of encoding would lock out such a PIN although its
    // characters stayed the same.
    const QByteArray password = pin.toUtf8();
    QByteArray key(32, '\0');
    // OpenSSL returns 1 on success. The 120,000 rounds, SHA-256 and 32-byte length are written out
    // here on purpose apart from derivePinKey, so a changed parameter there shows up as a
    // mismatch.
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()),
                                static_cast<int>(salt.size()), 120000, EVP_sha256(), 32,
                                reinterpret_cast<unsigned char*>(key.data())),
              1);
    return key;
}

QString base64(const QByteArray& bytes) {
    return QString::fromStdString(encodeBase64(bytes));
}

// Text that does not decode gives a ten-byte marker. It can equal neither a 16-byte salt nor a
// 32-byte key, so a comparison fails with a readable value instead of reading an empty optional.
QByteArray fromBase64(const QString& text) {
    return decodeBase64(QStringView(text)).value_or(QByteArray("not base64"));
}

// Gives each test a service over a store file of its own. Tests act through service_ and then look
// at settings_ and protected_ directly, so they check what was really stored and not just what the
// service says about it. The clock is virtual, so anything that waits has to be driven by run() or
// by advancing clock_.
class AppLockServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        openService();
    }
    void TearDown() override {
        // The service goes before its store is closed, so no service is left working on a closed
        // store.
        service_.reset();
        settings_->close();
    }

    void openService() {
        KvStoreOptions options;
        options.name = QStringLiteral("settings");
        options.folder = dir_.path();
        // The lambda holds a share of the same flag, not a copy of its value, so a test can turn
        // write failures on and off after the store has been opened.
        options.fileFactory = [failing = failWrites_] {
            return std::make_unique<test::SwitchableStoreFile>(failing);
        };
        settings_ = KvStore::open(options);
        // The protected store, authentication and clock are the fixture's own objects and outlive
        // each service. After restart() they keep their state, and only the settings are read
        // anew.
        service_ = std::make_unique<AppLockService>(settings_, protected_, auth_, clock_);
    }
    // As after a restart of the program: the store read again from its file.
    void restart() {
        service_.reset();
        settings_->close();
        openService();
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        // Key derivation pauses on clock_, which moves only when told to, so waiting for the task
        // without turning the clock would not end.
        return test::runOnClock(clock_, std::move(task));
    }

    // Reads the store without the service, so looking at a value cannot set off the copy from the
    // protected store. A missing key gives nullopt, while a value of another type gives a marker
    // text, so the two are not confused.
    std::optional<QString> stored(const char* key) const {
        const auto value = settings_->get(QString::fromLatin1(key));
        if (!value) {
            return std::nullopt;
        }
        return value->is_string() ? QString::fromStdString(value->get<std::string>())
                                  : QStringLiteral("<not text>");
    }
    void store(const char* key, const QString& value) {
        settings_->put(QString::fromLatin1(key), value.toStdString());
    }
    // A PIN as an older version left it in the protected store.
    void storeProtected(const QString& pin, const QByteArray& salt) {
        // The key comes from OpenSSL and not from derivePinKey, so accepting this PIN also proves
        // that hashes made elsewhere with the same parameters still verify.
        protected_.values[keys::pinHash] = base64(referenceKey(pin, salt));
        protected_.values[keys::pinSalt] = base64(salt);
        protected_.values[keys::pinLength] = QString::number(pin.size());
    }

    QTemporaryDir dir_;
    std::shared_ptr<bool> failWrites_ = std::make_shared<bool>(false);
    std::shared_ptr<KvStore> settings_;
    test::FakeProtectedStore protected_;
    test::FakeLocalAuth auth_;
    test::FakeScheduler clock_;
    // Declared last and so destroyed first, while the objects it was built with still exist.
    std::unique_ptr<AppLockService> service_;
};

// ---- key derivation ---------------------------------------------------------------------------

TEST_F(AppLockServiceTest, DerivationEqualsOpenSslsPbkdf2) {
    const QByteArray counting = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray falling = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");
    struct Case {
        QString pin;
        QByteArray salt;
    };
    // The falling salt starts with bytes above 0x7f, which would give another key if they were
    // mishandled as signed numbers. The empty PIN checks that a password of length zero is still
    // derived and not refused.
    const Case cases[] = {
        {QStringLiteral("1234"), counting},
        {QStringLiteral("87654321"), falling},
        {QString(), counting},
        // Over one HMAC block: the key is hashed first.
        {QString(100, QLatin1Char('7')), falling},
        {QStringLiteral("\u0661\u0662\u0663\u0664"), counting},  // Arabic-Indic digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        // Compared as hex so that a failure prints readable keys.
        EXPECT_EQ(run(derivePinKey(c.pin, c.salt, clock_)).toHex(),
                  referenceKey(c.pin, c.salt).toHex());
    }
    // The same two as printed by `openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:PIN
    // -kdfopt hexsalt:SALT -kdfopt iter:120000 PBKDF2`.
    EXPECT_EQ(run(derivePinKey(QStringLiteral("1234"), counting, clock_)).toHex(),
              "5070321ca34dbdafe9b25371d1c0f83bcafe073fbae1f2274f00a6d6c68e9899");
    // Fixed values guard against referenceKey and derivePinKey being changed together: if both
    // took another round count they would still agree with each other, but not with these.
    EXPECT_EQ(run(derivePinKey(QStringLiteral("87654321"), falling, clock_)).toHex(),
              "85664edf2611a55f016ddec6f6fa615b962b9af9c750f10d6db5e3bdcb04fa33");
}

TEST_F(AppLockServiceTest, DerivationLetsTheLoopRunForOneMillisecondAfterEvery2000Rounds) {
    // 120,000 rounds in slices of 2,000: 59 pauses between the 60 slices.
    auto outcome =
        test::startTask(derivePinKey(QStringLiteral("1234"), QByteArray(16, 'x'), clock_));
    EXPECT_FALSE(outcome->done);
    // The first slice runs before any pause, so after 58 pauses 59 slices are done, which is
    // 118,000 rounds. The 59th millisecond lets the last 2,000 run, and no pause follows them.
    clock_.advance(58ms);
    EXPECT_FALSE(outcome->done);
    clock_.advance(1ms);
    // Fatal on failure, because the result is taken on the next line and exists only once the task
    // is done.
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(test::takeResult(outcome), referenceKey(QStringLiteral("1234"), QByteArray(16, 'x')));
}

// ---- PIN --------------------------------------------------------------------------------------

TEST_F(AppLockServiceTest, SetPinStoresSaltHashAndLengthThatVerifyOnlyThatPin) {
    store(keys::biometric, QStringLiteral("true"));
    run(service_->setPin(QStringLiteral("482915")));

    const QString saltText = stored(keys::pinSalt).value_or(QString());
    const QString hashText = stored(keys::pinHash).value_or(QString());
    // Padded Base64 turns each started group of three bytes into four characters: 16 bytes make 6
    // groups and 24 characters, 32 bytes make 11 groups and 44 characters.
    EXPECT_EQ(saltText.size(), 24);
    EXPECT_EQ(hashText.size(), 44);
    const QByteArray salt = fromBase64(saltText);
    ASSERT_EQ(salt.size(), 16);
    EXPECT_EQ(fromBase64(hashText), referenceKey(QStringLiteral("482915"), salt));
    EXPECT_EQ(stored(keys::pinLength), QStringLiteral("6"));
    EXPECT_EQ(stored(keys::biometric), QStringLiteral("true")) << "the switch is left as it is";
    // A new PIN goes to the settings only; the protected store is read for older PINs but gets
    // nothing from setPin.
    EXPECT_TRUE(protected_.values.empty());

    struct Case {
        const char* pin;
        bool accepted;
    };
    // The wrong PINs differ in the last digit, in the first digit, in the order of the last two,
    // by one digit too many, by one too few, and by being empty. A comparison that looked at only
    // part of the PIN would accept one of them.
    for (const Case& c :
         {Case{"482915", true}, Case{"482916", false}, Case{"382915", false}, Case{"482951", false},
          Case{"4829150", false}, Case{"48291", false}, Case{"", false}}) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(run(service_->verifyPin(QString::fromLatin1(c.pin))), c.accepted);
    }
    EXPECT_TRUE(run(service_->isPinSet()));
    EXPECT_EQ(run(service_->pinLength()), 6);

    // The same PIN again: a new salt, so a new hash.
    run(service_->setPin(QStringLiteral("482915")));
    // With a reused salt the same PIN would give the same hash, so both values have to differ from
    // the first ones.
    EXPECT_NE(stored(keys::pinSalt), saltText);
    EXPECT_NE(stored(keys::pinHash), hashText);
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("482915"))));

    // Reading the file again shows that the PIN reached the disk and not just the open store.
    restart();
    EXPECT_TRUE(run(service_->isPinSet()));
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("482915"))));
}

TEST_F(AppLockServiceTest, FreshInstallHasNoPinAndNothingToVerify) {
    EXPECT_FALSE(run(service_->isPinSet()));
    EXPECT_EQ(run(service_->pinLength()), std::nullopt);
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("0000"))));
    EXPECT_FALSE(run(service_->isBiometricEnabled()));
    // Asking must not write: looking for an older PIN and finding none leaves no empty records
    // behind.
    EXPECT_EQ(settings_->size(), 0u);
}

TEST_F(AppLockServiceTest, BadlyStoredValuesReadAsTheirMeaningOrFailVerification) {
    run(service_->setPin(QStringLiteral("2468")));
    const QString goodSalt = *stored(keys::pinSalt);
    const QByteArray goodKey = fromBase64(*stored(keys::pinHash));

    // The switch is on only for exactly "true".
    for (const char* text : {"True", "1", "TRUE", "", "true "}) {
        SCOPED_TRACE(text);
        store(keys::biometric, QString::fromLatin1(text));
        // The comparison is exact, with no trimming and no change of case, so a damaged value
        // reads as off.
        EXPECT_FALSE(run(service_->isBiometricEnabled()));
    }
    store(keys::biometric, QStringLiteral("true"));
    EXPECT_TRUE(run(service_->isBiometricEnabled()));

    // The length is a decimal number or nothing.
    for (const char* text : {"x", "", " 4", "4.0", "99999999999"}) {
        SCOPED_TRACE(text);
        store(keys::pinLength, QString::fromLatin1(text));
        // Blanks, fractions and values too large for an int all give no length. 99999999999 is
        // above 2,147,483,647 and must not come back wrapped or cut.
        EXPECT_EQ(run(service_->pinLength()), std::nullopt);
    }
    settings_->put(QString::fromLatin1(keys::pinLength), 4);
    EXPECT_EQ(run(service_->pinLength()), std::nullopt) << "a number that is not text";

    // A key one byte short never matches, however equal its bytes are.
    store(keys::pinHash, base64(goodKey.left(31)));
    // The 31 bytes are the true start of the derived key, so a comparison over the shorter of the
    // two lengths would accept them. The lengths have to be compared as well.
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("2468"))));

    // Text that is not Base64 is an error for the caller, not a wrong PIN.
    store(keys::pinHash, QStringLiteral("not base64!"));
    EXPECT_THROW(run(service_->verifyPin(QStringLiteral("2468"))), FormatError);
    // The good hash is put back before the salt is damaged, so the next error can come only from
    // the salt.
    store(keys::pinHash, base64(goodKey));
    store(keys::pinSalt, QStringLiteral("%%%%"));
    EXPECT_THROW(run(service_->verifyPin(QStringLiteral("2468"))), FormatError);
    store(keys::pinSalt, goodSalt);
    // With both values restored the PIN works again, which ties the failures above to the damaged
    // values alone.
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("2468"))));

    // A salt without a hash, or a hash without a salt, opens nothing.
    settings_->deleteKey(QString::fromLatin1(keys::pinHash));
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("2468"))));
    store(keys::pinHash, base64(goodKey));
    settings_->deleteKey(QString::fromLatin1(keys::pinSalt));
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("2468"))));

    // A hash that is no text is no PIN.
    settings_->put(QString::fromLatin1(keys::pinHash), 7);
    EXPECT_FALSE(run(service_->isPinSet()));
}

// ---- older versions' PIN in the protected store ------------------------------------------------

TEST_F(AppLockServiceTest, PinOfAnOlderVersionIsCopiedFromTheProtectedStoreAndKeptThere) {
    const QByteArray salt(16, '\x42');
    storeProtected(QStringLiteral("13579"), salt);
    protected_.values[keys::biometric] = QStringLiteral("true");
    // Taken before the first reader runs, so it can show later that the copy removed and changed
    // nothing at its source.
    const auto before = protected_.values;

    EXPECT_TRUE(run(service_->isPinSet()));
    // The hash is copied as it stands. It could not be derived anew, since the PIN itself is not
    // known at this point.
    EXPECT_EQ(stored(keys::pinHash), before.at(keys::pinHash));
    EXPECT_EQ(stored(keys::pinSalt), base64(salt));
    EXPECT_EQ(stored(keys::pinLength), QStringLiteral("5"));
    EXPECT_EQ(stored(keys::biometric), QStringLiteral("true"));
    EXPECT_EQ(protected_.values, before);
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("13579"))));
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("13578"))));

    // Once copied, the protected store is not asked again.
    protected_.failReads = true;
    // Any further read of the protected store would now fail, so these answers must come from the
    // settings.
    EXPECT_TRUE(run(service_->isPinSet()));
    EXPECT_EQ(run(service_->pinLength()), 5);
}

TEST_F(AppLockServiceTest, MigrationCopiesOnlyAWholePinAndRunsBeforeEachReader) {
    const QByteArray salt(16, '\x07');
    struct Case {
        const char* name;
        bool hash;
        bool salt;
        bool length;
        bool copied;
    };
    // Hash and salt are needed together, since neither verifies a PIN alone. The length is
    // optional: without it the PIN is still copied and works, but pinLength has no answer.
    const Case cases[] = {
        {"hash without salt", true, false, true, false},
        {"salt without hash", false, true, true, false},
        {"hash and salt, no length", true, true, false, true},
        {"all three", true, true, true, true},
    };
    // Each reader that runs the migration.
    enum class Reader { isPinSet, pinLength, verifyPin };
    for (const Case& c : cases) {
        for (const Reader reader : {Reader::isPinSet, Reader::pinLength, Reader::verifyPin}) {
            SCOPED_TRACE(std::string(c.name) + " / reader " +
                         std::to_string(static_cast<int>(reader)));
            // One service goes through all twelve passes, with both stores emptied each time. The
            // copy must therefore depend on what is stored, not on a note in memory that it has
            // already run.
            settings_->clear();
            protected_.values.clear();
            storeProtected(QStringLiteral("8642"), salt);
            if (!c.hash) {
                protected_.values.erase(keys::pinHash);
            }
            if (!c.salt) {
                protected_.values.erase(keys::pinSalt);
            }
            if (!c.length) {
                protected_.values.erase(keys::pinLength);
            }
            switch (reader) {
                case Reader::isPinSet:
                    EXPECT_EQ(run(service_->isPinSet()), c.copied);
                    break;
                case Reader::pinLength:
                    EXPECT_EQ(run(service_->pinLength()),
                              c.copied && c.length ? std::optional<int>(4) : std::nullopt);
                    break;
                case Reader::verifyPin:
                    EXPECT_EQ(run(service_->verifyPin(QStringLiteral("8642"))), c.copied);
                    break;
            }
            // The hash and salt arrive together or not at all, whichever reader came first; half a
            // PIN in the settings would open nothing.
            EXPECT_EQ(stored(keys::pinHash).has_value(), c.copied);
            EXPECT_EQ(stored(keys::pinSalt).has_value(), c.copied);
            EXPECT_EQ(stored(keys::pinLength).has_value(), c.copied && c.length);
            EXPECT_FALSE(stored(keys::biometric).has_value());
        }
    }
}

TEST_F(AppLockServiceTest, ASetPinIsNeverReplacedByTheOlderVersionsPin) {
    storeProtected(QStringLiteral("1111"), QByteArray(16, '\x01'));
    // No reader has run yet, so the older PIN is still uncopied when the new one is set. The
    // verifications that follow do run the copy step, and it must leave the new PIN alone.
    run(service_->setPin(QStringLiteral("2222")));
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("2222"))));
    EXPECT_FALSE(run(service_->verifyPin(QStringLiteral("1111"))));
}

// ---- disabling and the biometric switch -------------------------------------------------------

TEST_F(AppLockServiceTest, DisableLockRemovesEveryTraceFromBothStores) {
    run(service_->disableLock());  // nothing stored: no error
    storeProtected(QStringLiteral("1111"), QByteArray(16, '\x01'));
    protected_.values[keys::biometric] = QStringLiteral("true");
    // This entry and app_locale below do not belong to the lock. They show that disabling removes
    // the lock's own keys and does not clear either store.
    protected_.values[QStringLiteral("proxy_password_v1")] = QStringLiteral("kept");
    run(service_->setPin(QStringLiteral("2222")));
    run(service_->setBiometricEnabled(true));
    store("app_locale", QStringLiteral("en"));

    run(service_->disableLock());
    for (const char* key : {keys::pinHash, keys::pinSalt, keys::pinLength, keys::biometric}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(stored(key).has_value());
        EXPECT_FALSE(protected_.values.contains(QString::fromLatin1(key)));
    }
    EXPECT_EQ(stored("app_locale"), QStringLiteral("en"));
    EXPECT_EQ(protected_.values.size(), 1u);
    // isPinSet looks in the protected store when the settings hold no PIN, so an older copy left
    // there would come back here and lock the user in again.
    EXPECT_FALSE(run(service_->isPinSet())) << "nothing left to bring back";
    EXPECT_FALSE(run(service_->isBiometricEnabled()));
}

TEST_F(AppLockServiceTest, BiometricSwitchIsStoredAsTrueOrFalse) {
    run(service_->setBiometricEnabled(true));
    EXPECT_EQ(stored(keys::biometric), QStringLiteral("true"));
    EXPECT_TRUE(run(service_->isBiometricEnabled()));
    // Switching off writes "false" and keeps the record, unlike disableLock, which removes the
    // key.
    run(service_->setBiometricEnabled(false));
    EXPECT_EQ(stored(keys::biometric), QStringLiteral("false"));
    EXPECT_FALSE(run(service_->isBiometricEnabled()));
}

TEST_F(AppLockServiceTest, WriteFailuresReachTheCallerAndChangeNothing) {
    run(service_->setPin(QStringLiteral("1357")));
    const auto hash = stored(keys::pinHash);
    *failWrites_ = true;
    EXPECT_THROW(run(service_->setPin(QStringLiteral("2468"))), StoreIoError);
    EXPECT_THROW(run(service_->setBiometricEnabled(true)), StoreIoError);
    EXPECT_THROW(run(service_->disableLock()), StoreIoError);
    *failWrites_ = false;
    // The open store could still hold the right values in memory while the file is damaged, so the
    // checks below read the file anew, with writes working again.
    restart();
    // An equal hash also means the old salt is still in place, as the new PIN's record would
    // differ in both.
    EXPECT_EQ(stored(keys::pinHash), hash);
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("1357"))));
    EXPECT_FALSE(stored(keys::biometric).has_value());
}

// ---- biometrics -------------------------------------------------------------------------------

TEST_F(AppLockServiceTest, BiometricsAreUsableOnlyWhenEveryAnswerIsYes) {
    struct Case {
        const char* name;
        bool supported;
        bool checkable;
        bool enrolled;
        bool fails;
        bool usable;
    };
    // Each row after the first spoils a single answer and leaves the others at yes, so every
    // condition is shown to be enough on its own to refuse.
    const Case cases[] = {
        {"all yes", true, true, true, false, true},
        {"not supported", false, true, true, false, false},
        {"cannot check", true, false, true, false, false},
        {"none enrolled", true, true, false, false, false},
        {"system error", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auth_.deviceSupported = c.supported;
        auth_.biometricsCheckable = c.checkable;
        auth_.enrolled =
            c.enrolled ? std::vector{BiometricType::face} : std::vector<BiometricType>{};
        auth_.fail = c.fails;
        // In the last row the system call fails, and the service has to turn that into a plain no
        // instead of passing the error on.
        EXPECT_EQ(run(service_->canUseBiometrics()), c.usable);
    }
}

TEST_F(AppLockServiceTest, BiometricPromptGivesTheUsersAnswerAndFalseOnErrors) {
    auth_.withBiometrics();
    auth_.userPasses = true;
    EXPECT_TRUE(run(service_->authenticateBiometric(QStringLiteral("Authenticate to open"))));
    auth_.userPasses = false;
    EXPECT_FALSE(run(service_->authenticateBiometric(QStringLiteral("again"))));
    auth_.fail = true;
    EXPECT_FALSE(run(service_->authenticateBiometric(QStringLiteral("broken"))));
    // The failed prompt is listed too, so the reason text reached the system unchanged in all
    // three calls and the last false is not from skipping the prompt.
    EXPECT_EQ(auth_.biometricReasons,
              (QStringList{QStringLiteral("Authenticate to open"), QStringLiteral("again"),
                           QStringLiteral("broken")}));
    EXPECT_TRUE(auth_.confirmReasons.isEmpty()) << "the lock never takes the device password";
}

// ---- overlapping calls ------------------------------------------------------------------------

TEST_F(AppLockServiceTest, ResetDuringAPinChangeIsNotUndoneByIt) {
    run(service_->setPin(QStringLiteral("1111")));
    auto change = test::startTask(service_->setPin(QStringLiteral("2222")));
    // The PIN change is still deriving its key when the reset is called. If the reset ran at once,
    // the change would write its PIN afterwards and the lock would be back.
    auto reset = test::startTask(service_->disableLock());
    test::turnUntilDone(clock_, change, reset);
    test::takeResult(change);
    test::takeResult(reset);
    EXPECT_FALSE(run(service_->isPinSet()));
    EXPECT_FALSE(stored(keys::pinSalt).has_value());
}

TEST_F(AppLockServiceTest, ChangesTakeEffectInCallOrder) {
    auto first = test::startTask(service_->setPin(QStringLiteral("1111")));
    auto switchOn = test::startTask(service_->setBiometricEnabled(true));
    // Five digits against the first PIN's four, so the stored length tells which change came last.
    auto second = test::startTask(service_->setPin(QStringLiteral("22222")));
    auto switchOff = test::startTask(service_->setBiometricEnabled(false));
    // Nothing after the first change has run while it derives its key.
    EXPECT_FALSE(stored(keys::biometric).has_value());
    // Only now does the clock move. The switch needs no derivation and would have been stored
    // already if it did not wait for the change before it.
    test::turnUntilDone(clock_, first, switchOn, second, switchOff);
    EXPECT_TRUE(run(service_->verifyPin(QStringLiteral("22222"))));
    EXPECT_EQ(run(service_->pinLength()), 5);
    EXPECT_EQ(stored(keys::biometric), QStringLiteral("false"));
}

// A protected store that answers with what it held when asked, a few milliseconds later, like a
// keychain behind a bus.
class SlowProtectedStore final : public ProtectedStore {
  public:
    SlowProtectedStore(ProtectedStore& inner, Scheduler& clock) : inner_(inner), clock_(clock) {}
    // The key is taken by value because the coroutine is suspended while it waits, and a reference
    // could outlive the caller's string.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The value is fetched before the delay, so a removal during those 5 ms does not alter the
        // answer. This makes the reader hold a PIN that may be gone by the time it is stored.
        auto value = co_await inner_.read(key);
        co_await clock_.delay(5ms);
        co_return value;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await inner_.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await inner_.remove(key); }

  private:
    ProtectedStore& inner_;
    Scheduler& clock_;
};

TEST_F(AppLockServiceTest, ResetWhileAnOlderPinIsBeingCopiedLeavesNoPin) {
    SlowProtectedStore slow(protected_, clock_);
    // A second service over the same settings, used instead of service_, which stays idle here.
    // The slow store is declared first so that it outlives this service.
    AppLockService service(settings_, slow, auth_, clock_);
    storeProtected(QStringLiteral("1111"), QByteArray(16, '\x01'));

    auto reading = test::startTask(service.isPinSet());
    // Called while the copy is waiting for the protected store. Without an order between the two,
    // the reset would clear both stores and the copy would then write the old PIN into the
    // settings.
    auto reset = test::startTask(service.disableLock());
    test::turnUntilDone(clock_, reading, reset);
    EXPECT_TRUE(test::takeResult(reading)) << "the copy ran first";
    test::takeResult(reset);
    // The copy's own true above is correct for its moment; after the reset neither the settings
    // nor the protected store may give a PIN.
    EXPECT_FALSE(run(service.isPinSet()));
    EXPECT_TRUE(protected_.values.empty());
}

}  // namespace
}  // namespace orvane
