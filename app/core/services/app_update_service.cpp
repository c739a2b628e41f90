/*
 * Finds, downloads, verifies and starts a newer installer. checkForUpdate compares the web host's
 * manifest with the values in AppVersionService, so those must be filled first. downloadAndInstall
 * streams the installer to disk through one sink and a detached signature, where one is used,
 * through another; the path goes to the runner only after the signature check. A failure once the
 * download has begun removes both files and is rethrown to the awaiter.
 */
#include "app/core/services/app_update_service.h"

#include "app/core/async/scheduler.h"
#include "app/core/platform/native_channel.h"
#include "app/core/services/app_version_service.h"
#include "app/core/utils/text.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <utility>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Walks code points, not UTF-16 units, so a surrogate pair is not cut in two; a run of spaces
// yields no empty token.
QStringList splitAtSpace(QStringView line) {
    QStringList tokens;
    QString current;
    for (const char32_t c : line.toUcs4()) {
        if (isTrimmableSpace(c)) {
            if (!current.isEmpty()) {
                tokens.append(std::exchange(current, {}));
            }
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty()) {
        tokens.append(current);
    }
    return tokens;
}

// Text that is not a whole decimal number, or overflows 64 bits, counts as 0: "2-beta" compares
// like "0".
qint64 numberOrZero(QStringView text) {
    bool ok = false;
    const qint64 value = trimText(text).toLongLong(&ok, 10);
    return ok ? value : 0;
}

// -1, 0 or 1 as `a` is below, equal to or above `b`, part by part.
int compareVersions(QStringView a, QStringView b) {
    // Parts compare as numbers and a missing one counts as 0, so "1.10" is above "1.9", and "1.2"
    // equals "1.2.0".
    const auto left = a.split(u'.');
    const auto right = b.split(u'.');
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const qint64 x = i < left.size() ? numberOrZero(left[i]) : 0;
        const qint64 y = i < right.size() ? numberOrZero(right[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// Every status reaches the sink, which names it in the update service's own words.
HttpExchangeOptions downloadOptions(const MakerHosts& hosts, HttpBodySink& sink) {
    HttpExchangeOptions options = makerDownloadOptions(hosts, sink);
    options.acceptAnyStatus = true;
    return options;
}

// The text says that the file is deleted, so throw it only inside the try block of
// downloadVerified, whose cleanup does that.
QString badSignatureText() {
    return QStringLiteral("Подпись обновления не прошла проверку; файл удалён");
}

// A failed removal is not reported here; a file that stays behind makes the next openNewFile on
// its path throw.
void removeInstallerFiles(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + u".sig"_qs);
}

// A new file of the user's own: a file or link already at the path (another user's, in a shared
// temporary folder) makes the open fail rather than be written through.
void openNewFile(QFile& file) {
    // Unbuffered, so a full disk shows in write() itself and not at a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        throw StateError(
            QStringLiteral("The update file cannot be written: %1").arg(file.errorString()));
    }
}

// Keeps references only: the file and the progress function must outlive the exchange. In
// downloadVerified both live in the coroutine's frame.
class InstallerSink final : public HttpBodySink {
  public:
    InstallerSink(QFile& file, const AppUpdateService::Progress& progress)
        : file_(file), progress_(progress) {}

    void begin(const HttpHead& head) override {
        if (head.status != 200) {
            throw AppUpdateException(
                QStringLiteral("Загрузка не удалась: HTTP %1").arg(head.status));
        }
        announced_ = head.contentLength.value_or(0);
        // Leftovers go first, because openNewFile refuses a path that exists.
        removeInstallerFiles(file_.fileName());
        openNewFile(file_);
    }

    void write(QByteArrayView chunk) override {
        if (file_.write(chunk.data(), chunk.size()) != chunk.size()) {
            throw StateError(
                QStringLiteral("The update file cannot be written: %1").arg(file_.errorString()));
        }
        received_ += chunk.size();
        // Without a Content-Length nothing is reported from here. Otherwise 512 of 2048 bytes
        // gives 0.25, and the clamp holds the fraction at 1.0 if more arrives than was announced.
        if (announced_ > 0 && progress_) {
            progress_(std::clamp(double(received_) / double(announced_), 0.0, 1.0));
        }
    }

    [[nodiscard]] qint64 received() const { return received_; }

  private:
    QFile& file_;
    const AppUpdateService::Progress& progress_;
    qint64 announced_ = 0;
    qint64 received_ = 0;
};

class SignatureSink final : public HttpBodySink {
  public:
    void begin(const HttpHead& head) override {
        if (head.status != 200) {
            throw AppUpdateException(
                QStringLiteral("Загрузка подписи обновления не удалась: HTTP %1").arg(head.status));
        }
    }
    void write(QByteArrayView chunk) override {
        // Tested before appending, so the buffer stays within the limit: with 1000 bytes held, a
        // chunk of 25 throws.
        if (bytes.size() + chunk.size() > AppUpdateService::kMaxSignatureBytes) {
            throw AppUpdateException(badSignatureText());
        }
        bytes.append(chunk);
    }

    QByteArray bytes;
};

}  // namespace

// --- manifest ---

std::optional<AppUpdateManifest> AppUpdateManifest::parse(QStringView text) {
    QString unfenced = text.toString();
    unfenced.remove(u"```"_qs);
    QString line;
    for (const QStringView raw : QStringView(unfenced).split(u'\n')) {
        const QString trimmed = trimText(raw);
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#')) {
            line = trimmed;
            break;
        }
    }
    const QStringList tokens = splitAtSpace(line);
    if (tokens.size() < 2) {
        return std::nullopt;
    }
    const QString& tag = tokens[0];
    const qsizetype plus = tag.indexOf(u'+');
    // The tag needs text on both sides of the "+": "1.2.0+70" splits at index 5, while "+70" and
    // "1.2.0+" are refused.
    if (plus <= 0 || plus == tag.size() - 1) {
        return std::nullopt;
    }
    AppUpdateManifest manifest;
    manifest.version = trimText(QStringView(tag).left(plus));
    manifest.build = trimText(QStringView(tag).mid(plus + 1));
    // The second token is required to start with "http" but is not kept; the Windows link is the
    // third.
    if (manifest.version.isEmpty() || manifest.build.isEmpty() ||
        !tokens[1].startsWith(u"http"_qs)) {
        return std::nullopt;
    }
    // A missing or non-https link leaves windowsUrl empty and the manifest still usable; the
    // callers decide whether that is an error.
    if (tokens.size() > 2 && tokens[2].startsWith(u"https://"_qs)) {
        manifest.windowsUrl = tokens[2];
    }
    return manifest;
}

bool AppUpdateManifest::isNewerThan(QStringView runningVersion, QStringView runningBuild) const {
    // The build counts only between equal versions: 1.2.0+70 is newer than 1.2.0+68, but 1.1.0+90
    // is not.
    const int order = compareVersions(version, runningVersion);
    if (order != 0) {
        return order > 0;
    }
    return numberOrZero(build) > numberOrZero(runningBuild);
}

QString AppUpdateManifest::versionLabel() const {
    return version + u'+' + build;
}

// --- installer ---

AppUpdateInstaller::AppUpdateInstaller(MethodChannel& channel, Quit quit)
    : channel_(&channel), quit_(std::move(quit)) {}

QCoro::Task<> AppUpdateInstaller::install(QString path) {
    ChannelMap arguments;
    arguments.set(std::string(vpn::arg::kPath), ChannelValue(path.toStdString()));
    co_await invokeNative(*channel_, std::string(vpn::method::kInstallExe),
                          ChannelValue(std::move(arguments)));
    // Reached only once the runner has accepted; without a quit function the program keeps
    // running.
    if (quit_) {
        co_await quit_();
    }
}

// --- service ---

AppUpdateService::AppUpdateService(Scheduler& scheduler, MakerHosts hosts, InstallerTrust trust,
                                   AppUpdateInstaller* installer, QString tempDir)
    : scheduler_(&scheduler),
      hosts_(std::move(hosts)),
      trust_(std::move(trust)),
      installer_(installer),
      tempDir_(std::move(tempDir)) {}

// The name is fixed, so a download replaces the one before it, and two must not run at once on the
// same folder.
QString AppUpdateService::installerPath(const QString& tempDir) {
    return tempDir + u"/orvane_update."_qs + u"exe"_qs;
}

QCoro::Task<std::optional<AppUpdateCheckResult>> AppUpdateService::checkForUpdate() const {
    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_->now().time_since_epoch())
            .count();
    HttpExchangeOptions options = makerCallOptions(hosts_);
    options.acceptAnyStatus = true;
    // A braced temporary inside a co_await expression is destroyed twice by this compiler.
    HttpExchangeRequest request;
    // The time makes the address change from check to check, so a cache keyed by address does not
    // answer with an old manifest.
    request.url = makerUrl(hosts_.web, u"/ver"_qs, u"t="_qs + QString::number(nowMs));
    const HttpExchangeResponse response =
        co_await httpExchange(*scheduler_, std::move(request), std::move(options));
    if (response.head.status != 200) {
        throw AppUpdateException(
            QStringLiteral("Сервер обновлений вернул %1").arg(response.head.status));
    }
    const auto manifest = AppUpdateManifest::parse(QString::fromUtf8(response.body));
    if (!manifest) {
        throw AppUpdateException(QStringLiteral("Не удалось разобрать ответ /ver"));
    }
    // Tested before the link, so an up-to-date program gets null even from a manifest without a
    // Windows link. Values not yet filled by init count as 0, and 1.2.0 would then look newer.
    if (!manifest->isNewerThan(AppVersionService::version(), AppVersionService::buildNumber())) {
        co_return std::nullopt;
    }
    if (manifest->windowsUrl.isEmpty()) {
        throw AppUpdateException(
            QStringLiteral("На сервере нет ссылки на обновление для этой платформы"));
    }
    co_return AppUpdateCheckResult{*manifest, AppVersionService::versionLabel()};
}

QCoro::Task<> AppUpdateService::downloadAndInstall(AppUpdateManifest manifest,
                                                   Progress progress) const {
    if (manifest.windowsUrl.isEmpty()) {
        throw AppUpdateException(QStringLiteral("Для этой платформы нет ссылки на обновление"));
    }
    const QString path = co_await downloadVerified(manifest.windowsUrl, progress);
    // Without an installer object the verified file simply stays in the folder.
    if (installer_ != nullptr) {
        co_await installer_->install(path);
    }
}

QCoro::Task<QString> AppUpdateService::downloadVerified(QString url, Progress progress) const {
    // parse looks only at the link's prefix, and callers may pass an address of their own, so the
    // whole address is checked here, before any file is touched.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != u"https" || address.host().isEmpty()) {
        throw AppUpdateException(QStringLiteral("Для этой платформы нет ссылки на обновление"));
    }
    if (progress) {
        progress(0.0);
    }
    const QString path = installerPath(tempDir_);
    const QString signaturePath = path + u".sig"_qs;
    std::exception_ptr failure;
    // The file objects live inside this block, so they are closed before the cleanup below;
    // Windows would not delete a file that QFile still holds open.
    try {
        QFile file(path);
        InstallerSink sink(file, progress);
        HttpExchangeRequest request;
        request.url = address;
        HttpExchangeOptions options = downloadOptions(hosts_, sink);
        co_await httpExchange(*scheduler_, std::move(request), std::move(options));
        // Closed here because the signature check is given the path, not this open file.
        file.close();
        // A tiny body sent with status 200, say 300 bytes, stops here before a signature is
        // fetched.
        if (sink.received() < kMinInstallerBytes) {
            throw AppUpdateException(QStringLiteral("Загруженный файл слишком мал или повреждён"));
        }

        if (installerUsesDetachedSignature()) {
            // The signature comes from beside the installer, by the same rules.
            SignatureSink signature;
            HttpExchangeRequest signatureRequest;
            // The suffix goes on the end of the whole address text, so the address has to end in
            // the file's name.
            signatureRequest.url = QUrl(url + u".sig"_qs, QUrl::StrictMode);
            HttpExchangeOptions signatureOptions = downloadOptions(hosts_, signature);
            co_await httpExchange(*scheduler_, std::move(signatureRequest),
                                  std::move(signatureOptions));
            QFile signatureFile(signaturePath);
            // This succeeds over an earlier download only because InstallerSink::begin has already
            // removed the old signature.
            openNewFile(signatureFile);
            if (signatureFile.write(signature.bytes) != signature.bytes.size() ||
                !signatureFile.flush()) {
                throw StateError(QStringLiteral("The update file cannot be written: %1")
                                     .arg(signatureFile.errorString()));
            }
        }
        // Built from UTF-16, so a folder name outside the ANSI code page survives on Windows.
        if (!installerSignatureVerifies(fs::path(path.toStdU16String()), trust_)) {
            throw AppUpdateException(badSignatureText());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refusal such as a 404 also ends here, so it clears the files of an earlier download
        // too.
        removeInstallerFiles(path);
        std::rethrow_exception(failure);
    }
    if (progress) {
        // The sink may have reported 1.0 already, before the signature was checked; only the
        // returned path means that the file was verified.
        progress(1.0);
    }
    co_return path;
}

}  // namespace orvane
