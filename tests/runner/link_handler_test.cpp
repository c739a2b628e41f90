/*
 * Exercises the registration of the orvane link scheme on a Linux desktop at two levels. The text
 * tests hand strings to the functions that build the desktop entry and edit mimeapps.list, with no
 * disk involved. The fixture tests point HOME and the XDG variables at a temporary folder, call
 * registerLinkHandler and then ask xdg-mime and xdg-open what they make of the files left there.
 * The variables must be set before the registration, because they decide where both sides look.
 */
#include "runner/platform/link_handler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

#include "runner/posix_texts.h"

namespace orvane::runner {
namespace {

using namespace Qt::StringLiterals;

TEST(LinkHandlerTextTest, DesktopEntryStartsTheProgramWithTheLink) {
    EXPECT_EQ(linkHandlerDesktopEntry("/opt/orvane/orvane"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Orvane\n"
              "Exec=/opt/orvane/orvane %u\n"
              "MimeType=x-scheme-handler/orvane;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    // Quoted only when the path needs it; a "%" is never read as a field code.
    const std::string spaced = linkHandlerDesktopEntry("/opt/My $Apps/or\"vane%1\\x");
    // Two layers of escaping add up here. Inside the quotes "$", the quote and the backslash each
    // get a backslash, and the entry's own string format doubles every backslash again. So "$"
    // ends as two backslashes and "$", and the path's single backslash ends as four. The %u stays
    // outside the quotes, where it still counts as a field code.
    EXPECT_NE(spaced.find("Exec=\"/opt/My \\\\$Apps/or\\\\\"vane%%1\\\\\\\\x\" %u\n"),
              std::string::npos)
        << spaced;
    EXPECT_NE(linkHandlerDesktopEntry("/opt/100%/orvane").find("Exec=/opt/100%%/orvane %u\n"),
              std::string::npos);
    // A line break would end the Exec value and let the rest of the path act as a key of its own,
    // so the whole entry is refused with an empty string.
    EXPECT_EQ(linkHandlerDesktopEntry("/opt/a\nExec=evil"), "");
}

TEST(LinkHandlerTextTest, MimeappsGainTheDefaultUnlessTheUserChoseAnother) {
    const std::string type = "x-scheme-handler/orvane";
    const std::string id = "orvane.desktop";
    // Each pair holds the list before and the complete text expected back. The optional keeps
    // "leave the file alone" apart from any text that could be written.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "[Default Applications]\nx-scheme-handler/orvane=orvane.desktop;\n"},
        // Other groups and entries stay as they were; ours goes at the end of its group.
        {"[Added Associations]\ntext/html=b.desktop;\n\n[Default Applications]\n"
         "text/html=a.desktop\n\n[Removed Associations]\nimage/png=c.desktop;",
         "[Added Associations]\ntext/html=b.desktop;\n\n[Default Applications]\n"
         "text/html=a.desktop\nx-scheme-handler/orvane=orvane.desktop;\n\n"
         "[Removed Associations]\nimage/png=c.desktop;\n"},
        {"[Added Associations]\nx-scheme-handler/orvane=other.desktop;\n",
         "[Added Associations]\nx-scheme-handler/orvane=other.desktop;\n"
         "[Default Applications]\nx-scheme-handler/orvane=orvane.desktop;\n"},
        // An empty choice is no choice.
        {"[Default Applications]\nx-scheme-handler/orvane=\n# note\n",
         "[Default Applications]\nx-scheme-handler/orvane=orvane.desktop;\n# note\n"},
        // Already ours, or the user's own choice: nothing to write.
        {"[Default Applications]\nx-scheme-handler/orvane=orvane.desktop;\n", std::nullopt},
        {"[Default Applications]\n x-scheme-handler/orvane = other.desktop;orvane.desktop;\n",
         std::nullopt},
        // Another client's scheme is not ours to claim.
        {"[Default Applications]\nx-scheme-handler/happ=happ.desktop;\n",
         "[Default Applications]\nx-scheme-handler/happ=happ.desktop;\n"
         "x-scheme-handler/orvane=orvane.desktop;\n"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        EXPECT_EQ(mimeappsWithDefaultHandler(before, type, id), after);
    }
}

// The registration in private XDG folders, checked with the desktop's own tools.
class LinkHandlerTest : public testing::Test {
  protected:
    // The skip comes before any variable is saved or changed. googletest still runs TearDown after
    // it, which then finds saved_ empty and has nothing to restore.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (QStandardPaths::findExecutable(u"xdg-mime"_s).isEmpty()) {
            GTEST_SKIP() << "xdg-utils is not installed (scripts/install-deps.sh installs it)";
        }
        for (const char* name : kVariables) {
            saved_.push_back(qgetenv(name));
        }
        // registerLinkHandler runs inside this process, so the folders have to change in its own
        // environment and not only in that of the child tools.
        qputenv("HOME", dir_.filePath(u"home"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        qputenv("XDG_DATA_HOME", dir_.filePath(u"data"_s).toUtf8());
        QDir().mkpath(dir_.filePath(u"home"_s));

        // A stand-in for the program: it writes down the arguments it was started with.
        handler_ = dir_.filePath(u"handler"_s);
        QFile script(handler_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so one link leaves exactly one line. A link
        // split in two would leave two lines and fail the comparison.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n")
                         .arg(dir_.filePath(u"opened"_s))
                         .toUtf8());
        // Closing flushes QFile's buffer, so the whole script is on disk before anything can start
        // it.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void TearDown() override {
        // Counts over saved_ and not over kVariables, so a SetUp that stopped early restores only
        // what it had saved.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            qputenv(kVariables[i], saved_[i]);
        }
    }

    QString config() const { return dir_.filePath(u"config"_s); }
    QString mimeapps() const { return config() + u"/mimeapps.list"_s; }
    QString entry() const { return dir_.filePath(u"data/applications/orvane.desktop"_s); }

    // The desktop's tools in these folders, outside any desktop session.
    QString run(const QString& program, const QStringList& arguments, bool display = false) {
        // Starts empty instead of copying the process's environment. Variables of a running
        // session, such as XDG_CURRENT_DESKTOP, would make the tools ask that desktop instead of
        // these folders.
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        for (const char* name : kVariables) {
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        // Left unset, these two fall back to the system's own folders, and applications installed
        // on the machine could answer. Nothing in these tests creates the folders named here.
        environment.insert(u"XDG_CONFIG_DIRS"_s, dir_.filePath(u"etc"_s));
        environment.insert(u"XDG_DATA_DIRS"_s, dir_.filePath(u"share"_s));
        if (display) {
            // xdg-open asks a handler of a scheme only inside a graphical session.
            environment.insert(u"DISPLAY"_s, u":0"_s);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
        // return text. After 30 seconds the test is marked as failed, but whatever was printed
        // still goes back to the caller.
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString defaultFor(const QString& type) {
        return run(u"xdg-mime"_s, {u"query"_s, u"default"_s, type});
    }

    // A missing file reads as empty bytes, which lets the xdg-open test poll for a file that does
    // not exist yet.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QTemporaryDir dir_;
    // Kept in the order of kVariables: the value at index i belongs to the name at index i.
    std::vector<QByteArray> saved_;
    QString handler_;
};

TEST_F(LinkHandlerTest, OpeningAnOrvaneLinkStartsTheProgramWithIt) {
    ASSERT_TRUE(registerLinkHandler(handler_.toStdString()));
    EXPECT_EQ(read(entry()),
              QByteArray::fromStdString(linkHandlerDesktopEntry(handler_.toStdString())));
    EXPECT_EQ(defaultFor(u"x-scheme-handler/orvane"_s), u"orvane.desktop");
    EXPECT_EQ(defaultFor(u"x-scheme-handler/happ"_s), u"");

    // The escapes show whether any step on the way decodes the link: %26 turned into "&" or %2F
    // into "/" would break the exact comparison below.
    const QString link = u"orvane://install-sub?url=https%3A%2F%2Fs.example%2Fa%26b"_s;
    run(u"xdg-open"_s, {link}, /*display=*/true);
    // xdg-open may return before the script has written its file, so the test waits for content
    // instead of reading once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read(dir_.filePath(u"opened"_s)).isEmpty(); }));
    EXPECT_EQ(read(dir_.filePath(u"opened"_s)), link.toUtf8() + '\n');
}

TEST_F(LinkHandlerTest, TheUsersOwnChoiceStaysAndTheEntryFollowsTheProgram) {
    QDir().mkpath(config());
    // The desktop's tools only count a choice whose application is installed.
    QDir().mkpath(dir_.filePath(u"data/applications"_s));
    for (const QString& name : {u"other"_s, u"browser"_s}) {
        QFile application(dir_.filePath(u"data/applications/"_s + name + u".desktop"_s));
        ASSERT_TRUE(application.open(QIODevice::WriteOnly));
        application.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n");
    }
    const QByteArray chosen =
        "[Default "
        "Applications]\ntext/html=browser.desktop\nx-scheme-handler/orvane=other.desktop;\n";
    {
        // The block ends the QFile's life, and so flushes it, before registerLinkHandler reads the
        // list.
        QFile list(mimeapps());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(chosen);
    }
    // Finding another default is an ordinary outcome and not a failure, so the call still reports
    // success.
    ASSERT_TRUE(registerLinkHandler("/opt/orvane/orvane"));
    EXPECT_EQ(read(mimeapps()), chosen);
    EXPECT_EQ(defaultFor(u"x-scheme-handler/orvane"_s), u"other.desktop");

    // The user clears the choice: the next start takes the scheme and keeps the rest.
    {
        QFile list(mimeapps());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("[Default Applications]\ntext/html=browser.desktop\n");
    }
    ASSERT_TRUE(registerLinkHandler("/srv/moved/orvane"));
    EXPECT_EQ(defaultFor(u"x-scheme-handler/orvane"_s), u"orvane.desktop");
    EXPECT_EQ(defaultFor(u"text/html"_s), u"browser.desktop");
    // The entry written for /opt/orvane/orvane is replaced, so links follow the program to its new
    // place.
    EXPECT_TRUE(read(entry()).contains("Exec=/srv/moved/orvane %u\n"));

    // Starting again changes nothing.
    const QByteArray settled = read(mimeapps());
    ASSERT_TRUE(registerLinkHandler("/srv/moved/orvane"));
    EXPECT_EQ(read(mimeapps()), settled);
}

TEST_F(LinkHandlerTest, AListThatIsALinkIsLeftAlone) {
    QDir().mkpath(config());
    const QString real = dir_.filePath(u"dotfiles-mimeapps.list"_s);
    {
        QFile list(real);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The group has no default for the scheme. A plain file with this text would gain a line,
        // so only the link explains why nothing is written.
        list.write("[Default Applications]\n");
    }
    ASSERT_TRUE(QFile::link(real, mimeapps()));
    ASSERT_TRUE(registerLinkHandler("/opt/orvane/orvane"));
    // Two checks for two ways to go wrong: putting a new file in the link's place would lose the
    // link, and writing through it would change the file it leads to.
    EXPECT_EQ(QFileInfo(mimeapps()).symLinkTarget(), real);
    EXPECT_EQ(read(real), "[Default Applications]\n");
    // The entry itself is in place for the user to choose.
    EXPECT_FALSE(read(entry()).isEmpty());
}

}  // namespace
}  // namespace orvane::runner
