#pragma once

// Every C++ object that QML reaches as a singleton of the Orvane module. The objects carry no QML
// registration of their own: each has a wrapper here whose create() hands out the instance.
//
// An object made elsewhere (the shell) is named to the engine before the engine loads a document
// that uses it (runApp does this for the window's engine, a test for its own) and stays its
// maker's: the engine never deletes it, so it needs to outlive only the documents that use it. An
// object that create() makes itself belongs to the engine.

#include <QtQml/qqml.h>
#include <QObject>

#include "app/presentation/app/app_router.h"
#include "app/presentation/app/app_shell.h"
#include "app/presentation/l10n/app_strings_object.h"
#include "app/presentation/providers/appearance/accent_color_notifier.h"
#include "app/presentation/providers/appearance/locale_notifier.h"
#include "app/presentation/providers/appearance/onboarding_notifier.h"
#include "app/presentation/providers/appearance/theme_mode_notifier.h"
#include "app/presentation/providers/update/app_update_notifier.h"
#include "app/presentation/state/qml_singletons.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/widgets/language_switch.h"
#include "app/presentation/widgets/snack_bar_host.h"

class QJSEngine;
class QQmlEngine;

namespace orvane {

// Names the shell that `engine`'s AppShell singleton hands out. A document that reads AppShell
// before any shell was named gets null (and the engine reports it); the engine keeps that answer.
void setQmlAppShell(QQmlEngine& engine, AppShell* shell);

// `AppShell`: the shell named for the engine that asks.
struct AppShellSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::AppShell)
    QML_NAMED_ELEMENT(AppShell)
    QML_SINGLETON
  public:
    static AppShell* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

// Names the router that `engine`'s AppRouter singleton hands out; like the shell, it stays its
// maker's.
void setQmlRouter(QQmlEngine& engine, AppRouter* router);

// `AppRouter`: the router named for the engine that asks.
struct AppRouterSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::AppRouter)
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON
  public:
    static AppRouter* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

// `Strings`: the text table of the current locale. It holds no state of its own, so every engine
// gets a fresh object, owned and deleted by that engine. With a container, the language holder is
// made first, so the texts are in the stored language.
struct StringsSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::AppStringsObject)
    QML_NAMED_ELEMENT(Strings)
    QML_SINGLETON
  public:
    static AppStringsObject* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

// `Theme`: the container's theme, following the desktop's light or dark choice through the
// engine's shell. A document loaded without a container (a view shown before the stores open)
// gets a theme of its own with the default accent, owned by the engine.
struct ThemeSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
  public:
    static Theme* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

// `ThemeMode`, `AccentColor`, `AppLanguage`, `Onboarding`: the container's holders.
struct ThemeModeSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::ThemeModeNotifier)
    QML_NAMED_ELEMENT(ThemeMode)
    QML_SINGLETON
  public:
    static ThemeModeNotifier* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<ThemeModeNotifier>(engine, jsEngine);
    }
};

struct AccentColorSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::AccentColorNotifier)
    QML_NAMED_ELEMENT(AccentColor)
    QML_SINGLETON
  public:
    static AccentColorNotifier* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<AccentColorNotifier>(engine, jsEngine);
    }
};

struct AppLanguageSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::LocaleNotifier)
    QML_NAMED_ELEMENT(AppLanguage)
    QML_SINGLETON
  public:
    static LocaleNotifier* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<LocaleNotifier>(engine, jsEngine);
    }
};

struct OnboardingSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::OnboardingNotifier)
    QML_NAMED_ELEMENT(Onboarding)
    QML_SINGLETON
  public:
    static OnboardingNotifier* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<OnboardingNotifier>(engine, jsEngine);
    }
};

// `AppUpdate`: the update prompt and its dialog.
struct AppUpdateSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::AppUpdateNotifier)
    QML_NAMED_ELEMENT(AppUpdate)
    QML_SINGLETON
  public:
    static AppUpdateNotifier* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<AppUpdateNotifier>(engine, jsEngine);
    }
};

// `SnackBars`, `LanguageSwitch`, `ViewTexts`: the shared views' holders.
struct SnackBarsSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::SnackBarHost)
    QML_NAMED_ELEMENT(SnackBars)
    QML_SINGLETON
  public:
    static SnackBarHost* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<SnackBarHost>(engine, jsEngine);
    }
};

struct LanguageSwitchSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::LanguageSwitch)
    QML_NAMED_ELEMENT(LanguageSwitch)
    QML_SINGLETON
  public:
    static LanguageSwitch* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<LanguageSwitch>(engine, jsEngine);
    }
};

struct ViewTextsSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::ViewTexts)
    QML_NAMED_ELEMENT(ViewTexts)
    QML_SINGLETON
  public:
    static ViewTexts* create(QQmlEngine* engine, QJSEngine* jsEngine) {
        return containerSingleton<ViewTexts>(engine, jsEngine);
    }
};

}  // namespace orvane
