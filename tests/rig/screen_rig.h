#pragma once

// A screen in a window of its own, as a user sees it: real stores in a private folder, the
// application's container over fakes of the platform (protected store, confirmation, clock,
// clipboard, link opener), and a 400×800 window whose page holds the screen under the window's
// snack bar. Clicks and keys go through the window by item name; shoot() keeps a screenshot of
// each state with the map of its items beside it:
//
//     build/test-artifacts/<screen>-<state>-<light|dark>-<ru|en>.png
//     build/test-artifacts/<screen>-<state>-<light|dark>-<ru|en>.items.json
//
// Offscreen (with the software renderer) for clicks and typing, Xvfb for pixels.

#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "app/core/platform/native_channel.h"
#include "app/core/storage/app_local_storage.h"
#include "app/presentation/app/app_router.h"
#include "app/presentation/state/app_container.h"
#include "channel/method_channel.h"
#include "tests/fakes/fake_desktop_services.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/fakes/fake_scheduler.h"

namespace orvane::test {

enum class Look { lightRu, lightEn, darkRu, darkEn };

class ScreenRig {
  public:
    ScreenRig();
    ~ScreenRig();
    ScreenRig(const ScreenRig&) = delete;
    ScreenRig& operator=(const ScreenRig&) = delete;

    [[nodiscard]] AppContainer& container() { return *container_; }
    [[nodiscard]] FakeScheduler& clock() { return clock_; }
    [[nodiscard]] FakeClipboard& clipboard() { return clipboard_; }
    [[nodiscard]] FakeUrlLauncher& urls() { return urls_; }
    [[nodiscard]] QQuickView& window() { return *view_; }
    // The application's own router over the rig's container, made on the first call, as the
    // window's router in QML. It allows every outside link and opens none.
    AppRouter& useAppRouter();

    // Loads the QML document at `url` as the page's content, with `properties` set as it is
    // made (a view model as its required property, say). Null, with the errors printed, when
    // it does not load.
    QQuickItem* load(const QUrl& url, const QVariantMap& properties = {});

    // Theme mode and language as a user sets them, then waits for the change to settle.
    void setLook(Look look);
    // Runs `step` once in each of the four looks, light Russian first.
    void forEachLook(const std::function<void(Look)>& step);

    // The first item of the window with this objectName, or null.
    [[nodiscard]] QQuickItem* item(const QString& name) const;
    // A user's click on, and typing into, the named item; false when it is missing, hidden,
    // disabled or off screen.
    bool click(const QString& name);
    bool type(const QString& name, const QString& text);
    // A click at a point of the window (in window coordinates).
    void clickAt(QPointF point);
    // Every named item of the window (uimap::itemMap).
    [[nodiscard]] QJsonArray items() const;

    // The window's picture in the current look, kept among the test artifacts with its item map.
    QImage shoot(const QString& screen, const QString& state);

    // Lets animations run for `ms` of real time.
    static void settle(int ms = 450);

  private:
    [[nodiscard]] QString lookSuffix() const;

    QTemporaryDir dir_;
    FakeProtectedStore protectedStore_;
    FakeScheduler clock_;
    MethodChannel channel_{kVpnChannelName};
    FakeLocalAuth localAuth_;
    FakeClipboard clipboard_;
    FakeUrlLauncher urls_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<QQuickView> view_;
    QPointer<QQuickItem> content_;
};

}  // namespace orvane::test
