// Stands in for the core where only its rights matter: takes `run -config <file>`, reads the
// file's text as the path of a report, writes its own capability lines (/proc/self/status) and
// its user id there, then waits to be ended like a core.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "run" || std::string(argv[2]) != "-config") {
        return 2;
    }
    std::ifstream config(argv[3]);
    std::string reportPath((std::istreambuf_iterator<char>(config)),
                           std::istreambuf_iterator<char>());
    std::ifstream status("/proc/self/status");
    std::string report = "Uid\t" + std::to_string(::geteuid()) + "\n";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cap", 0) == 0) {
            report += line + "\n";
        }
    }
    const std::string partial = reportPath + ".part";
    std::ofstream(partial) << report;
    // Whole or not at all: the test reads it as soon as the name appears.
    std::rename(partial.c_str(), reportPath.c_str());
    ::sleep(60);
    return 0;
}
