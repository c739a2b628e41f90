// The runner's channel handler in a program of its own, to be given CAP_NET_ADMIN as a file
// capability and started as a user who is not root: it answers one connect with the core given
// as its first argument and the report path as the configuration, waits for the core's report
// and prints the reply. The core dies with it.

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "channel/method_channel.h"
#include "channel/vpn_channel_api.h"
#include "runner/vpn_channel_handler.h"

using namespace orvane;
using namespace orvane::runner;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: probe <core> <report>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::filesystem::path core = argv[1];
    const std::string report = argv[2];

    VpnHandlerSettings settings = defaultVpnHandlerSettings();
    settings.coreCandidates = {core};
    VpnChannelHandler handler(std::move(settings));
    MethodChannel channel(kVpnChannelName);
    channel.setMethodCallHandler([&handler](const MethodCall& call, MethodResult result) {
        handler.handle(call, std::move(result));
    });

    int exitCode = 1;
    channel.invokeMethod(
        vpn::method::kConnect,
        ChannelMap{{vpn::arg::kConfig, report}, {vpn::arg::kServerAddress, "192.0.2.7"}},
        [&](const MethodReply& reply) {
            std::printf("reply %s\n", reply.toDebugString().c_str());
            std::fflush(stdout);
            if (!reply.isSuccess()) {
                app.exit(1);
                return;
            }
            auto* poll = new QTimer(&app);
            const auto started = std::chrono::steady_clock::now();
            QObject::connect(poll, &QTimer::timeout, [&, started] {
                std::error_code error;
                if (std::filesystem::exists(report, error)) {
                    exitCode = 0;
                    app.exit(0);
                } else if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
                    app.exit(1);
                }
            });
            poll->start(50);
        });
    app.exec();
    return exitCode;
}
