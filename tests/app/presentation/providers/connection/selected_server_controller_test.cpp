/*
 * Checks how the selected server follows the server list as it is reloaded. A test fills the fake
 * repository, selects a profile or stores its id, then reads the selection back, often after
 * invalidating the list and letting it settle. Outcomes are read as the value in memory and, while
 * the settings store is open, as the id kept there, because the two can differ: an unknown id
 * stays stored while nothing is selected.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "tests/app/presentation/providers/connection/connection_fixture.h"

namespace orvane {
namespace {

using test::makeServer;

const ServerProfile kA = makeServer("a", "Alpha", QStringLiteral("https://sub.example/x"), 0);
const ServerProfile kB = makeServer("b", "Bravo", QStringLiteral("https://sub.example/x"), 1);

// An empty name or address and a port of 0 mean "keep the server's own", so this helper cannot
// blank those fields. Other fields given in the changes are ignored; the id in particular stays,
// which is what lets the selection recognise the server again.
ServerProfile changed(const ServerProfile& server, ServerProfile::Fields changes) {
    ServerProfile::Fields fields{
        .id = server.id(),
        .name = changes.name.isEmpty() ? server.name() : changes.name,
        .protocol = server.protocol(),
        .address = changes.address.isEmpty() ? server.address() : changes.address,
        .port = changes.port != 0 ? changes.port : server.port(),
        .transport = server.transport(),
        .remark = server.remark(),
        .subscribeUrl = server.subscribeUrl(),
        .sortIndex = server.sortIndex()};
    return ServerProfile(fields);
}

class SelectedServerControllerTest : public test::ConnectionFixture {
  public:
    qint64 settingsFileSize() const {
        return QFileInfo(KvStore::find(store_names::settings)->path()).size();
    }
    // The list as a refresh leaves it, loaded again.
    void refresh(std::vector<ServerProfile> servers) {
        // The repository gets the new list before the invalidation, so the reload reads it. The
        // parameter hides the fixture's method of the same name, hence the explicit this.
        serverRepo_.servers = std::move(servers);
        this->servers().invalidate();
        settle();
    }
};

// A refresh keeps ids (the server list is read again); the selection follows what the list says
// about the selected id.
TEST_F(SelectedServerControllerTest, FollowsTheSelectedIdThroughRefreshes) {
    serverRepo_.servers = {kA, kB};
    selection().select(kB);
    ASSERT_EQ(storedSelection(), QStringLiteral("b"));

    struct Step {
        const char* name;
        std::vector<ServerProfile> list;
        std::optional<ServerProfile> expected;
    };
    const ServerProfile renamed = changed(kB, {.name = QStringLiteral("Bravo 2")});
    const ServerProfile moved = changed(renamed, {.address = QStringLiteral("203.0.113.9")});
    const ServerProfile otherPort = changed(moved, {.port = 8443});
    const std::vector<Step> steps = {
        {"unchanged", {kA, kB}, kB},
        {"renamed", {kA, renamed}, renamed},
        {"address changed", {moved, kA}, moved},
        {"only the port changed", {kA, otherPort}, moved},
        {"deleted", {kA}, std::nullopt},
        {"back again, nothing selected", {kA, kB}, std::nullopt},
    };
    // The steps build on each other and their order matters: "deleted" removes the stored id, so
    // when b returns in the last step there is nothing left to match it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qint64 sizeBefore = settingsFileSize();
        refresh(step.list);
        EXPECT_EQ(selection().value(), step.expected);
        if (step.expected) {
            // Replacing the value never writes the id again.
            EXPECT_EQ(settingsFileSize(), sizeBefore);
            EXPECT_EQ(storedSelection(), QStringLiteral("b"));
        } else {
            EXPECT_EQ(storedSelection(), std::nullopt);
        }
    }
}

TEST_F(SelectedServerControllerTest, OnlyAFreshlyLoadedListCounts) {
    serverRepo_.servers = {kA, kB};
    selection().select(kA);
    // The new list already lacks a, but the load fails, so its absence must not count yet. Once
    // the error is lifted below, the same list clears the selection.
    serverRepo_.servers = {kB};
    serverRepo_.listError = QStringLiteral("unreadable");
    servers().invalidate();
    settle();
    ASSERT_TRUE(servers().value().hasError());
    EXPECT_EQ(selection().value(), kA);
    EXPECT_EQ(storedSelection(), QStringLiteral("a"));

    serverRepo_.listError.reset();
    servers().invalidate();
    settle();
    EXPECT_EQ(selection().value(), std::nullopt);
    EXPECT_EQ(storedSelection(), std::nullopt);
}

TEST_F(SelectedServerControllerTest, ARestartReadsTheStoredIdBackWithoutWritingIt) {
    KvStore::find(store_names::settings)->put(SelectedServerController::kStoreKey, Json("b"));
    serverRepo_.servers = {kA, kB};
    // Measured after the put, so the test's own write is not counted.
    const qint64 sizeBefore = settingsFileSize();
    EXPECT_EQ(selection().value(), kB);
    EXPECT_EQ(settingsFileSize(), sizeBefore);

    // A stored id that names no server selects nothing and stays stored.
    rebuild();
    KvStore::find(store_names::settings)->put(SelectedServerController::kStoreKey, Json("gone"));
    EXPECT_EQ(selection().value(), std::nullopt);
    EXPECT_EQ(storedSelection(), QStringLiteral("gone"));

    // Selecting nothing deletes it.
    selection().select(std::nullopt);
    EXPECT_EQ(storedSelection(), std::nullopt);
}

TEST_F(SelectedServerControllerTest, AClosedSettingsStoreKeepsNothing) {
    serverRepo_.servers = {kA, kB};
    // Creates the controller while the store is still open; the later select then meets a closed
    // store and the choice lives in memory only.
    selection();
    KvStore::find(store_names::settings)->close();
    selection().select(kA);
    EXPECT_EQ(selection().value(), kA);
    refresh({kA, kB});
    EXPECT_EQ(selection().value(), kA);
}

}  // namespace
}  // namespace orvane
