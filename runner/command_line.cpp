/*
 * Turns process arguments into UTF-8 texts. An argument that fails the conversion keeps its place
 * as an empty string, so the positions of the others never shift.
 */
#include "runner/command_line.h"

#include "channel/utf8.h"

namespace orvane::runner {

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units, so three per unit is enough.
    out.reserve(text.size() * 3);
    if (!utf8codec::appendUtf16(out, text, false)) {
        return {};
    }
    return out;
}

std::vector<std::string> argumentsFromArgv(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        arguments.emplace_back(utf8codec::isValid(argument) ? std::string(argument)
                                                            : std::string());
    }
    return arguments;
}

std::vector<std::string> argumentsFromUtf16(const std::vector<std::u16string>& arguments) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const auto& argument : arguments) {
        out.push_back(utf8FromUtf16(argument));
    }
    return out;
}

}  // namespace orvane::runner
