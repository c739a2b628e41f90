// The program the user starts: process set-up, the main window with the application inside, the
// event loop.

#include <QApplication>

#include "app/app_entry.h"
#include "runner/command_line.h"
#include "runner/host_window.h"
#include "runner/platform/link_handler.h"
#include "runner/platform/process_setup.h"

int main(int argc, char** argv) {
    using namespace orvane::runner;

    // Taken before QApplication, which removes the options it knows from argv.
    HostProject project{processArguments(argc, argv)};

    prepareProcess();
    // Every start, so the desktop hands links to this copy of the program even after it moved.
    registerLinkHandler();
    int exitCode = 1;
    {
        orvane::Application app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("orvane"));
        // Closing the window does not end the program; the application decides when to quit.
        QApplication::setQuitOnLastWindowClosed(false);

        HostWindow window(std::move(project));
        if (window.create(QStringLiteral("orvane"), QPoint(10, 10), QSize(400, 800)) &&
            window.startApp()) {
            exitCode = QApplication::exec();
        }
    }
    finishProcess();
    return exitCode;
}
