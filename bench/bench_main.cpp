// One main for every benchmark program: the application logic expects a Qt application object
// (the log posts its deliveries to it, awaited store tasks run a local event loop). Programs that
// draw windows get a widget application on the offscreen platform with the software renderer.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#ifdef ORVANE_BENCH_GUI
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef ORVANE_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
