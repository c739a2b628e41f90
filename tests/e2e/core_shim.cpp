// Stands in for the core program in end-to-end tests: takes `run -config <file>` like the real
// core, drops the inbounds that open a TUN adapter (the test core cannot), writes the rest into a
// private folder and becomes the test core on that copy. The process keeps its id, so the runner
// sees, counts and ends the test core as it would the real one.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#ifndef TEST_CORE_PATH
#define TEST_CORE_PATH "/usr/bin/v2ray"
#endif

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvane-core run -config <file>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "run" || std::string(argv[2]) != "-config") {
        return usage();
    }
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvane-core: cannot read %s\n", argv[3]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A configuration that names no TUN inbound anywhere (a latency core's) is copied as it
    // is: reading and writing thousands of inbounds again would add to the core's start-up.
    std::string kept = text;
    if (text.find("\"tun\"") != std::string::npos) {
        nlohmann::ordered_json config = nlohmann::ordered_json::parse(text, nullptr, false);
        if (config.is_discarded() || !config.is_object()) {
            std::fprintf(stderr, "orvane-core: the configuration is no JSON object\n");
            return 1;
        }
        if (auto inbounds = config.find("inbounds");
            inbounds != config.end() && inbounds->is_array()) {
            nlohmann::ordered_json others = nlohmann::ordered_json::array();
            for (const auto& inbound : *inbounds) {
                if (!(inbound.is_object() && inbound.value("protocol", "") == "tun")) {
                    others.push_back(inbound);
                }
            }
            *inbounds = std::move(others);
        }
        kept = config.dump();
    }

    // The test's own runtime folder when it has one: removed with the test, private to it.
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string folder =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/orvane-core-shim-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("orvane-core: mkdtemp");
        return 1;
    }
    const std::string copy = folder + "/config.json";
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << kept;
        if (!out) {
            std::fprintf(stderr, "orvane-core: cannot write %s\n", copy.c_str());
            return 1;
        }
    }
    char* const args[] = {const_cast<char*>("v2ray"), const_cast<char*>("-config"),
                          const_cast<char*>(copy.c_str()), nullptr};
    ::execv(TEST_CORE_PATH, args);
    std::perror("orvane-core: exec " TEST_CORE_PATH);
    return 127;
}
