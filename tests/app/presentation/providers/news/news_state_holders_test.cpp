// The seen and dismissed holders over a real "settings" store in a private folder whose file
// records every write, and the unread rule that joins them with the notices.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/presentation/providers/news/dismissed_news_notifier.h"
#include "app/presentation/providers/news/seen_notices_notifier.h"
#include "app/presentation/providers/news/unread_notices_provider.h"
#include "tests/support/forwarding_store_file.h"

namespace orvane {
namespace {

using Ids = std::vector<std::int64_t>;

// Every write that reaches the disk, and a switch that makes writes fail.
struct DiskLog {
    // One entry for each writeAt call that was let through; a refused write leaves no entry.
    std::vector<QByteArray> writes;
    bool failing = false;

    // How many writes carried this key.
    [[nodiscard]] int writesOf(const QString& key) const {
        int count = 0;
        for (const QByteArray& bytes : writes) {
            // A write counts once however often the key occurs in it. The match is on raw bytes,
            // so a key whose text is part of another key or of a value would be counted as well.
            count += bytes.contains(key.toUtf8()) ? 1 : 0;
        }
        return count;
    }
};

class RecordingStoreFile final : public test::ForwardingStoreFile {
  public:
    explicit RecordingStoreFile(std::shared_ptr<DiskLog> log) : log_(std::move(log)) {}
    bool writeAt(qint64 offset, const char* data, qint64 length) override {
        // Refusing comes before recording, so a failed write neither shows up in the log nor
        // touches the real file.
        if (log_->failing) {
            return false;
        }
        log_->writes.emplace_back(data, length);
        return real().writeAt(offset, data, length);
    }

  private:
    std::shared_ptr<DiskLog> log_;
};

ProjectNotice notice(std::int64_t id, std::optional<std::int64_t> parentId = std::nullopt) {
    ProjectNotice::Fields fields;
    fields.id = id;
    fields.parentId = parentId;
    return ProjectNotice(std::move(fields));
}

Ids idsOf(const QList<ProjectNotice>& notices) {
    Ids ids;
    for (const ProjectNotice& n : notices) {
        ids.push_back(n.id());
    }
    return ids;
}

class NewsStateHoldersTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        open();
    }
    void TearDown() override { close(); }

    void open() {
        // The factory captures its own shared pointer to the log, so each store opened here, also
        // after a restart, records into the same DiskLog that the tests read.
        store_ = KvStore::open({store_names::settings, dir_.path(), nullptr, [log = log_] {
                                    return std::make_unique<RecordingStoreFile>(log);
                                }});
        // Drops whatever opening the store wrote, so a test counts only writes made after this
        // point.
        log_->writes.clear();
    }
    void close() {
        // The holders were built on the store, so they go before it is closed.
        dismissed_.reset();
        seen_.reset();
        if (store_) {
            store_->close();
            store_.reset();
        }
    }
    // Only the folder carries over: the new holders can know nothing but what reached the disk.
    // The failing switch keeps its setting, so a test must turn it off before the reopened store
    // has to write.
    void restart() {
        close();
        open();
        makeHolders();
    }
    void makeHolders() {
        seen_ = std::make_unique<SeenNoticesNotifier>(store_);
        dismissed_ = std::make_unique<DismissedNewsNotifier>(store_);
    }

    QTemporaryDir dir_;
    std::shared_ptr<DiskLog> log_ = std::make_shared<DiskLog>();
    std::shared_ptr<KvStore> store_;
    std::unique_ptr<SeenNoticesNotifier> seen_;
    std::unique_ptr<DismissedNewsNotifier> dismissed_;
};

TEST_F(NewsStateHoldersTest, TheBaselineIsTakenOnceAndOnlyTheKeyMarksIt) {
    makeHolders();
    EXPECT_FALSE(seen_->value().baselineTaken);
    int announced = 0;
    const ListenerHandle listening = seen_->listen([&](const auto*, const auto&) { ++announced; });

    // The ids keep the order they were given in, 4 before 2, both in the value and in the stored
    // list.
    seen_->ensureBaseline({4, 2});
    EXPECT_TRUE(seen_->value().baselineTaken);
    EXPECT_EQ(seen_->value().ids.ids(), (Ids{4, 2}));
    // A second baseline is ignored completely: the ids stay, and the counts below show no further
    // announcement and no further write.
    seen_->ensureBaseline({9});
    EXPECT_EQ(seen_->value().ids.ids(), (Ids{4, 2}));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(log_->writesOf(SeenNoticesNotifier::kKey), 1);
    EXPECT_EQ(store_->get(SeenNoticesNotifier::kKey), Json::parse("[4,2]"));

    // An empty first list is a baseline too: the key is written, empty.
    restart();
    // The holders made by restart() have already read [4,2]. Deleting the key and building new
    // ones gives a state without a baseline again.
    store_->deleteKey(SeenNoticesNotifier::kKey);
    makeHolders();
    seen_->ensureBaseline({});
    EXPECT_TRUE(seen_->value().baselineTaken);
    EXPECT_EQ(store_->get(SeenNoticesNotifier::kKey), Json::array());
    restart();
    EXPECT_TRUE(seen_->value().baselineTaken);
    // The stored empty list counts as the baseline after the restart, so id 1 is not taken as seen
    // and would show as unread.
    seen_->ensureBaseline({1});
    EXPECT_TRUE(seen_->value().ids.isEmpty());
}

TEST_F(NewsStateHoldersTest, MarkSeenWritesOnlyWhenTheSetGrew) {
    makeHolders();
    seen_->ensureBaseline({1, 2});
    // Forgets the write of the baseline, so that the next check can ask for no writes at all.
    log_->writes.clear();

    seen_->markSeen({2, 1});
    seen_->markSeen({});
    EXPECT_TRUE(log_->writes.empty());

    // 2 is known, 3 comes twice and 5 is new: [1,2] grows to [1,2,3,5] in a single write, with new
    // ids appended in the order given.
    seen_->markSeen({2, 3, 3, 5});
    EXPECT_EQ(log_->writesOf(SeenNoticesNotifier::kKey), 1);
    EXPECT_EQ(log_->writesOf(DismissedNewsNotifier::kNoticeIdsKey), 0);
    EXPECT_EQ(store_->get(SeenNoticesNotifier::kKey), Json::parse("[1,2,3,5]"));
}

TEST_F(NewsStateHoldersTest, DismissAndRestoreWriteTheirOwnKeyByTheRules) {
    makeHolders();
    // Reads the log anew on each call and gives the pair of totals so far, notices first and app
    // news second.
    const auto writes = [&] {
        return std::pair(log_->writesOf(DismissedNewsNotifier::kNoticeIdsKey),
                         log_->writesOf(DismissedNewsNotifier::kAppNewsIdsKey));
    };

    dismissed_->dismissNotice(10);
    dismissed_->dismissNotice(10);  // unchanged, written again
    EXPECT_EQ(writes(), std::pair(2, 0));
    // Neither 11 nor 12 is dismissed, so restoring them removes nothing and, unlike a repeated
    // dismissal, writes nothing.
    dismissed_->restoreNotice(11);
    dismissed_->restoreNotices({11, 12});
    EXPECT_EQ(writes(), std::pair(2, 0));
    // This is the third write. Restoring {12, 10} is the fourth, as 10 is really removed, and
    // leaves only 11.
    dismissed_->dismissNotice(11);
    dismissed_->restoreNotices({12, 10});
    EXPECT_EQ(writes(), std::pair(4, 0));
    EXPECT_EQ(dismissed_->value().noticeIds().ids(), (Ids{11}));
    dismissed_->restoreNotice(11);
    EXPECT_EQ(writes(), std::pair(5, 0));
    // Restoring the last id stores an empty list; the key itself stays.
    EXPECT_EQ(store_->get(DismissedNewsNotifier::kNoticeIdsKey), Json::array());

    dismissed_->dismissAppNews(7);
    // 7 keeps its place and 8 and 6 follow in the given order, so the batch is merged into the
    // list and does not replace it.
    dismissed_->dismissAllAppNews({7, 8, 6});
    dismissed_->dismissAllAppNews({});  // still written
    EXPECT_EQ(writes(), std::pair(5, 3));
    EXPECT_EQ(dismissed_->value().appNewsIds().ids(), (Ids{7, 8, 6}));
    EXPECT_EQ(store_->get(DismissedNewsNotifier::kAppNewsIdsKey), Json::parse("[7,8,6]"));
    EXPECT_EQ(log_->writesOf(SeenNoticesNotifier::kKey), 0);
}

TEST_F(NewsStateHoldersTest, StoredListsAreReadLeniently) {
    struct Case {
        const char* name;
        Json stored;
        Ids ids;
    };
    // Whole numbers and their decimal texts are taken, with an optional sign; other entries are
    // skipped one by one without spoiling the list. The number 2.0 is skipped although it is
    // whole, and "12" followed by 12 gives one id. The largest 64-bit value is kept, while one
    // above it is dropped and does not wrap. A stored value that is no list reads as empty.
    const Case cases[] = {
        {"texts and numbers", Json::parse(R"(["12","x",7])"), {12, 7}},
        {"signs, repeats, non-decimal and other kinds",
         Json::parse(R"(["-3","+4","0x10"," 5","1.5",2.0,true,null,[1],{"a":1},"12",12])"),
         {-3, 4, 12}},
        {"beyond 64 bits",
         Json::parse(R"(["9223372036854775807","9223372036854775808"])"),
         {9223372036854775807}},
        {"a map", Json::parse(R"({"1":1})"), {}},
        {"a text", Json("1,2"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        open();
        // The same value goes under the three keys, so both holders are held to the same reading.
        // It also replaces what the previous case left in the shared folder.
        store_->putAll({{SeenNoticesNotifier::kKey, c.stored},
                        {DismissedNewsNotifier::kNoticeIdsKey, c.stored},
                        {DismissedNewsNotifier::kAppNewsIdsKey, c.stored}});
        // The holders must be built after the values are stored, because they are expected to show
        // them at once.
        makeHolders();
        EXPECT_EQ(seen_->value().ids.ids(), c.ids);
        // Present, so the baseline was taken whatever the key holds.
        EXPECT_TRUE(seen_->value().baselineTaken);
        EXPECT_EQ(dismissed_->value().noticeIds().ids(), c.ids);
        EXPECT_EQ(dismissed_->value().appNewsIds().ids(), c.ids);
    }
}

TEST_F(NewsStateHoldersTest, SeenAndDismissedIdsSurviveARestart) {
    makeHolders();
    seen_->ensureBaseline({1, 2});
    seen_->markSeen({3});
    dismissed_->dismissNotice(5);
    dismissed_->dismissAppNews(40);
    restart();
    EXPECT_EQ(seen_->value(), (SeenNotices{NoticeIdSet::fromStored(Json::parse("[1,2,3]")), true}));
    EXPECT_EQ(dismissed_->value().noticeIds().ids(), (Ids{5}));
    EXPECT_EQ(dismissed_->value().appNewsIds().ids(), (Ids{40}));
}

TEST_F(NewsStateHoldersTest, AFailedSaveReachesTheCallerAfterTheNewStateWasAnnounced) {
    makeHolders();
    log_->failing = true;
    std::vector<Ids> heard;
    const ListenerHandle listening =
        dismissed_->listen([&](const auto*, const DismissedNewsState& next) {
            heard.push_back(next.noticeIds().ids());
        });
    // The listener has already heard {3} when the exception arrives: the state changes first, and
    // the write follows.
    EXPECT_THROW(dismissed_->dismissNotice(3), StoreIoError);
    EXPECT_EQ(heard, (std::vector<Ids>{{3}}));
    EXPECT_THROW(seen_->ensureBaseline({1}), StoreIoError);
    // The failed write does not roll the state back. The holder keeps the baseline in memory until
    // the restart shows that the disk never got it.
    EXPECT_TRUE(seen_->value().baselineTaken);
    log_->failing = false;
    restart();
    EXPECT_FALSE(seen_->value().baselineTaken);
    EXPECT_TRUE(dismissed_->value().noticeIds().isEmpty());
}

TEST(UnreadNoticesRule, UnseenNoticesOfThreadsNotDismissedCount) {
    // 3 replies to 2 and 6 to 5, while 4 replies to 9, which is not in the list. 4 still counts as
    // unread, since its root 9 is not dismissed.
    const QList<ProjectNotice> notices = {notice(1),    notice(2), notice(3, 2),
                                          notice(4, 9), notice(5), notice(6, 5)};
    const DismissedNewsState dismissed(NoticeIdSet::fromStored(Json::parse("[2]")), {});
    const NoticeIdSet seenIds = NoticeIdSet::fromStored(Json::parse("[1,6]"));

    // Without a baseline nothing is unread, whatever the ids say, so a first run does not present
    // old notices as new.
    EXPECT_TRUE(unreadNotices(notices, SeenNotices{seenIds, false}, dismissed).isEmpty());
    // 2 is dismissed and 3 is its reply, never seen; 6 was seen though its root was not.
    EXPECT_EQ(idsOf(unreadNotices(notices, SeenNotices{seenIds, true}, dismissed)), (Ids{4, 5}));
    EXPECT_EQ(idsOf(unreadNotices(notices, SeenNotices{{}, true}, {})), (Ids{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace orvane
