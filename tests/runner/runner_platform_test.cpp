/*
 * Checks the runner's POSIX helpers against the real system: private files and their wiping, the
 * autostart entry, and the limit on open files. The file tests work in a temporary folder and
 * judge results by descriptors, links and permission bits as well as by return values. Limits and
 * signal handling belong to the whole process, so the tests that change them put them back before
 * their closing expectations.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <memory>

#include "runner/platform/autostart.h"
#include "runner/platform/privileges.h"
#include "runner/platform/process_setup.h"
#include "runner/platform/runner_files.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunnerFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder's rights are set outright, since writePrivateFile refuses a folder that
        // others can write into.
        folder_ = dir_.path().toStdString();
        ::chmod(folder_.c_str(), 0700);
    }
    QTemporaryDir dir_;
    fs::path folder_;
};

TEST_F(RunnerFilesTest, WipeOverwritesTheWholeFileBeforeDeletingIt) {
    // A descriptor opened before the wipe still reads the data once the name is gone.
    for (const std::size_t size : {std::size_t{10000}, std::size_t{4096}, std::size_t{1}}) {
        // 10000 is 2 × 4096 + 1808, so the sizes cover a short last block, one exact block and a
        // single byte.
        SCOPED_TRACE(size);
        const fs::path file = folder_ / "config.json";
        std::ofstream(file) << std::string(size, 's');
        const int witness = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(witness, 0);
        secureDeleteFile(file);
        EXPECT_FALSE(fs::exists(file));
        // One byte longer than the file, so a wipe that made it grow shows up as n = size + 1. The
        // 'x' filling cannot pass for the zeros expected below.
        std::string seen(size + 1, 'x');
        const ssize_t n = ::pread(witness, seen.data(), seen.size(), 0);
        ::close(witness);
        ASSERT_EQ(n, static_cast<ssize_t>(size));
        seen.resize(size);
        EXPECT_EQ(seen, std::string(size, '\0'));
    }
    const fs::path empty = folder_ / "empty";
    std::ofstream{empty};
    secureDeleteFile(empty);
    EXPECT_FALSE(fs::exists(empty));
    // Nothing to delete is no error: an empty path and a missing file must both return without
    // throwing.
    secureDeleteFile({});
    secureDeleteFile(folder_ / "missing");
}

TEST_F(RunnerFilesTest, WipeNeverTouchesWhatALinkLeadsTo) {
    const fs::path target = folder_ / "target";
    std::ofstream(target) << "precious";
    // A symbolic link goes; a second name of the file is someone else's as much as ours, so it
    // stays, and so do the bytes both names share.
    fs::create_symlink(target, folder_ / "link");
    secureDeleteFile(folder_ / "link");
    // symlink_status looks at the link itself. A plain exists would follow it to the target, which
    // is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "link")));
    fs::create_hard_link(target, folder_ / "hard");
    secureDeleteFile(folder_ / "hard");
    EXPECT_TRUE(fs::exists(folder_ / "hard"));
    EXPECT_EQ(readFile(target), "precious");
}

TEST_F(RunnerFilesTest, WriteCutShortWipesWhatItWrote) {
    // A file size limit makes the write fail half-way, as a full disk would.
    const fs::path file = folder_ / "c.json";
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit small = original;
    // Only the soft limit drops. An ordinary process cannot raise its hard limit again, so a
    // lowered one would stay for the tests that follow.
    small.rlim_cur = 100;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // the write to fail with an error code.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writePrivateFile(file, std::string(10000, 's'));
    ::setrlimit(RLIMIT_FSIZE, &original);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RunnerFilesTest, PrivateFileIsOwnerOnlyAndNeverWrittenThroughALink) {
    const fs::path file = folder_ / "c.json";
    // The older file is longer than "new" and then opened to everyone, so both leftover text and
    // leftover rights would show.
    std::ofstream(file) << "an older and longer text";
    fs::permissions(file, fs::perms::all);
    ASSERT_TRUE(writePrivateFile(file, "new"));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const fs::path target = folder_ / "target";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, folder_ / "link");
    EXPECT_FALSE(writePrivateFile(folder_ / "link", "x"));
    fs::create_hard_link(target, folder_ / "hard");
    EXPECT_FALSE(writePrivateFile(folder_ / "hard", "x"));
    EXPECT_EQ(readFile(target), "precious");

    fs::create_directories(folder_ / "open");
    // The sticky bit, as on /tmp, does not make a folder that everyone can write into acceptable.
    fs::permissions(folder_ / "open", fs::perms::all | fs::perms::sticky_bit);
    EXPECT_FALSE(writePrivateFile(folder_ / "open" / "c.json", "x"));
    // System calls stop at the null byte and would take this path for "a", a different file, so it
    // has to be refused.
    EXPECT_FALSE(writePrivateFile(fs::path(std::string("a\0b", 3)), "x"));
}

TEST_F(RunnerFilesTest, ConfigFolderIsPrivateAndRouteScriptFolderAdminOnly) {
    const fs::path config = privateConfigFolder();
    ASSERT_FALSE(config.empty());
    EXPECT_TRUE(isPrivateFolder(config));
    EXPECT_EQ(fs::status(config).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // Only root can own an admin-only folder, so for anyone else the refusal is the right answer.
    if (::geteuid() == 0) {
        EXPECT_TRUE(prepareRouteScriptFolder(folder_ / "scripts"));
        // A folder that gained group write is turned down and not quietly repaired.
        fs::permissions(folder_ / "scripts", fs::perms::group_write, fs::perm_options::add);
        EXPECT_FALSE(prepareRouteScriptFolder(folder_ / "scripts"));
        EXPECT_TRUE(isElevated());
    } else {
        EXPECT_FALSE(prepareRouteScriptFolder(folder_ / "scripts"));
    }
}

TEST(AutoStartTest, XdgEntryIsWrittenAndRemoved) {
    const fs::path entry =
        fs::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "autostart" / "orvane.desktop";
    ASSERT_TRUE(configureAutoStart(true));
    const std::string text = readFile(entry);
    // /proc/self/exe leads to the running program, which here is the test binary.
    EXPECT_NE(text.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\""),
              std::string::npos)
        << text;
    ASSERT_TRUE(configureAutoStart(false));
    EXPECT_FALSE(fs::exists(entry));
    // A second removal finds the wanted state already there and counts as success.
    EXPECT_TRUE(configureAutoStart(false));
}

TEST(ProcessSetupTest, OpenFileLimitIsRaisedToTheHardLimit) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 2) {
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    }
    rlimit lowered = original;
    // Half is below the hard limit for every value from 2 up; a limit of 1024, for example, starts
    // the test at 512.
    lowered.rlim_cur = original.rlim_max / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    prepareProcess();
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(raised.rlim_cur, original.rlim_max);
}

}  // namespace
}  // namespace orvane::runner
