/*
 * Pins down how start arguments become UTF-8 text, from UTF-16 strings and from a POSIX argv. Both
 * ways share one rule: an argument that is not well formed turns into an empty string instead of
 * being repaired. In argv its place is kept, so the arguments after it do not move.
 */
#include <gtest/gtest.h>

#include "runner/command_line.h"

namespace orvane::runner {
namespace {

TEST(CommandLineTest, Utf16ArgumentsBecomeExactUtf8OrEmptyWhenMalformed) {
    struct Case {
        std::u16string input;
        std::string expected;
    };
    const Case cases[] = {
        {u"", ""},
        {u"orvane://add?url=x", "orvane://add?url=x"},
        {u"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},            // surrogate pair
        {std::u16string(1, char16_t(0xD83D)), ""},      // lone high surrogate
        {std::u16string(u"a") + char16_t(0xDE00), ""},  // lone low surrogate
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(utf8FromUtf16(c.input), c.expected);
    }
    EXPECT_EQ(argumentsFromUtf16({u"a", u"b"}), (std::vector<std::string>{"a", "b"}));
}

TEST(CommandLineTest, ArgvDropsTheProgramAndEmptiesInvalidUtf8) {
    // \xC3 opens a two-byte sequence and "(" cannot continue it, so all of "bad\xC3(" is given up.
    const char* argv[] = {"/opt/orvane/orvane", "a", "b", "bad\xC3(", "--reset-app-lock"};
    EXPECT_EQ(argumentsFromArgv(5, argv),
              (std::vector<std::string>{"a", "b", "", "--reset-app-lock"}));
    EXPECT_TRUE(argumentsFromArgv(1, argv).empty());
}

}  // namespace
}  // namespace orvane::runner
