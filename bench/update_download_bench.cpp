// The installer download: 200 MB from the maker's fake web host over loopback HTTPS, through the
// update service (streamed to its file, then its detached signature fetched and verified), beside
// curl fetching the same file from the same server. Reports MB/s and the peak resident memory of
// this process while the service downloads: VmHWM, reset before each run, which includes the
// pages of the installer that the signature check maps (page cache, not heap), and the sampled
// peak of its anonymous memory.
//
// The fake runs as its own process, so its copy of the body does not count here.

#include "app/core/async/scheduler.h"
#include "app/core/services/app_update_service.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace orvane {
namespace {

constexpr qint64 kInstallerBytes = qint64(200) * 1000 * 1000;

bool run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A size line of /proc/self/status ("VmHWM", "RssAnon"), in KiB.
qint64 statusKib(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().split(' ').front().toLongLong();
        }
    }
    return -1;
}

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The signed installer, the maker's key and the fake serving them, made once.
struct World {
    QTemporaryDir dir;
    QProcess fake;
    std::map<QByteArray, QString> lines;
    std::string publicPem;
    bool ready = false;

    World() {
        const QString installer = dir.filePath(u"setup.exe"_qs);
        {
            QFile file(installer);
            if (!file.open(QIODevice::WriteOnly)) {
                return;
            }
            QByteArray block(1 << 20, '\0');
            for (qsizetype i = 0; i < block.size(); ++i) {
                block[i] = static_cast<char>((i * 131) & 0xFF);
            }
            for (qint64 written = 0; written < kInstallerBytes; written += block.size()) {
                file.write(block.constData(),
                           std::min<qint64>(block.size(), kInstallerBytes - written));
            }
        }
        // Signed by the openssl program, so that this process never holds the whole body.
        const QString key = dir.filePath(u"maker.key"_qs);
        const QString pub = dir.filePath(u"maker.pem"_qs);
        if (!run(u"openssl"_qs,
                 {u"genpkey"_qs, u"-algorithm"_qs, u"ed25519"_qs, u"-out"_qs, key}) ||
            !run(u"openssl"_qs, {u"pkey"_qs, u"-in"_qs, key, u"-pubout"_qs, u"-out"_qs, pub}) ||
            !run(u"openssl"_qs, {u"pkeyutl"_qs, u"-sign"_qs, u"-rawin"_qs, u"-inkey"_qs, key,
                                 u"-in"_qs, installer, u"-out"_qs, installer + u".sig"_qs})) {
            return;
        }
        QFile pem(pub);
        if (!pem.open(QIODevice::ReadOnly)) {
            return;
        }
        publicPem = pem.readAll().toStdString();

        QFile script(dir.filePath(u"script.json"_qs));
        if (!script.open(QIODevice::WriteOnly)) {
            return;
        }
        script.write(R"({"answers": [
            {"origin": "web", "path": "/dl/setup.exe", "bodyFile": "setup.exe"},
            {"origin": "web", "path": "/dl/setup.exe.sig", "bodyFile": "setup.exe.sig"}]})");
        script.close();
        fake.start(QStringLiteral(MAKER_FAKE_SERVER_PATH), {script.fileName()});
        if (!fake.waitForStarted(10000)) {
            return;
        }
        while (lines.size() < 3) {
            if (!fake.canReadLine() && !fake.waitForReadyRead(60000)) {
                return;
            }
            while (fake.canReadLine()) {
                const QList<QByteArray> words = fake.readLine().trimmed().split(' ');
                if (words.size() == 2) {
                    lines[words[0]] = QString::fromUtf8(words[1]);
                }
            }
        }
        ready = true;
    }

    ~World() {
        fake.terminate();
        fake.waitForFinished(10000);
    }

    [[nodiscard]] QString url() const { return lines.at("web") + u"/dl/setup.exe"_qs; }
};

World& world() {
    static World instance;
    return instance;
}

QCoro::Task<> download(const AppUpdateService& service, QString url, bool* done) {
    co_await service.downloadVerified(std::move(url), {});
    *done = true;
}

void BM_UpdateServiceDownload(benchmark::State& state) {
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("the fake maker did not start");
        return;
    }
    QtScheduler scheduler;
    MakerHosts hosts{QUrl(w.lines.at("web")), QUrl(w.lines.at("api")),
                     QSslCertificate::fromPath(w.lines.at("ca"))};
    QTemporaryDir target;
    const AppUpdateService service(scheduler, hosts, {w.publicPem, {}}, nullptr, target.path());
    qint64 peak = 0;
    qint64 peakAnon = 0;
    // The anonymous part (heap, buffers) has no peak of its own in /proc: it is sampled.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&peakAnon] { peakAnon = std::max(peakAnon, statusKib("RssAnon")); });
    sampler.start(20);
    for (auto _ : state) {
        resetPeakResident();
        bool done = false;
        try {
            QCoro::waitFor(download(service, w.url(), &done));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        peak = std::max(peak, statusKib("VmHWM"));
    }
    state.SetBytesProcessed(state.iterations() * kInstallerBytes);
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
    state.counters["peak_anon_MiB"] = double(peakAnon) / 1024.0;
}
BENCHMARK(BM_UpdateServiceDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlDownload(benchmark::State& state) {
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("the fake maker did not start");
        return;
    }
    for (auto _ : state) {
        if (!run(u"curl"_qs, {u"-sS"_qs, u"--fail"_qs, u"--cacert"_qs, w.lines.at("ca"), u"-o"_qs,
                              u"/dev/null"_qs, w.url()})) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kInstallerBytes);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace orvane
