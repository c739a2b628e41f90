/*
 * Checks the VPN side of the runner, from its text helpers up to the whole VpnChannelHandler. The
 * first tests call the argument readers, command line builders and core lookup directly. The
 * fixture tests send method calls through a MethodChannel to a handler set up by VpnWorld, which
 * supplies the rights, the folder and the answers of the outer system and records what was asked
 * of it. Each reply is then held against that record, the files in the configuration folder and
 * the handler's state. The channel's callback keeps a bare pointer to the handler, so a rebuilt
 * handler has to be registered again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "channel/vpn_channel_api.h"
#include "runner/core_lookup.h"
#include "runner/platform/core_process.h"
#include "runner/posix_texts.h"
#include "runner/vpn_arguments.h"
#include "runner/windows_command_lines.h"
#include "tests/runner/vpn_test_support.h"
#include "tests/support/signing_key.h"

namespace orvane::runner {
namespace {

namespace fs = std::filesystem;
using test::callChannel;
using test::RouteRun;
using test::VpnWorld;

// Built on EXPECT, so a loop over cases goes on after a mismatch, and a wrong code and a wrong
// message are both reported.
void expectError(const MethodReply& reply, const std::string& code, const std::string& message) {
    EXPECT_TRUE(reply.isError()) << reply.toDebugString();
    EXPECT_EQ(reply.errorCode(), code);
    EXPECT_EQ(reply.errorMessage(), message);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- pure builders and readers ---

TEST(VpnArgumentsTest, ServerAddressAdmitsOnlyHostAndAddressCharacters) {
    // An empty address is valid because connect may come without one. Brackets fail even around a
    // proper IPv6 address, and so does any letter outside ASCII. The address later stands between
    // double quotes in routeScriptCommandLine, so a quote let through here would end that argument
    // early.
    const struct {
        std::string address;
        bool valid;
    } cases[] = {
        {"", true},
        {"203.0.113.7", true},
        {"2001:db8::1", true},
        {"my-host.example.com", true},
        {"host ", false},
        {"a/b", false},
        {"a\"b", false},
        {"a;b", false},
        {"[::1]", false},
        {"h\xc3\xa9llo", false},
        {std::string("a\0b", 3), false},
        {"a b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isValidServerAddress(c.address), c.valid);
    }
}

TEST(VpnArgumentsTest, StringAndBoolReadersTakeOnlyTheirKinds) {
    const ChannelValue args = ChannelMap{{"s", "text"},
                                         {"n", std::int32_t{5}},
                                         {"b", true},
                                         {"zero", std::int32_t{0}},
                                         {"wide", std::int64_t{1}},
                                         {"t", "true"}};
    EXPECT_EQ(getStringArg(args, "s"), "text");
    // A value of the wrong kind and a missing key both read as empty text. That is why connect has
    // one message, "Missing config payload.", for either.
    EXPECT_EQ(getStringArg(args, "n"), "");
    EXPECT_EQ(getStringArg(args, "missing"), "");
    // Arguments that are not a map have no keys, so a list that holds "s" still gives empty text.
    EXPECT_EQ(getStringArg(ChannelValue(ChannelList{"s"}), "s"), "");

    EXPECT_TRUE(getBoolArg(args, "b", false));
    // A 32-bit integer does count as a boolean. The defaults are chosen against the answer: 5
    // gives true over a default of false, and 0 gives false over a default of true.
    EXPECT_TRUE(getBoolArg(args, "n", false));
    EXPECT_FALSE(getBoolArg(args, "zero", true));
    // A 64-bit integer or a text is no boolean: the default wins.
    EXPECT_FALSE(getBoolArg(args, "wide", false));
    // Asked with both defaults, the text "true" returns whichever one was passed, so its content
    // plays no part.
    EXPECT_TRUE(getBoolArg(args, "t", true));
    EXPECT_FALSE(getBoolArg(args, "t", false));
    EXPECT_FALSE(getBoolArg(args, "missing", false));
}

TEST(VpnArgumentsTest, Utf16FromUtf8ReplacesMalformedSequencesAndDropsTrailingNuls) {
    EXPECT_EQ(utf16FromUtf8(""), u"");
    EXPECT_EQ(utf16FromUtf8("C:\\Temp\\a.json"), u"C:\\Temp\\a.json");
    EXPECT_EQ(utf16FromUtf8("\xd0\x9f\xd1\x80\xd0\xb8"), u"\u041f\u0440\u0438");
    EXPECT_EQ(utf16FromUtf8("\xf0\x9f\x98\x80"), u"\U0001F600");
    // The lengths here and in the next line are spelled out because a literal turned into a string
    // would stop at its first null. Nulls at the end go, while one between letters stays.
    EXPECT_EQ(utf16FromUtf8(std::string("ab\0\0", 4)), u"ab");
    EXPECT_EQ(utf16FromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    // The literal is split because a hex escape swallows every hex digit after it, and "b" is one.
    EXPECT_EQ(utf16FromUtf8("a\xff"
                            "b"),
              u"a\uFFFDb");
    // A truncated sequence is one replacement; the byte that broke it is read again.
    EXPECT_EQ(utf16FromUtf8("\xe2\x82"
                            "A"),
              u"\uFFFDA");
    // Overlong forms and encoded surrogates are malformed.
    EXPECT_EQ(utf16FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");
    // ED may not be followed by A0, so no byte here belongs to a valid start and each gets its own
    // replacement. C0 begins no valid sequence either, which gives two for C0 AF. E2 82 above was
    // a proper beginning of three bytes and therefore counts as one.
    EXPECT_EQ(utf16FromUtf8("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(VpnCommandLinesTest, CoreRouteScriptAndTaskSchedulerCommandLines) {
    EXPECT_EQ(coreCommandLine(u"C:\\Program Files\\Orvane\\orvane-core.exe", u"C:\\T\\x.json"),
              u"\"C:\\Program Files\\Orvane\\orvane-core.exe\" run -config \"C:\\T\\x.json\"");
    EXPECT_EQ(routeScriptCommandLine(u"C:\\P\\orvane_vpn_route.ps1", u"connect", u"203.0.113.7"),
              u"powershell.exe -ExecutionPolicy Bypass -WindowStyle Hidden -File "
              u"\"C:\\P\\orvane_vpn_route.ps1\" -Action connect -ServerIP \"203.0.113.7\"");
    // Without a server the empty value still keeps its quotes, so -ServerIP is followed by an
    // argument of its own.
    EXPECT_EQ(routeScriptCommandLine(u"s.ps1", u"disconnect", u""),
              u"powershell.exe -ExecutionPolicy Bypass -WindowStyle Hidden -File \"s.ps1\" "
              u"-Action disconnect -ServerIP \"\"");
    // The outer quotes hold the /TR value together, and the escaped inner pair becomes part of the
    // stored command. Without the inner pair the space in "Program Files" would split the path
    // when the task runs.
    EXPECT_EQ(schtasksArguments(true, u"C:\\Program Files\\Orvane\\orvane.exe"),
              u"/Create /F /TN \"Orvane Autostart\" /SC ONLOGON /RL HIGHEST /TR "
              u"\"\\\"C:\\Program Files\\Orvane\\orvane.exe\\\"\"");
    // Deleting goes by the task's name alone, so the program path does not appear.
    EXPECT_EQ(schtasksArguments(false, u"ignored"), u"/Delete /F /TN \"Orvane Autostart\"");
    // The system folder is written out, so Windows need not search for schtasks.exe by its bare
    // name.
    EXPECT_EQ(schtasksCommandLine(u"C:\\Windows\\system32", u"/Delete"),
              u"\"C:\\Windows\\system32\\schtasks.exe\" /Delete");
    // POSIX gets a list of separate arguments instead of one line. No shell splits them again, so
    // nothing is quoted.
    EXPECT_EQ(posixRouteScriptArguments("/run/orvane/r.sh", "connect", "h.example"),
              (std::vector<std::string>{"/bin/sh", "/run/orvane/r.sh", "connect", "h.example"}));
}

TEST(VpnCommandLinesTest, RouteScriptsArePlainAsciiWithLineFeeds) {
    for (const std::string_view script : {windowsRouteScript(), posixRouteScript()}) {
        for (const char c : script) {
            // Tabs and carriage returns fail as well: only the line feed and 0x20 to 0x7e pass.
            // ASCII reads the same in the usual Windows code pages, and /bin/sh would take a
            // carriage return as part of a word.
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
        }
    }
    // These parameter names have to match the -Action and -ServerIP that routeScriptCommandLine
    // writes.
    EXPECT_NE(windowsRouteScript().find("param([string]$Action, [string]$ServerIP)"),
              std::string_view::npos);
}

TEST(VpnCommandLinesTest, AutostartEntryQuotesTheProgramPath) {
    // Escaped like the link handler's entry, but with no %u after the closing quote. "%1" becomes
    // "%%1", since a lone "%" would be read as the start of a field code.
    const std::string entry = autostartDesktopEntry("/opt/My $Apps/or\"vane%1\\x");
    EXPECT_NE(entry.find("Exec=\"/opt/My \\\\$Apps/or\\\\\"vane%%1\\\\\\\\x\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Name=Orvane Autostart\n"), std::string::npos);
    // A line break would start a new key in the entry.
    EXPECT_EQ(autostartDesktopEntry("/opt/a\nExec=evil"), "");
}

TEST(VpnCoreLookupTest, FirstExistingCandidateInCanonicalForm) {
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    fs::create_directories(base / "bin");
    std::ofstream(base / "second").put('x');
    // The ".." is resolved away in the answer. The folder bin has to exist for that, because a
    // path through a missing folder leads nowhere.
    EXPECT_EQ(findCoreExecutable({base / "missing", base / "bin" / ".." / "second"}),
              base / "second");
    std::ofstream(base / "bin" / "first").put('x');
    // Both files exist by now, so only their order in the list decides.
    EXPECT_EQ(findCoreExecutable({base / "bin" / "first", base / "second"}),
              base / "bin" / "first");
    EXPECT_EQ(findCoreExecutable({base / "missing"}), fs::path());
    // Beside the program first, then the system's Xray, and only when root owns it: the core
    // inherits the network right, so no PATH search and nothing another user could place.
    const auto defaults = defaultCoreCandidates("/opt/orvane");
    const std::vector<CoreCandidate> expected{
        fs::path("/opt/orvane/orvane-core"),
        fs::path("/opt/orvane/../../../../../windows/libs/orvane-core"),
        CoreCandidate("/usr/local/bin/xray", true), CoreCandidate("/usr/bin/xray", true)};
    EXPECT_EQ(defaults, expected);
}

TEST(VpnCoreLookupTest, ASystemCoreIsTakenOnlyWhenRootOwnsIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a file to another owner";
    }
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    const fs::path system = base / "xray";
    const fs::path fallback = base / "fallback";
    std::ofstream(system).put('x');
    std::ofstream(fallback).put('x');
    // Set outright, so that the umask has no say in whether the group may write.
    ASSERT_EQ(::chmod(system.c_str(), 0755), 0);
    // The fallback carries no owner rule. Whenever the system core is passed over, the answer is
    // therefore the fallback and not an empty path.
    const std::vector<CoreCandidate> candidates{CoreCandidate(system, true), fallback};
    EXPECT_EQ(findCoreExecutable(candidates), system);
    // Anyone else's, or one that others may write: passed over.
    ASSERT_EQ(::chmod(system.c_str(), 0775), 0);
    EXPECT_EQ(findCoreExecutable(candidates), fallback);
    // The mode goes back to 0755 first, so the next refusal can only come from the new owner.
    ASSERT_EQ(::chmod(system.c_str(), 0755), 0);
    ASSERT_EQ(::chown(system.c_str(), 65534, 65534), 0);
    EXPECT_EQ(findCoreExecutable(candidates), fallback);
    // A link of root's that leads to it changes nothing.
    const fs::path link = base / "link";
    fs::create_symlink(system, link);
    EXPECT_EQ(findCoreExecutable({CoreCandidate(link, true)}), fs::path());
}

// --- every method and error through the channel ---

class VpnChannelTest : public ::testing::Test {
  protected:
    // Ends the old handler before building the next. A new handler wipes leftovers at the default
    // paths, which could otherwise be the files of one still at work.
    void makeHandler(fs::path core = ORVANE_CORE_SHIM_PATH) {
        handler_.reset();
        handler_ = std::make_unique<VpnChannelHandler>(world_.settings(std::move(core)));
        // The callback does not own the handler. Between handler_.reset() and the next makeHandler
        // no call may go through the channel, or it would reach a destroyed object.
        channel_.setMethodCallHandler(
            [h = handler_.get()](const MethodCall& call, MethodResult result) {
                h->handle(call, std::move(result));
            });
    }
    void SetUp() override { makeHandler(); }

    MethodReply call(const std::string& method, ChannelValue args = {}) {
        return callChannel(channel_, method, std::move(args));
    }

    // Declared before handler_ and so destroyed after it. The handler goes on asking this object,
    // as tests that change world_.elevated between calls rely on.
    VpnWorld world_;
    MethodChannel channel_{"tarsel.vpn/vpn"};
    std::unique_ptr<VpnChannelHandler> handler_;
};

TEST_F(VpnChannelTest, ConnectRefusals) {
    const ChannelValue good =
        ChannelMap{{vpn::arg::kConfig, "{}"}, {vpn::arg::kServerAddress, "203.0.113.7"}};
    const struct {
        const char* name;
        bool elevated;
        ChannelValue args;
        const char* code;
        const char* message;
    } cases[] = {
        // The rights come before any look at the arguments.
        {"not elevated, list", false, ChannelList{"x"}, "ADMIN_REQUIRED",
         "Run app as Administrator for TUN/xray process."},
        {"not elevated, good", false, good, "ADMIN_REQUIRED",
         "Run app as Administrator for TUN/xray process."},
        {"list", true, ChannelList{"x"}, "INVALID_ARGS", "Expected map arguments."},
        {"null", true, ChannelValue(), "INVALID_ARGS", "Expected map arguments."},
        {"no config", true, ChannelMap{{vpn::arg::kServerAddress, "a"}}, "INVALID_ARGS",
         "Missing config payload."},
        {"config not text", true, ChannelMap{{vpn::arg::kConfig, std::int32_t{1}}}, "INVALID_ARGS",
         "Missing config payload."},
        {"empty config", true, ChannelMap{{vpn::arg::kConfig, ""}}, "INVALID_ARGS",
         "Missing config payload."},
        {"address with slash", true,
         ChannelMap{{vpn::arg::kConfig, "{}"}, {vpn::arg::kServerAddress, "a/b"}},
         "INVALID_ADDRESS", "Server address contains invalid characters."},
        {"address with space", true,
         ChannelMap{{vpn::arg::kConfig, "{}"}, {vpn::arg::kServerAddress, "203.0.113.7 "}},
         "INVALID_ADDRESS", "Server address contains invalid characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed on a handler that already exists, so the rights must be asked for at each call
        // and not remembered from its construction.
        world_.elevated = c.elevated;
        expectError(call(vpn::method::kConnect, c.args), c.code, c.message);
        EXPECT_FALSE(handler_->state().coreRunning());
    }
    // Every refusal above comes before the first side effect: no route script ran and no
    // configuration file was written.
    EXPECT_TRUE(world_.routeRuns.empty());
    EXPECT_TRUE(fs::is_empty(world_.configFolder));
}

TEST_F(VpnChannelTest, MissingCoreIsReportedBeforeTheAddressIsChecked) {
    makeHandler(world_.configFolder / "no-core");
    // "bad/addr" alone would give INVALID_ADDRESS, so this code shows that the core is looked up
    // first. The full order in connect is rights, map, configuration, core, address.
    expectError(call(vpn::method::kConnect,
                     ChannelMap{{vpn::arg::kConfig, "{}"}, {vpn::arg::kServerAddress, "bad/addr"}}),
                "XRAY_NOT_FOUND", "orvane-core.exe not found. Put it near runner or windows/libs.");
    expectError(call(vpn::method::kStartLatencyCore, ChannelMap{{vpn::arg::kConfig, "{}"}}),
                "XRAY_NOT_FOUND", "orvane-core.exe not found.");
}

TEST_F(VpnChannelTest, UnwritableConfigFailsAndClearsTheConnectedFlag) {
    ASSERT_TRUE(call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, R"({"inbounds":[]})"}})
                    .isSuccess());
    // The connected flag has to be up first, or its fall after the failed connect would prove
    // nothing.
    ASSERT_TRUE(handler_->state().vpnConnected);
    const fs::path firstFile = handler_->defaultConfigPath();
    ASSERT_TRUE(fs::exists(firstFile));

    // A link in the file's place is never written through.
    const fs::path target = world_.configFolder / "target";
    std::ofstream(target) << "keep";
    const fs::path link = world_.configFolder / "link.json";
    fs::create_symlink(target, link);
    // The handler stops the running core before it writes the new file. A failed write therefore
    // cannot fall back to the old tunnel, even though this call names a different path.
    expectError(call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, "{\"secret\":1}"},
                                                       {vpn::arg::kConfigPath, link.string()}}),
                "CONFIG_WRITE_FAILED", "Unable to save config file.");
    EXPECT_EQ(readFile(target), "keep");
    // The old core is gone, so no tunnel may be reported, and the old core's file went with it.
    EXPECT_FALSE(handler_->state().vpnConnected);
    EXPECT_FALSE(handler_->state().coreRunning());
    EXPECT_FALSE(fs::exists(firstFile));
    EXPECT_EQ(call(vpn::method::kGetStats).value(), test::stats(0, 0, 0));

    // The handler does not create missing folders for a named path; the write fails just as it
    // does on a refused one.
    const fs::path missingFolder = world_.configFolder / "nope" / "c.json";
    expectError(
        call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, "{}"},
                                               {vpn::arg::kConfigPath, missingFolder.string()}}),
        "CONFIG_WRITE_FAILED", "Unable to save config file.");
    // A folder that others can write into is no place for the server's secrets.
    const fs::path shared = world_.configFolder / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    expectError(call(vpn::method::kConnect,
                     ChannelMap{{vpn::arg::kConfig, "{}"},
                                {vpn::arg::kConfigPath, (shared / "c.json").string()}}),
                "CONFIG_WRITE_FAILED", "Unable to save config file.");
    EXPECT_FALSE(fs::exists(shared / "c.json"));
}

// A link planted where the runner writes a configuration is refused, and the file it leads to
// keeps its bytes: the runner wipes only files it wrote itself.
TEST_F(VpnChannelTest, LinksAtConfigurationPathsAreRefusedAndWhatTheyLeadToIsKept) {
    const std::string precious = "another program's file";
    // Lies beside the configuration folder and not in it, so the planted links are the only way
    // from there to this file.
    const fs::path victim = world_.configFolder.parent_path() / "victim";
    std::ofstream(victim) << precious;
    const fs::path named = world_.configFolder / "named.json";
    const std::string secret = "{\"secret\":1}";
    // The three places where a configuration gets written: the default path, a path named by the
    // caller and the latency core's path. Each case keeps the message of its own method.
    const struct {
        const char* name;
        const char* method;
        fs::path path;
        ChannelValue args;
        const char* message;
    } places[] = {
        {"default path", vpn::method::kConnect, handler_->defaultConfigPath(),
         ChannelMap{{vpn::arg::kConfig, secret}}, "Unable to save config file."},
        {"named path", vpn::method::kConnect, named,
         ChannelMap{{vpn::arg::kConfig, secret}, {vpn::arg::kConfigPath, named.string()}},
         "Unable to save config file."},
        {"latency path", vpn::method::kStartLatencyCore, handler_->latencyConfigPath(),
         ChannelMap{{vpn::arg::kConfig, secret}}, "Unable to save latency config."},
    };
    // The two kinds need different checks. A symbolic link shows by its type, while a hard link
    // looks like a plain file and gives itself away only by its link count.
    for (const bool hard : {false, true}) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(hard ? "hard link at " : "symbolic link at ") + place.name);
            if (hard) {
                fs::create_hard_link(victim, place.path);
            } else {
                fs::create_symlink(victim, place.path);
            }
            expectError(call(place.method, place.args), "CONFIG_WRITE_FAILED", place.message);
            EXPECT_EQ(readFile(victim), precious);
            EXPECT_TRUE(fs::exists(fs::symlink_status(place.path))) << "a refused path stays";
            EXPECT_FALSE(handler_->state().vpnConnected);
            // The refused link is still there and has to go, because the next round creates the
            // other kind under the same name and would throw if it were taken.
            fs::remove(place.path);
        }
    }
}

TEST_F(VpnChannelTest, LinksAtTheDefaultPathsAreNotWipedAtStart) {
    const std::string precious = "another program's file";
    const fs::path victim = world_.configFolder.parent_path() / "victim";
    std::ofstream(victim) << precious;
    // Copied out now, because handler_ is reset below and cannot be asked for them any more.
    const fs::path paths[] = {handler_->defaultConfigPath(), handler_->latencyConfigPath()};
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard links" : "symbolic links");
        // The links are planted while no handler exists, as if they had appeared between two runs.
        // The wipe under test happens when makeHandler builds the next one.
        handler_.reset();
        for (const fs::path& path : paths) {
            if (hard) {
                fs::create_hard_link(victim, path);
            } else {
                fs::create_symlink(victim, path);
            }
        }
        makeHandler();
        EXPECT_EQ(readFile(victim), precious);
        for (const fs::path& path : paths) {
            fs::remove(path);
        }
    }
}

TEST_F(VpnChannelTest, CoreThatCannotStartLeavesNoFileAndNoTunnel) {
    // The file exists, so the lookup accepts it, but the system cannot run it. That carries the
    // call past the writing of the configuration and lets it fail at the start of the process.
    const fs::path notProgram = world_.configFolder / "orvane-core";
    std::ofstream(notProgram) << "not a program";
    makeHandler(notProgram);
    expectError(call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, "{\"k\":\"secret\"}"}}),
                "CREATE_PROCESS_FAILED", "Failed to start orvane-core.exe.");
    EXPECT_FALSE(fs::exists(handler_->defaultConfigPath()));
    // An empty path records that the handler has no core file left to wipe later.
    EXPECT_TRUE(handler_->state().coreConfigPath.empty());
    EXPECT_FALSE(handler_->state().vpnConnected);
    // The route script comes after the core's start, so a core that fails to start must not change
    // any routes.
    EXPECT_TRUE(world_.routeRuns.empty());

    expectError(call(vpn::method::kStartLatencyCore, ChannelMap{{vpn::arg::kConfig, "{}"}}),
                "CREATE_PROCESS_FAILED", "Failed to start latency xray.");
    EXPECT_FALSE(fs::exists(handler_->latencyConfigPath()));
}

TEST_F(VpnChannelTest, StatsBeforeConnectAndUnansweredMethods) {
    const MethodReply reply = call(vpn::method::kGetStats);
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(), test::stats(0, 0, 0));
    const ChannelMap& map = *reply.value().asMap();
    // Looks at the form of the answer and not only at its values: the connected flag comes first
    // and is a 32-bit integer instead of a boolean, and the upload count is 64 bits wide even
    // while it is 0.
    EXPECT_EQ(map.begin()->first, vpn::stats::kIsConnected);
    EXPECT_NE(map.find(vpn::stats::kIsConnected)->asInt32(), nullptr);
    EXPECT_NE(map.find(vpn::stats::kUpload)->asInt64(), nullptr);

    // The last two names are unknown to the handler, and a usable configuration in the arguments
    // does not help: a method name has to match exactly.
    for (const char* method :
         {vpn::method::kGetXrayLogs, vpn::method::kMeasureDelay, "Connect", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(call(method, ChannelMap{{vpn::arg::kConfig, "{}"}}).isNotImplemented());
    }
}

TEST_F(VpnChannelTest, DisconnectWithoutConnectRunsTheScriptWithNoServer) {
    // A list would make connect answer INVALID_ARGS. Disconnect asks nothing of its arguments, so
    // it goes through.
    const MethodReply reply = call(vpn::method::kDisconnect, ChannelList{});
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(), ChannelValue(true));
    EXPECT_EQ(world_.routeRuns, (std::vector<RouteRun>{{"disconnect", ""}}));
}

TEST_F(VpnChannelTest, ConnectWritesThePrivateFileStartsTheCoreAndRoutes) {
    const std::string config = R"({"log":{"loglevel":"none"},"inbounds":[],"outbounds":[]})";
    // Only the configuration reaches the file, byte for byte. The server name and the SOCKS port
    // leave no trace in the file or in the recorded route run.
    const MethodReply reply =
        call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, config},
                                               {vpn::arg::kServerAddress, "203.0.113.7"},
                                               {vpn::arg::kServerName, "ignored"},
                                               {vpn::arg::kSocksPort, std::int32_t{1080}}});
    ASSERT_TRUE(reply.isSuccess()) << reply.toDebugString();
    EXPECT_EQ(reply.value(), ChannelValue(true));

    const fs::path file = handler_->defaultConfigPath();
    EXPECT_EQ(file, world_.configFolder / "orvane_xray_config.json");
    EXPECT_EQ(readFile(file), config);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(world_.routeRuns, (std::vector<RouteRun>{{"connect", "203.0.113.7"}}));
    // The script that runs elevated is (re)written into its own folder.
    EXPECT_EQ(readFile(handler_->routeScriptPath()), std::string(posixRouteScript()));
    // A reference and not a copy, so the checks after later calls see the handler's state as it is
    // then.
    const auto& state = handler_->state();
    ASSERT_TRUE(state.coreRunning());
    EXPECT_TRUE(test::processAlive(state.coreProcess->pid()));

    // A second connect replaces the core: exactly one runs.
    const std::int64_t firstPid = state.coreProcess->pid();
    ASSERT_TRUE(call(vpn::method::kConnect, ChannelMap{{vpn::arg::kConfig, config}}).isSuccess());
    // Checked right after the reply: connect has to end the old core before it answers.
    EXPECT_FALSE(test::processAlive(firstPid));
    EXPECT_NE(state.coreProcess->pid(), firstPid);

    ASSERT_TRUE(call(vpn::method::kDisconnect).isSuccess());
    EXPECT_FALSE(state.coreRunning());
    EXPECT_FALSE(state.vpnConnected);
    EXPECT_FALSE(fs::exists(file));
    // The last connect named no server, so neither does the script.
    EXPECT_EQ(world_.routeRuns.back(), (RouteRun{"disconnect", ""}));
    // asInt32 gives a pointer to the stored value, and [0] reads the one integer behind it.
    EXPECT_EQ(
        call(vpn::method::kGetStats).value().asMap()->find(vpn::stats::kIsConnected)->asInt32()[0],
        0);
}

TEST_F(VpnChannelTest, LatencyCoreRunsBesideTheTunnelAndOnlyOnce) {
    expectError(call(vpn::method::kStartLatencyCore, ChannelList{}), "INVALID_ARGS",
                "Expected map arguments.");
    expectError(call(vpn::method::kStartLatencyCore, ChannelMap{}), "INVALID_ARGS",
                "Missing config payload.");
    // Stopping when nothing runs counts as done, so a caller need not know whether a latency core
    // was started.
    EXPECT_EQ(call(vpn::method::kStopLatencyCore).value(), ChannelValue(true));

    world_.elevated = false;  // the latency core needs no rights
    const std::string config = R"({"log":{"loglevel":"none"},"inbounds":[],"outbounds":[]})";
    MethodReply reply =
        call(vpn::method::kStartLatencyCore, ChannelMap{{vpn::arg::kConfig, config}});
    ASSERT_TRUE(reply.isSuccess()) << reply.toDebugString();
    // A start answers with an empty string, unlike the true that connect returns.
    EXPECT_EQ(reply.value(), ChannelValue(std::string()));
    const std::int64_t firstPid = handler_->state().latencyProcess->pid();
    ASSERT_TRUE(
        call(vpn::method::kStartLatencyCore, ChannelMap{{vpn::arg::kConfig, config}}).isSuccess());
    // The second start must have ended the first latency core, since both use the same
    // configuration file.
    EXPECT_TRUE(test::processEnds(firstPid));
    const fs::path file = handler_->latencyConfigPath();
    EXPECT_EQ(file, world_.configFolder / "orvane_xray_config.json.latency.json");
    EXPECT_EQ(readFile(file), config);
    // Both starts wrote to one path, and connect was not called, so the latency file is the only
    // one in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(world_.configFolder), fs::directory_iterator()),
              1);

    const std::int64_t pid = handler_->state().latencyProcess->pid();
    EXPECT_EQ(call(vpn::method::kStopLatencyCore).value(), ChannelValue(true));
    EXPECT_TRUE(test::processEnds(pid));
    EXPECT_FALSE(fs::exists(file));

    // The ended cores are collected by the next stop, not left behind as zombies.
    ASSERT_TRUE(
        call(vpn::method::kStartLatencyCore, ChannelMap{{vpn::arg::kConfig, config}}).isSuccess());
    EXPECT_EQ(call(vpn::method::kStopLatencyCore).value(), ChannelValue(true));
    // An ended child keeps its pid until its parent waits for it. The third start and stop gave
    // the handler the occasion to do that for both earlier cores.
    EXPECT_FALSE(test::processAlive(firstPid));
    EXPECT_FALSE(test::processAlive(pid));
}

TEST_F(VpnChannelTest, InstallExeChecksItsPathBeforeLaunching) {
    expectError(call(vpn::method::kInstallExe, ChannelList{"a"}), "INVALID_ARGS",
                "Expected map arguments.");
    expectError(call(vpn::method::kInstallExe, ChannelMap{{vpn::arg::kPath, ""}}), "INVALID_ARGS",
                "Missing path.");
    // The steps come in the order map, path, existence, signature, launch. Without a file there is
    // no signature to look at, so this case ends with its own code.
    expectError(call(vpn::method::kInstallExe,
                     ChannelMap{{vpn::arg::kPath, (world_.configFolder / "none.run").string()}}),
                "NOT_FOUND", "Installer file not found.");
    EXPECT_TRUE(world_.installerLaunches.empty());

    // Nothing unsigned, or signed by another key, is launched.
    const fs::path installer = world_.configFolder / "setup.run";
    const orvane::test::SigningKey maker;
    const orvane::test::SigningKey stranger;
    // The key is set after the handler was built, and the signed installer further down still
    // passes, so the handler looks it up when it is called.
    world_.installerTrust = {maker.publicPem, {}};
    const ChannelMap args{{vpn::arg::kPath, installer.string()}};
    std::ofstream(installer) << "x";
    // A bad signature and a failed launch share the code LAUNCH_FAILED; only the message tells
    // them apart.
    expectError(call(vpn::method::kInstallExe, args), "LAUNCH_FAILED",
                "Installer signature could not be verified.");
    // This time a signature is present, but the key that made it is not the one in installerTrust.
    stranger.writeSigned(installer, "x");
    expectError(call(vpn::method::kInstallExe, args), "LAUNCH_FAILED",
                "Installer signature could not be verified.");
    EXPECT_TRUE(world_.installerLaunches.empty());

    // The same path and the same content as before, so the maker's key alone turns the refusal
    // into a launch.
    maker.writeSigned(installer, "x");
    EXPECT_EQ(call(vpn::method::kInstallExe, args).value(), ChannelValue(true));
    EXPECT_EQ(world_.installerLaunches, std::vector<fs::path>{installer});

    // The signature is still good, so this failure can only come from the launch itself.
    world_.installerAnswer = false;
    expectError(call(vpn::method::kInstallExe, args), "LAUNCH_FAILED",
                "Failed to start installer.");
}

TEST_F(VpnChannelTest, SetAutoStartReadsEnableAndNeverFails) {
    // Whatever cannot be read as a boolean counts as false, so malformed arguments ask for
    // autostart to be switched off, not on.
    const struct {
        const char* name;
        ChannelValue args;
        bool enable;
    } cases[] = {
        {"true", ChannelMap{{vpn::arg::kEnable, true}}, true},
        {"int32 one", ChannelMap{{vpn::arg::kEnable, std::int32_t{1}}}, true},
        {"false", ChannelMap{{vpn::arg::kEnable, false}}, false},
        {"text", ChannelMap{{vpn::arg::kEnable, "true"}}, false},
        {"no arguments", ChannelValue(), false},
        {"list", ChannelList{true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the comparison below also proves that there was exactly one
        // call.
        world_.autoStartCalls.clear();
        const MethodReply reply = call(vpn::method::kSetAutoStart, c.args);
        EXPECT_EQ(reply.value(), ChannelValue(true));
        EXPECT_EQ(world_.autoStartCalls, std::vector<bool>{c.enable});
    }
    // When the system refuses the setting, the reply carries the value false instead of an error.
    world_.autoStartAnswer = false;
    EXPECT_EQ(call(vpn::method::kSetAutoStart, ChannelMap{{vpn::arg::kEnable, true}}).value(),
              ChannelValue(false));
}

TEST_F(VpnChannelTest, LeftoversOfAnEarlierRunAreWipedAtStart) {
    // The handler from SetUp goes first, so the files below appear while none exists and meet the
    // next one at its start.
    handler_.reset();
    std::ofstream(world_.configFolder / "orvane_xray_config.json") << "old secret";
    std::ofstream(world_.configFolder / "orvane_xray_config.json.latency.json") << "old";
    // Any other name in the folder must survive, so the wipe goes by the two known file names and
    // does not empty the folder.
    std::ofstream(world_.configFolder / "unrelated") << "stays";
    makeHandler();
    EXPECT_FALSE(fs::exists(world_.configFolder / "orvane_xray_config.json"));
    EXPECT_FALSE(fs::exists(world_.configFolder / "orvane_xray_config.json.latency.json"));
    EXPECT_TRUE(fs::exists(world_.configFolder / "unrelated"));
}

}  // namespace
}  // namespace orvane::runner
