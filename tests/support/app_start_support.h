#pragma once

// For tests that start the whole program (runApp, directly or through the host window): stores
// in a folder of the test's, an in-memory protected store, a confirmation that says no and an
// instance socket of their own, so no test touches the user's files or meets another copy.

#include <QDir>
#include <QQuickView>
#include <QString>
#include <QTest>

#include "app/app_entry.h"
#include "app/presentation/app/app_start.h"
#include "app/presentation/app/orvane_root.h"
#include "tests/fakes/fake_local_auth.h"
#include "tests/fakes/fake_protected_store.h"

namespace orvane::test {

// Every later runApp of the process uses stores in `home`.
inline void useTestPlatform(const QString& home) {
    static FakeProtectedStore protectedStore;
    static FakeLocalAuth localAuth;
    AppPlatformOverrides overrides;
    overrides.protectedStore = &protectedStore;
    overrides.localAuth = &localAuth;
    overrides.storeHome = home;
    overrides.executableFolder = home;
    overrides.instanceSocket = QDir(home).filePath(QStringLiteral("instance"));
    setAppPlatformOverrides(std::move(overrides));
}

// Waits for the root view of the program in `view` and accepts the terms when they are asked, so
// the pages show. Null when the start did not get there.
inline OrvaneRoot* enterApp(QQuickView& view, int timeoutMs = 15000) {
    AppStart* start = view.findChild<AppStart*>();
    if (start == nullptr ||
        !QTest::qWaitFor([&] { return start->stage() != AppStart::Stage::starting; }, timeoutMs) ||
        start->root() == nullptr) {
        return nullptr;
    }
    OrvaneRoot* root = start->root();
    if (root->gate() == QStringLiteral("terms")) {
        root->acceptTerms();
    }
    if (!QTest::qWaitFor([&] { return root->gate() == QStringLiteral("app"); }, timeoutMs)) {
        return nullptr;
    }
    return root;
}

}  // namespace orvane::test
