/*
 * Walks the applications folders in order of importance and turns each visible desktop entry whose
 * program exists into one JSON item with path, name and icon. The folders and the locale name are
 * gathered in the calling thread and handed to a worker. There each file becomes a table of keys,
 * its Exec value is reduced to a program path and its Icon value to a small PNG. Entry ids and
 * program paths already met are remembered across the folders, so the order of folders and files
 * decides which duplicate is kept.
 */
#include "app/core/platform/split_tunnel_platform.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPromise>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <vector>

// On Linux the installed programs are the desktop entries of the XDG data folders: the same
// records the Windows scan writes, built in a worker thread and read by the same reader.

namespace orvane {

namespace {

// Side in pixels of the square icons written out. sizeRank measures the theme folders against the
// same number, so changing it also changes which source file is preferred.
constexpr int kIconSize = 32;

struct ScanInput {
    QStringList dataDirs;  // most important first: the user's data folder, then the system's
    QString localeName;    // e.g. "ru_RU", for localised names
};

// The path is what tells two programs apart: a scan keeps one record for each path. A missing icon
// does not drop the program, it becomes a JSON null.
struct FoundProgram {
    QString path;
    QString name;
    std::optional<QString> icon;
};

// The general escapes of a desktop-entry value.
QString unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept; without this check the
        // read below would run past the end.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        // Stepping over the escaped character keeps it from opening an escape of its own: two
        // backslashes and an n give one backslash and the letter n, not a line break.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
            case 's':
                out.append(QLatin1Char(' '));
                break;
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case '\\':
                out.append(QLatin1Char('\\'));
                break;
            default:
                // Unknown pairs keep their backslash because Exec has a second layer of quoting,
                // which splitExec undoes. A backslash before a double quote must arrive there
                // intact, or that quote would end the quoted part early.
                out.append(c);
                out.append(next);
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group; nullopt when the file is not UTF-8 text.
std::optional<QHash<QString, QString>> readDesktopEntry(const QString& file) {
    QFile in(file);
    // A file that cannot be opened gives the same nullopt, and the scan passes over it.
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<QString> text = decodeUtf8Strict(in.readAll());
    if (!text) {
        return std::nullopt;
    }
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString& rawLine : text->split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of CRLF line ends, which would keep the group
        // header from matching.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Another header ends the main group, so the Name and Exec of a group such as [Desktop
            // Action new] do not mix with the program's own.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The first equals sign is the separator, later ones belong to the value: "Exec=env LANG=C
        // app" gives the key Exec and the value "env LANG=C app".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        // The first of several equal keys wins. The value is trimmed before it is unescaped, so a
        // blank written as an escape survives.
        if (!keys.contains(key)) {
            keys.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
        }
    }
    return keys;
}

QString localisedValue(const QHash<QString, QString>& keys, const QString& key,
                       const QString& localeName) {
    // "ru_RU" tries Name[ru_RU], then Name[ru], then Name.
    QStringList candidates{localeName};
    const qsizetype underscore = localeName.indexOf(QLatin1Char('_'));
    if (underscore > 0) {
        candidates.append(localeName.left(underscore));
    }
    for (const QString& locale : candidates) {
        const QString value = keys.value(key + QLatin1Char('[') + locale + QLatin1Char(']'));
        // A blank translation counts as missing and the next candidate is tried. With an empty
        // locale name only the plain key is left.
        if (!locale.isEmpty() && !value.trimmed().isEmpty()) {
            return value;
        }
    }
    return keys.value(key);
}

// The words of an Exec value: blanks separate them, double quotes group them, and inside quotes
// a backslash takes the next character literally.
QStringList splitExec(const QString& exec) {
    QStringList words;
    QString word;
    // Kept apart from the word's text so that an empty pair of quotes still yields a word.
    // programOf then rejects the empty program name instead of taking the following argument for
    // it.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word.append(exec.at(++i));
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of a word: /opt/"My App"/run is the single word
            // /opt/My App/run.
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // The last word has no blank after it to close it. A quote that is never closed ends here too,
    // with the rest of the value in its word.
    if (inWord) {
        words.append(word);
    }
    return words;
}

bool isEnvAssignment(const QString& word) {
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    // A slash before the equals sign marks a path: "LANG=C" is an assignment, "/opt/a=b/app" is
    // the program itself.
    return eq > 0 && !word.left(eq).contains(QLatin1Char('/'));
}

// The program an Exec value starts, as an existing absolute path; empty when there is none.
QString programOf(const QString& exec) {
    QStringList words = splitExec(exec);
    // "env NAME=value program …" runs the program with a changed environment.
    if (!words.isEmpty() && QFileInfo(words.first()).fileName() == QLatin1String("env")) {
        words.removeFirst();
        while (!words.isEmpty() && isEnvAssignment(words.first())) {
            words.removeFirst();
        }
    }
    if (words.isEmpty() || words.first().isEmpty()) {
        return {};
    }
    const QString program = words.first();
    if (!program.contains(QLatin1Char('/'))) {
        // A bare name is searched in PATH; the result is an absolute path, or empty when nothing
        // is found.
        return QStandardPaths::findExecutable(program);
    }
    if (!QDir::isAbsolutePath(program)) {
        return {};
    }
    // Cleaning makes spellings such as /opt//app/run and /opt/app/run equal, which the scan's
    // duplicate check relies on. Symbolic links are not resolved, so two links to one program stay
    // two paths.
    return QFileInfo(program).isFile() ? QDir::cleanPath(program) : QString();
}

// Vector files are drawn directly at the target size, which keeps them sharp; other formats come
// back in their own size and are scaled by encodeIcon.
std::optional<QImage> loadImage(const QString& file) {
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
        file.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid()) {
            return std::nullopt;
        }
        QSizeF size = renderer.defaultSize();
        if (size.isEmpty()) {
            size = QSizeF(kIconSize, kIconSize);
        }
        size.scale(kIconSize, kIconSize, Qt::KeepAspectRatio);
        // A very flat drawing would round to a side of zero: 1000×1 scales to 32×0.032. At least
        // one pixel is kept, since an image without height is a null image.
        QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, and the drawing need not cover them.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QImageReader reader(file);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// The image scaled to fit 32×32, centred on a transparent square, as PNG in Base64.
std::optional<QString> encodeIcon(const QImage& source) {
    // Small images are enlarged too. A 64×16 source becomes 32×8 and is drawn at (0, 12).
    const QImage scaled =
        source.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has finished with the icon before the icon
        // is saved.
        QPainter painter(&icon);
        painter.drawImage((kIconSize - scaled.width()) / 2, (kIconSize - scaled.height()) / 2,
                          scaled);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return QString::fromStdString(encodeBase64(png));
}

// Lower is better: exactly 32 px, then a scalable image, then the nearest larger size, then
// the nearest smaller one.
int sizeRank(const QString& sizeDir) {
    if (sizeDir == QLatin1String("scalable")) {
        return 1;
    }
    // The part after "@" is a scale: "16x16@2" holds images of 32 pixels and gets rank 0.
    const QStringList parts = sizeDir.split(QLatin1Char('@'));
    const QStringList wh = parts.first().split(QLatin1Char('x'));
    bool ok = false;
    int size = wh.first().toInt(&ok);
    // Folder names that do not start with a size, such as "symbolic", go last but are still tried.
    if (!ok || size <= 0) {
        return 1'000'000;
    }
    if (parts.size() == 2) {
        size *= std::max(1, parts.at(1).toInt());
    }
    if (size == kIconSize) {
        return 0;
    }
    // The offsets keep the groups apart: 33 gives 3, 48 gives 18 and 24 gives 100,008, so a
    // somewhat larger image beats a smaller one that would have to be enlarged.
    return size > kIconSize ? 2 + (size - kIconSize) : 100'000 + (kIconSize - size);
}

QStringList iconFiles(const QString& icon, const QStringList& dataDirs) {
    if (icon.isEmpty()) {
        return {};
    }
    // An absolute path is passed on unchecked; if it cannot be read, loadImage fails and the
    // program has no icon.
    if (QDir::isAbsolutePath(icon)) {
        return {icon};
    }
    if (icon.contains(QLatin1Char('/'))) {
        return {};
    }
    static const QStringList kExtensions{QStringLiteral(".png"), QStringLiteral(".svg"),
                                         QStringLiteral(".svgz"), QStringLiteral(".xpm")};
    struct Candidate {
        int rank;
        QString file;
    };
    std::vector<Candidate> themed;
    for (const QString& base : dataDirs) {
        const QDir hicolor(base + QStringLiteral("/icons/hicolor"));
        const QStringList sizes = hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& sizeDir : sizes) {
            for (const QString& extension : kExtensions) {
                const QString file =
                    hicolor.filePath(sizeDir + QStringLiteral("/apps/") + icon + extension);
                if (QFileInfo(file).isFile()) {
                    themed.push_back({sizeRank(sizeDir), file});
                }
            }
        }
    }
    // Stable, because equal ranks must keep the search order: the more important data folder
    // first, and within one size folder PNG before SVG.
    std::stable_sort(themed.begin(), themed.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    QStringList files;
    for (const Candidate& candidate : themed) {
        files.append(candidate.file);
    }
    // The old icon folder, where some names come with their extension.
    for (const QString& base : dataDirs) {
        const QString pixmaps = base + QStringLiteral("/pixmaps/");
        for (const QString& extension : kExtensions) {
            if (QFileInfo(pixmaps + icon + extension).isFile()) {
                files.append(pixmaps + icon + extension);
            }
        }
        if (QFileInfo(pixmaps + icon).isFile()) {
            files.append(pixmaps + icon);
        }
    }
    return files;
}

std::optional<QString> iconOf(const QString& icon, const QStringList& dataDirs) {
    for (const QString& file : iconFiles(icon.trimmed(), dataDirs)) {
        // A file that exists but cannot be read as an image is passed over for the next best one.
        if (const std::optional<QImage> image = loadImage(file)) {
            return encodeIcon(*image);
        }
    }
    return std::nullopt;
}

bool isTrue(const QHash<QString, QString>& keys, const QString& key) {
    return keys.value(key).trimmed() == QLatin1String("true");
}

void scanDesktopEntries(QPromise<InstalledAppsScanOutput>& promise, const ScanInput& input) {
    QSet<QString> seenIds;
    QSet<QString> seenPaths;
    std::vector<FoundProgram> found;
    for (const QString& base : input.dataDirs) {
        const QDir applications(base + QStringLiteral("/applications"));
        QStringList relative;
        QDirIterator it(applications.path(), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            relative.append(applications.relativeFilePath(it.next()));
        }
        // The iterator promises no order. Sorting makes the choice between two entries for the
        // same program the same on every run.
        relative.sort();
        for (const QString& file : relative) {
            // Asked before every entry, so a cancelled scan stops soon; it then ends without
            // adding a result.
            if (promise.isCanceled()) {
                return;
            }
            // An entry of a more important folder hides the one with the same id below it, even
            // when it is hidden itself: that is how a user removes a program from the menus.
            QString id = file;
            // The id comes from the path below the applications folder: "kde/app.desktop" and
            // "kde-app.desktop" are the same entry.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id)) {
                continue;
            }
            seenIds.insert(id);
            const std::optional<QHash<QString, QString>> keys =
                readDesktopEntry(applications.filePath(file));
            if (!keys ||
                keys->value(QStringLiteral("Type")).trimmed() != QLatin1String("Application")) {
                continue;
            }
            if (isTrue(*keys, QStringLiteral("Hidden")) ||
                isTrue(*keys, QStringLiteral("NoDisplay"))) {
                continue;
            }
            const QString name =
                localisedValue(*keys, QStringLiteral("Name"), input.localeName).trimmed();
            const QString path = programOf(keys->value(QStringLiteral("Exec")));
            if (name.isEmpty() || path.isEmpty() || seenPaths.contains(path)) {
                continue;
            }
            // Only listed entries claim their path, so a hidden entry does not keep a visible one
            // for the same program out of the list.
            seenPaths.insert(path);
            found.push_back(
                {path, name, iconOf(keys->value(QStringLiteral("Icon")), input.dataDirs)});
        }
    }

    // Ordered like the Windows listing: by name, ignoring case, equal names as found.
    QCollator collator{QLocale(input.localeName)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(found.begin(), found.end(), [&](const FoundProgram& a, const FoundProgram& b) {
        return collator.compare(a.name, b.name) < 0;
    });

    // When nothing is found the array stays empty and the result still carries code 0.
    Json items = Json::array();
    for (const FoundProgram& program : found) {
        Json item = Json::object();
        item["packageName"] = encodeUtf8String(program.path);
        item["appName"] = encodeUtf8String(program.name);
        item["iconBase64"] = program.icon ? Json(encodeUtf8String(*program.icon)) : Json(nullptr);
        item["isSystemApp"] = false;
        items.push_back(std::move(item));
    }
    promise.addResult(InstalledAppsScanOutput{0, QByteArray::fromStdString(toCompactJson(items))});
}

// The XDG data folders, read here rather than through QStandardPaths, whose test mode moves the
// user's folder away from what the desktop sees.
QStringList xdgDataDirs() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // Unset, empty and relative values all end in the default folder.
    if (!QDir::isAbsolutePath(home)) {
        home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    dirs.append(QDir::cleanPath(home));
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.trimmed().isEmpty()) {
        system = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Cleaned before the comparison, so "/usr/share/" and "/usr/share" count once and the
        // first position decides its importance.
        const QString clean = QDir::cleanPath(dir);
        if (QDir::isAbsolutePath(clean) && !dirs.contains(clean)) {
            dirs.append(clean);
        }
    }
    return dirs;
}

}  // namespace

QFuture<InstalledAppsScanOutput> SplitTunnelPlatform::startInstalledAppsScan() {
    ScanInput input{xdgDataDirs(), QLocale().name()};
    // QtConcurrent copies the input for the worker, supplies the promise, and starts and finishes
    // it around the scan.
    return QtConcurrent::run(&scanDesktopEntries, input);
}

}  // namespace orvane
