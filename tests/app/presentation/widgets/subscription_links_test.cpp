// Opening a provider's links: which texts reach the desktop's opener and which are refused, and a
// new mail that falls back to the clipboard and the app snack bar.

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <stdexcept>

#include "app/core/log/log_service.h"
#include "app/l10n/app_strings.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/snack_bar_host.h"
#include "app/presentation/widgets/subscription_links.h"
#include "tests/fakes/fake_desktop_services.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane {
namespace {

// Looks through the whole application log, including entries written before the test, so a test
// that relies on it clears the log first.
bool loggedWarningNaming(const QString& text) {
    for (const auto& entry : appLog().entries()) {
        if (entry->level == LogLevel::warning && entry->message.contains(text)) {
            return true;
        }
    }
    return false;
}

TEST(LaunchSubscriptionLinkTest, OnlyWebMailAndMessengerLinksLeaveTheProgram) {
    struct Case {
        const char* text;
        const char* opened;  // null: nothing reaches the opener
    };
    const Case cases[] = {
        {"https://provider.example/path?q=1", "https://provider.example/path?q=1"},
        {"  http://provider.example  ", "http://provider.example"},
        {"HTTPS://Provider.example/", "https://provider.example/"},
        {"tg://resolve?domain=provider", "tg://resolve?domain=provider"},
        {"mailto:help@provider.example", "mailto:help@provider.example"},
        {"file:///C:/Windows/System32/calc.exe", nullptr},
        {"FILE:///etc/passwd", nullptr},
        {"\\\\evil.example\\share\\run.exe", nullptr},
        {"C:\\Windows\\System32\\calc.exe", nullptr},
        {"ms-settings:privacy", nullptr},
        {"javascript:alert(1)", nullptr},
        {"custom-handler://do?x=1", nullptr},
        {"provider.example/no-scheme", nullptr},
        {"http://bad host", nullptr},
        {"   ", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new launcher for each case, so the count of opened links covers this text alone.
        test::FakeUrlLauncher launcher;
        const bool launched = launchSubscriptionLink(&launcher, QString::fromUtf8(c.text));
        if (c.opened != nullptr) {
            EXPECT_TRUE(launched);
            ASSERT_EQ(launcher.opened.size(), 1);
            EXPECT_EQ(launcher.opened.front(), QUrl(QString::fromUtf8(c.opened)));
        } else {
            EXPECT_FALSE(launched);
            EXPECT_TRUE(launcher.opened.isEmpty());
        }
    }
    test::FakeUrlLauncher launcher;
    EXPECT_FALSE(launchSubscriptionLink(&launcher, std::nullopt));
    // A missing launcher gives the same plain false as a refused link, so callers need no check of
    // their own.
    EXPECT_FALSE(launchSubscriptionLink(nullptr, QStringLiteral("https://provider.example")));
}

TEST(LaunchSubscriptionLinkTest, ARefusedSchemeIsLoggedWithoutTheRestOfTheLink) {
    // The log is shared by the tests in this program; an old entry naming "file" would let the
    // first check pass by accident.
    appLog().clear();
    test::FakeUrlLauncher launcher;
    launchSubscriptionLink(&launcher, QStringLiteral("file:///home/user/secret-token-123"));
    EXPECT_TRUE(loggedWarningNaming(QStringLiteral("\"file\"")));
    // The rest of a link can hold an access token, so the warning names the scheme and nothing
    // after it.
    EXPECT_FALSE(loggedWarningNaming(QStringLiteral("secret-token-123")));
}

TEST(LaunchSubscriptionLinkTest, ALauncherThatSaysNoIsNotAnError) {
    test::FakeUrlLauncher launcher;
    launcher.accepts = false;
    EXPECT_FALSE(launchSubscriptionLink(&launcher, QStringLiteral("tg://resolve?domain=x")));
    // The link was handed over once: a refusal by the desktop is reported as false and not tried
    // again.
    EXPECT_EQ(launcher.opened.size(), 1);
}

class ThrowingLauncher final : public UrlLauncher {
  public:
    // Stands for a desktop call that fails by exception; the caller must treat it like a launcher
    // that returns false.
    bool open(const QUrl&) override { throw std::runtime_error("no desktop"); }
};

class EmailOrCopyTest : public testing::Test {
  protected:
    // Reads page_ at the time of the call, so a test that resets it first passes a null page.
    void run(UrlLauncher* launcher) {
        launchEmailOrCopy(launcher, &clipboard_, snackBars_, page_.get(),
                          QStringLiteral("help@orvane.example"), strings_,
                          QStringLiteral("Bug report & logs?"));
    }

    test::FakeScheduler clock_;
    Theme theme_;
    SnackBarHost snackBars_{clock_, theme_};
    test::FakeClipboard clipboard_;
    // Held by pointer so that one test can destroy the page while the clipboard and the snack bar
    // host live on.
    std::unique_ptr<QObject> page_ = std::make_unique<QObject>();
    AppStrings strings_{AppLocale(u"en")};
};

TEST_F(EmailOrCopyTest, AMailProgramGetsTheAddressAndTheEncodedSubject) {
    test::FakeUrlLauncher launcher;
    run(&launcher);
    ASSERT_EQ(launcher.opened.size(), 1);
    // The subject is percent-encoded: a bare "&" would end it and start another mail field, so
    // "Bug report & logs?" turns its spaces, "&" and "?" into %20, %26 and %3F.
    EXPECT_EQ(launcher.opened.front().toEncoded(),
              QByteArray("mailto:help@orvane.example?subject=Bug%20report%20%26%20logs%3F"));
    EXPECT_TRUE(clipboard_.text().isEmpty());
    EXPECT_FALSE(snackBars_.showing());
}

TEST_F(EmailOrCopyTest, WithoutAMailProgramTheAddressIsCopiedAndSaidSo) {
    test::FakeUrlLauncher refusing;
    refusing.accepts = false;
    ThrowingLauncher throwing;
    // A refusal, an exception and a missing launcher must all end in the same fallback.
    for (UrlLauncher* launcher :
         {static_cast<UrlLauncher*>(&refusing), static_cast<UrlLauncher*>(&throwing),
          static_cast<UrlLauncher*>(nullptr)}) {
        // Both results are reset before each round, or the copy and message left by the previous
        // launcher would satisfy the checks.
        snackBars_.clearAll();
        clipboard_.setText(QString());
        run(launcher);
        EXPECT_EQ(clipboard_.text(), QStringLiteral("help@orvane.example"));
        ASSERT_TRUE(snackBars_.showing());
        EXPECT_TRUE(snackBars_.appStyle());
        EXPECT_EQ(snackBars_.icon(), QStringLiteral("mail"));
        EXPECT_EQ(snackBars_.title(), QStringLiteral("Email app not found"));
        EXPECT_EQ(snackBars_.subtitle(), QStringLiteral("Copied: help@orvane.example"));
        EXPECT_EQ(snackBars_.accentColor(), theme_.primary());
    }
}

TEST_F(EmailOrCopyTest, APageThatIsGoneStillGetsTheCopyButNoSnackBar) {
    test::FakeUrlLauncher refusing;
    refusing.accepts = false;
    // The message belongs to the page that asked for it, so without the page it is dropped; the
    // copy does not depend on the page and still happens.
    page_.reset();
    run(&refusing);
    EXPECT_EQ(clipboard_.text(), QStringLiteral("help@orvane.example"));
    EXPECT_FALSE(snackBars_.showing());
}

TEST(MailtoUrlTest, AnAddressCannotAddHeadersOfItsOwn) {
    // The "?" and "=" in the address become %3F and %3D, so "bcc" stays part of the recipient and
    // does not become a field of the mail.
    const QUrl url = mailtoUrl(QStringLiteral("a@b.example?bcc=c@d.example"), QStringLiteral("Hi"));
    EXPECT_EQ(url.toEncoded(), QByteArray("mailto:a@b.example%3Fbcc%3Dc@d.example?subject=Hi"));
    // Even fully decoded, the query holds only the subject.
    EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("subject=Hi"));
}

}  // namespace
}  // namespace orvane
