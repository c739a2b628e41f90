// `appearance show --store DIR`: the theme mode, accent colour, language and onboarding state as
// the application's holders read them from the "settings" store in DIR.
// `theme ARGB light|dark`: every colour role of the theme made from that accent colour.

#include <QString>

#include <exception>
#include <memory>
#include <optional>

#include "app/core/async/scheduler.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/providers/appearance/accent_color_notifier.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/theme/color_scheme.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

// Pads to eight digits so that a low alpha keeps its place: 0x005C6BC0 gives "#005C6BC0", not
// "#5C6BC0".
QString argbText(Argb argb) {
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

// "FF5C6BC0", "0xFF5C6BC0" or "#FF5C6BC0"; six digits are an opaque colour.
std::optional<Argb> parseArgb(QString text) {
    if (text.startsWith(u'#')) {
        text.remove(0, 1);
    } else if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        text.remove(0, 2);
    }
    // Counted after the prefix is gone, so "#5C6BC0" has six digits and passes, while the short
    // form "#FFF" has three and is refused.
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    // "5C6BC0" becomes 0xFF5C6BC0. Eight digits keep the alpha they name, so "005C6BC0" stays
    // fully transparent.
    return text.size() == 6 ? (0xFF000000u | value) : value;
}

QCoro::Task<int> appearanceCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    // takeOption has already removed --store and its value, so the whole remaining list must be
    // the one word "show"; an extra word or a second --store gives the usage.
    if (bad || storeDir.isEmpty() || args != QStringList{QStringLiteral("show")}) {
        co_return kExitUsage;
    }
    // The failure is kept here and the store declared outside the try, so that the store is closed
    // on success and on failure alike before the exception goes on.
    std::exception_ptr failure;
    std::shared_ptr<KvStore> store;
    try {
        // The holders below are passed no store, so this one has to be open before they are built
        // and stay open while they are read.
        store = KvStore::open({store_names::settings, storeDir, nullptr});
        const QtScheduler clock;
        Json line = Json::object();
        line["themeMode"] = encodeUtf8String(ThemeModeNotifier().modeName());
        line["accentColor"] = encodeUtf8String(argbText(AccentColorNotifier().value()));
        line["locale"] = encodeUtf8String(LocaleNotifier().languageCode());
        line["onboardingCompleted"] = OnboardingNotifier(clock).completed();
        io.out << QString::fromStdString(toCompactJson(line)) << '\n';
    } catch (...) {
        failure = std::current_exception();
    }
    // Null when open itself threw; then there is nothing to close.
    if (store) {
        store->close();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 0;
}

QCoro::Task<int> themeCommand(QStringList args, ToolIo& io) {
    // The size is tested first, so args[1] exists when it is read. The match is exact: "Dark"
    // gives the usage.
    if (args.size() != 2 || (args[1] != u"light" && args[1] != u"dark")) {
        co_return kExitUsage;
    }
    const std::optional<Argb> seed = parseArgb(args[0]);
    if (!seed) {
        co_return kExitUsage;
    }
    const ColorScheme scheme = ColorScheme::fromSeed(*seed, args[1] == u"dark");
    // kRoles pairs each printed name with a pointer to a ColorScheme member, and scheme.*role
    // reads that member, so a role added to the table is printed with no change here.
    for (const auto& [name, role] : ColorScheme::kRoles) {
        io.out << name << ' ' << argbText(scheme.*role) << '\n';
    }
    co_return 0;
}

// Nothing uses this object by name; constructing it is what registers the command.
const CommandRegistration appearance{
    {"appearance", "show --store DIR",
     "print the theme mode, accent colour, language and onboarding state read from the "
     "\"settings\" store in DIR, as one JSON line",
     &appearanceCommand}};
const CommandRegistration theme{{"theme", "ARGB light|dark",
                                 "print every colour role of the light or dark theme made from "
                                 "the accent colour ARGB (hexadecimal)",
                                 &themeCommand}};

}  // namespace
}  // namespace orvane::tool
