/*
 * Checks how servers, subscriptions and device presets are kept on disk, by writing through the
 * data sources or the server repository and reading the result back through them or from the raw
 * store. The fixture stacks a storage object over a temporary folder, a server data source on that
 * storage and a repository on that data source, so they are taken apart from the top down. Raw
 * stores let a test plant values the data sources would not write, or look at the file itself.
 * Calling start() in the middle of a test closes the stores and rebuilds the stack over the same
 * folder and keyring, which is how persistence is proved.
 */
#include <gtest/gtest.h>

#include "tests/support/await_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/errors.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"
#include "app/data/repositories/server_repository_impl.h"
#include "tests/fakes/fake_protected_store.h"
#include "tests/support/app_stores.h"

namespace orvane {
namespace {

using test::awaitTask;

// Id, name, order and subscription are the parts that vary between test servers, so comparing
// names or ids is enough to tell them apart. Leaving subscribeUrl out gives nullopt, which the
// deletion test keeps distinct from an empty string.
ServerProfile server(const QString& id, const QString& name, std::int64_t sortIndex = 0,
                     std::optional<QString> subscribeUrl = std::nullopt) {
    return ServerProfile({.id = id,
                          .name = name,
                          .protocol = "vless",
                          .address = "h.example",
                          .port = 443,
                          .remark = QStringLiteral("vless://u@h.example:443#") + name,
                          .subscribeUrl = std::move(subscribeUrl),
                          .sortIndex = sortIndex});
}

// Keeps the order of the input, so one comparison checks both which servers are listed and how
// they are sorted.
std::vector<QString> namesOf(const std::vector<ServerProfile>& servers) {
    std::vector<QString> names;
    for (const ServerProfile& s : servers) {
        names.push_back(s.name());
    }
    return names;
}

class LocalDataSourcesTest : public testing::Test {
  protected:
    void SetUp() override { start(); }
    // TearDown runs before the members are destroyed, so the store files are closed before the
    // temporary folder is removed.
    void TearDown() override { closeAll(); }

    static void closeAll() { test::closeAppStores(); }

    // A fresh start of the program over the same folders: the stores are read from their files.
    void start() {
        // The order matters: the stores are closed first, then the repository goes because it was
        // built from *servers_, then the data source because it was built from *storage_. Nothing
        // built on the old storage is left when the assignment below destroys it. On the first
        // call the pointers are null and the resets do nothing.
        closeAll();
        repository_.reset();
        servers_.reset();
        // The keyring and both folders are the same on each start, so a second start finds what
        // the first one left there.
        storage_ = std::make_unique<AppLocalStorage>(keyring_, dir_.path() + "/Documents",
                                                     dir_.path() + "/program");
        awaitTask(storage_->initialize());
        servers_ = std::make_unique<LocalServerDataSource>(*storage_);
        repository_ = std::make_unique<ServerRepositoryImpl>(*servers_);
    }

    // Gives raw access to a store, past the conversion done by the data sources. A name other than
    // servers or subscriptions falls through to the presets store, so another store needs its own
    // branch here.
    std::shared_ptr<KvStore> store(const QString& name) {
        if (name == store_names::servers) {
            return awaitTask(storage_->openServersBox());
        }
        if (name == store_names::subscriptions) {
            return awaitTask(storage_->openSubscriptionsBox());
        }
        return awaitTask(storage_->openDeviceParamsPresetsBox());
    }

    // Members are destroyed in reverse order: the repository, then the data source, then the
    // storage, and the keyring and folder last. Moving dir_ or keyring_ below storage_ would take
    // them away while the storage still exists.
    QTemporaryDir dir_;
    test::FakeProtectedStore keyring_;
    std::unique_ptr<AppLocalStorage> storage_;
    std::unique_ptr<LocalServerDataSource> servers_;
    std::unique_ptr<ServerRepositoryImpl> repository_;
};

TEST_F(LocalDataSourcesTest, ServersAreListedBySortIndexThenNameByCodeUnits) {
    // Index 0 comes before 2, and within index 0 "B" (0x42) comes before "a" (0x61). A comparison
    // that ignores case would put "a" first.
    awaitTask(
        repository_->addServers({server("1", "b", 2), server("2", "B", 0), server("3", "a", 0)}));
    EXPECT_EQ(namesOf(awaitTask(repository_->getAllServers())),
              (std::vector<QString>{"B", "a", "b"}));

    // U+1F600 is stored as the surrogates D83D DE00, which sort before U+FF21; "é" is after "z".
    awaitTask(repository_->addServer(server("4", QStringLiteral("\U0001F600"), 5)));
    // Both names have index 5, so the text alone decides. By code point U+FF21 is smaller than
    // U+1F600 and would come first; by code units D83D is smaller than FF21, so the emoji leads.
    awaitTask(repository_->addServer(server("5", QStringLiteral("\uFF21"), 5)));
    // The index is signed: these two are added last, yet -1 puts them ahead of the servers with
    // index 0.
    awaitTask(repository_->addServer(server("6", QStringLiteral("\u00e9"), -1)));
    awaitTask(repository_->addServer(server("7", QStringLiteral("z"), -1)));
    EXPECT_EQ(namesOf(awaitTask(repository_->getAllServers())),
              (std::vector<QString>{"z", QStringLiteral("\u00e9"), "B", "a", "b",
                                    QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}));

    // The data source itself gives the store's key order.
    EXPECT_EQ(namesOf(awaitTask(servers_->getAllServers())),
              (std::vector<QString>{"b", "B", "a", QStringLiteral("\U0001F600"),
                                    QStringLiteral("\uFF21"), QStringLiteral("\u00e9"), "z"}));
}

// A long list is sorted off the event loop, in the same order.
TEST_F(LocalDataSourcesTest, ALongListIsSortedTheSameWay) {
    // Names count down while the index cycles through 0, 1 and 2, so the order of insertion is far
    // from the expected one. For i = 0 the entry is n2500 with index 0; for i = 2499 it is n0001,
    // also with index 0, and that one must be listed first.
    std::vector<ServerProfile> servers;
    std::vector<std::pair<int, QString>> expected;
    for (int i = 0; i < 2500; ++i) {
        // Four digits with leading zeros make text order equal number order; unpadded, "n10" would
        // sort before "n9".
        const QString name = QStringLiteral("n%1").arg(2500 - i, 4, 10, QLatin1Char('0'));
        servers.push_back(server(QString::number(i), name, i % 3));
        expected.emplace_back(i % 3, name);
    }
    awaitTask(repository_->addServers(servers));
    // Pairs compare by index and then by name, the same rule the repository must follow. The names
    // are unique, so there are no ties and just one correct order.
    std::sort(expected.begin(), expected.end());
    std::vector<QString> names;
    for (const auto& [index, name] : expected) {
        names.push_back(name);
    }
    EXPECT_EQ(namesOf(awaitTask(repository_->getAllServers())), names);
}

TEST_F(LocalDataSourcesTest, ServersSurviveARestartInTheEncryptedStore) {
    // A Cyrillic name, an index other than 0 and a subscription URL make the equality check below
    // notice a field that is lost or garbled on the way through the file.
    const ServerProfile kept = server("id-1", QStringLiteral("Сервер"), 3, "https://s.example/1");
    awaitTask(repository_->addServer(kept));
    const auto box = store(store_names::servers);
    EXPECT_TRUE(box->isEncrypted());
    // The file is read while the store is still open, straight from disk. Opening it is asserted,
    // because an unreadable file would give empty bytes and the search would pass without proving
    // anything. The host name searched for is in both the address and the remark.
    QFile file(box->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("h.example")) << "the file holds no plain server data";

    start();
    const auto listed = awaitTask(repository_->getAllServers());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], kept);
    // Fixes the stored form: the key is the server's id and the value is exactly what toMap()
    // gives.
    EXPECT_EQ(*store(store_names::servers)->get(QString("id-1")), kept.toMap());
}

TEST_F(LocalDataSourcesTest, AddReplacesBySameIdAndABatchKeepsTheLaterDuplicate) {
    awaitTask(repository_->addServer(server("a", "first")));
    awaitTask(repository_->addServer(server("a", "second")));
    awaitTask(
        repository_->addServers({server("b", "one"), server("c", "two"), server("b", "three")}));
    // Read from the data source, so the order is that of the ids a, b, c. Server b holds "three",
    // the later of its two entries in the batch, and a holds the second save.
    EXPECT_EQ(namesOf(awaitTask(servers_->getAllServers())),
              (std::vector<QString>{"second", "three", "two"}));
}

TEST_F(LocalDataSourcesTest, AnEmptyBatchDoesNotEvenOpenTheStore) {
    awaitTask(repository_->addServer(server("a", "x")));
    const auto box = store(store_names::servers);
    const qint64 sizeBefore = QFileInfo(box->path()).size();
    // Closed by hand so that the lookup below can tell whether the empty batch opened the store
    // again. The box pointer stays usable for its path.
    box->close();

    awaitTask(repository_->addServers({}));
    EXPECT_EQ(KvStore::find(store_names::servers), nullptr);
    EXPECT_EQ(QFileInfo(box->path()).size(), sizeBefore);

    // A closed store is opened again when it is needed.
    EXPECT_EQ(awaitTask(repository_->getAllServers()).size(), 1u);
    EXPECT_NE(KvStore::find(store_names::servers), nullptr);
}

TEST_F(LocalDataSourcesTest, DeletesByIdAndByExactSubscriptionUrl) {
    // Two servers carry exactly this URL. The others are near misses that must survive: a trailing
    // slash, a scheme in capitals, no URL and an empty one.
    const QString url = "https://s.example/sub";
    awaitTask(repository_->addServers({server("1", "s1", 0, url), server("2", "s2", 1, url),
                                       server("3", "other", 0, url + "/"),
                                       server("4", "case", 0, "HTTPS://s.example/sub"),
                                       server("5", "hand"), server("6", "empty", 0, "")}));
    const auto box = store(store_names::servers);
    // Planted values that are not maps, one under a text key and one under a number. The deletion
    // has to step over them and leave them in place.
    box->put(QString("odd"), Json("not a map"));
    box->put(std::uint32_t{7}, Json::array({"x"}));

    awaitTask(repository_->deleteBySubscribeUrl(url));
    EXPECT_EQ(namesOf(awaitTask(repository_->getAllServers())),
              (std::vector<QString>{"case", "empty", "hand", "other"}));
    EXPECT_TRUE(box->containsKey(QString("odd")));
    EXPECT_TRUE(box->containsKey(std::uint32_t{7}));

    awaitTask(repository_->deleteServer("5"));
    // Deleting an unknown id does nothing and is not an error.
    awaitTask(repository_->deleteServer("no-such-id"));
    EXPECT_EQ(namesOf(awaitTask(repository_->getAllServers())),
              (std::vector<QString>{"case", "empty", "other"}));
}

TEST_F(LocalDataSourcesTest, ListingSkipsNonMapsButFailsOnAWronglyTypedMap) {
    awaitTask(repository_->addServer(server("a", "x")));
    const auto box = store(store_names::servers);
    box->put(QString("b"), Json(42));
    EXPECT_EQ(awaitTask(repository_->getAllServers()).size(), 1u);

    // This value is a map, so it is not skipped, but its port is text where a number is expected.
    // The whole listing then fails instead of leaving that server out unnoticed.
    box->put(QString("c"), Json{{"id", "c"}, {"port", "443"}});
    EXPECT_THROW(awaitTask(repository_->getAllServers()), TypeError);
}

TEST_F(LocalDataSourcesTest, Subscriptions) {
    SubscriptionLocalDataSource subscriptions(*storage_);
    const Subscription b({.id = "b", .url = "https://one.example", .name = "B"});
    const Subscription a({.id = "a", .url = "https://two.example", .name = "A"});
    awaitTask(subscriptions.save(b));
    awaitTask(subscriptions.save(a));
    std::vector<Subscription> all = awaitTask(subscriptions.getAll());
    EXPECT_EQ(all, (std::vector<Subscription>{a, b})) << "store key order";

    // The copy keeps the id, so saving it replaces the stored entry instead of adding a second
    // one.
    const Subscription renamed = b.copyWith({.name = QStringLiteral("B2")});
    awaitTask(subscriptions.save(renamed));
    EXPECT_EQ(awaitTask(subscriptions.getAll()), (std::vector<Subscription>{a, renamed}));

    // The lookup compares the URL as plain text: a host in capitals or a trailing slash makes it a
    // different subscription.
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("https://one.example")), renamed);
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("https://ONE.example")), std::nullopt);
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("https://one.example/")), std::nullopt);

    // The first in key order wins; values that are not maps are skipped.
    const auto box = store(store_names::subscriptions);
    // Key "0" comes first and holds the very URL as bare text, so it must be passed over. Key "1"
    // comes before "a", so "First" wins over "A". The listing then counts three maps: 1, a and b.
    box->put(QString("0"), Json("https://two.example"));
    box->put(QString("1"), Json{{"id", "1"}, {"url", "https://two.example"}, {"name", "First"}});
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("https://two.example"))->name(), "First");
    EXPECT_EQ(awaitTask(subscriptions.getAll()).size(), 3u);

    // With the first match gone, the lookup finds the next one, a. Removing an unknown id is
    // accepted.
    awaitTask(subscriptions.remove("1"));
    awaitTask(subscriptions.remove("missing"));
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("https://two.example")), a);

    start();
    // The earlier data source was built on the storage that start() has replaced, so reading goes
    // through a new one. The text under "0" is still in the file and is skipped again.
    SubscriptionLocalDataSource reopened(*storage_);
    EXPECT_EQ(awaitTask(reopened.getAll()), (std::vector<Subscription>{a, renamed}));
}

TEST_F(LocalDataSourcesTest, SubscriptionWithAWrongTypeFailsListingAndLookup) {
    SubscriptionLocalDataSource subscriptions(*storage_);
    store(store_names::subscriptions)
        ->put(QString("x"), Json{{"id", "x"}, {"url", "u"}, {"serverCount", "3"}});
    EXPECT_THROW(awaitTask(subscriptions.getAll()), TypeError);
    EXPECT_THROW(awaitTask(subscriptions.findByUrl("u")), TypeError);
    // The broken entry has the URL "u", so a search for "v" never needs to convert it and ends
    // with no result instead of an error.
    EXPECT_EQ(awaitTask(subscriptions.findByUrl("v")), std::nullopt);
}

TEST_F(LocalDataSourcesTest, DevicePresets) {
    DeviceParamsPresetLocalDataSource presets(*storage_);
    const DeviceParamsPreset second({.id = "p2", .name = "Two"});
    // The privacy mode is a separate second argument of copyWith, beside the set of changed
    // fields.
    const DeviceParamsPreset first =
        DeviceParamsPreset({.id = "p1", .name = "One"})
            .copyWith({.userAgent = QStringLiteral("UA")}, HwidPrivacyMode::none);
    awaitTask(presets.save(second));
    awaitTask(presets.save(first));
    EXPECT_EQ(awaitTask(presets.getAll()), (std::vector<DeviceParamsPreset>{first, second}));
    EXPECT_EQ(awaitTask(presets.findById("p1")), first);
    EXPECT_EQ(awaitTask(presets.findById("p3")), std::nullopt);

    const auto box = store(store_names::deviceParamsPresets);
    EXPECT_TRUE(box->isEncrypted());
    // A list under a preset's key counts as absent: the lookup gives nullopt, and the listing
    // still has its two presets.
    box->put(QString("p0"), Json::array());
    EXPECT_EQ(awaitTask(presets.findById("p0")), std::nullopt);
    EXPECT_EQ(awaitTask(presets.getAll()).size(), 2u);

    // An empty set of changes keeps the other fields, so the two versions differ in the privacy
    // mode.
    const DeviceParamsPreset changed = first.copyWith({}, HwidPrivacyMode::random);
    awaitTask(presets.save(changed));
    EXPECT_EQ(awaitTask(presets.findById("p1")), changed);

    start();
    DeviceParamsPresetLocalDataSource reopened(*storage_);
    EXPECT_EQ(awaitTask(reopened.getAll()), (std::vector<DeviceParamsPreset>{changed, second}));
}

// Replacing a subscription's servers leaves as many dead frames as it writes; the compaction
// that follows runs in steps, and other servers and a restart see only the new set.
TEST_F(LocalDataSourcesTest, ReplacingASubscriptionsServersCompactsAndKeepsOthers) {
    const QString url = QStringLiteral("https://sub.example/s");
    // This server has no subscription URL, and index -1 places it ahead of the replaced servers in
    // the final list.
    awaitTask(repository_->addServer(server("own", "mine", -1)));
    std::vector<ServerProfile> servers;
    for (int round = 0; round < 3; ++round) {
        servers.clear();
        for (int i = 0; i < 200; ++i) {
            // The round is part of the id, so a new set never overwrites the old one by key. From
            // the second round on, 200 old entries have to be deleted while 200 new ones are
            // written.
            servers.push_back(server(QStringLiteral("r%1-%2").arg(round).arg(i),
                                     QStringLiteral("n%1").arg(i), i, url));
        }
        awaitTask(servers_->replaceSubscriptionServers(url, servers));
        // Checked right after the awaited call: the compaction must be finished by the time the
        // task completes.
        EXPECT_EQ(store(store_names::servers)->deadEntries(), 0u) << "round " << round;
    }
    start();
    const auto listed = awaitTask(repository_->getAllServers());
    // The server that was added by hand plus the 200 of the last round; rounds 0 and 1 must be
    // gone after the restart.
    ASSERT_EQ(listed.size(), 201u);
    EXPECT_EQ(listed[0].id(), QStringLiteral("own"));
    EXPECT_EQ(listed[1].id(), QStringLiteral("r2-0"));
    // The index decides the end of the list. Sorted by name, "n99" would come after "n199".
    EXPECT_EQ(listed.back().id(), QStringLiteral("r2-199"));
}

}  // namespace
}  // namespace orvane
