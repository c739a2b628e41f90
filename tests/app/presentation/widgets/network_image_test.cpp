// The image loader against a real HTTP server on 127.0.0.1: a picture that loads and is cached,
// one that is missing, one too large in bytes or in pixels, one that stalls past the time limit,
// and addresses that are not http(s) and must never be fetched.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

#include "app/presentation/widgets/network_image.h"
#include "tests/fakes/fake_scheduler.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_http_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

QByteArray png(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

test::CannedResponse picture(const QByteArray& body) {
    return test::CannedResponse{
        .status = 200, .headers = {{"Content-Type", "image/png"}}, .body = body};
}

class NetworkImageLoaderTest : public testing::Test {
  protected:
    void SetUp() override {
        server_.setHandler([this](const test::RecordedRequest& request) {
            if (request.target == "/banner.png") {
                return picture(png(QSize(320, 96), Qt::red));
            }
            if (request.target == "/huge.png") {
                // Far more bytes than the limit, in a body that is still a picture's.
                QByteArray body = png(QSize(8, 8), Qt::blue);
                body.append(QByteArray(NetworkImageLoader::kMaxBodyBytes + 1, '\0'));
                return picture(body);
            }
            if (request.target == "/wide.png") {
                return picture(png(QSize(NetworkImageLoader::kMaxSide + 1, 1), Qt::green));
            }
            if (request.target == "/big.png") {
                return picture(png(QSize(2048, 512), Qt::yellow));
            }
            if (request.target == "/text") {
                return picture("<html>not a picture</html>");
            }
            if (request.target == "/moved") {
                return test::CannedResponse{.status = 302,
                                            .headers = {{"Location", "/banner.png"}}};
            }
            if (request.target == "/to-file") {
                return test::CannedResponse{.status = 302,
                                            .headers = {{"Location", "file:///etc/hostname"}}};
            }
            if (request.target == "/stall.png") {
                return test::CannedResponse{.holdHead = true};
            }
            return test::CannedResponse{.status = 404, .body = "missing"};
        });
        ASSERT_TRUE(server_.isListening());
    }

    bool load(const QString& url) { return test::awaitTask(loader_.load(url)); }
    std::size_t requestsFor(const QByteArray& target) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.target == target ? 1 : 0;
        }
        return count;
    }

    test::LoopbackHttpServer server_;
    test::FakeScheduler clock_;
    NetworkImageLoader loader_{clock_};
};

TEST_F(NetworkImageLoaderTest, APictureLoadsOnceAndIsThenServedFromTheCache) {
    const QString url = server_.url("/banner.png");
    QSignalSpy settled(&loader_, &NetworkImageLoader::settled);
    // Two views asking at once share one fetch.
    EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::loading);
    EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::loading);
    EXPECT_TRUE(load(url));
    EXPECT_EQ(settled.count(), 1);
    EXPECT_TRUE(loader_.isCached(url));
    const QImage image = loader_.image(url);
    EXPECT_EQ(image.size(), QSize(320, 96));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));

    EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::ready);
    EXPECT_TRUE(load(url));
    EXPECT_EQ(requestsFor("/banner.png"), 1U);
}

TEST_F(NetworkImageLoaderTest, PrecachingFillsTheCacheAheadOfTheFirstDisplay) {
    const QString url = server_.url("/banner.png");
    QSignalSpy settled(&loader_, &NetworkImageLoader::settled);
    loader_.precache(url);
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_EQ(settled.front().at(1).toBool(), true);
    EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::ready);
    EXPECT_EQ(requestsFor("/banner.png"), 1U);
}

TEST_F(NetworkImageLoaderTest, MissingOversizedAndUndecodablePicturesFail) {
    for (const char* path : {"/missing.png", "/huge.png", "/wide.png", "/text"}) {
        SCOPED_TRACE(path);
        const QString url = server_.url(QString::fromLatin1(path));
        EXPECT_FALSE(load(url));
        EXPECT_FALSE(loader_.isCached(url));
        EXPECT_TRUE(loader_.image(url).isNull());
    }
    // A failure is not kept: asking again fetches again.
    EXPECT_FALSE(load(server_.url("/missing.png")));
    EXPECT_EQ(requestsFor("/missing.png"), 2U);
}

TEST_F(NetworkImageLoaderTest, RedirectsAreFollowedOnlyToHttpAddresses) {
    EXPECT_TRUE(load(server_.url("/moved")));
    EXPECT_FALSE(load(server_.url("/to-file")));
    EXPECT_FALSE(loader_.isCached(server_.url("/to-file")));
}

TEST_F(NetworkImageLoaderTest, ALargePictureIsKeptAtABoundedSize) {
    ASSERT_TRUE(load(server_.url("/big.png")));
    EXPECT_EQ(loader_.image(server_.url("/big.png")).size(),
              QSize(NetworkImageLoader::kKeptSide, NetworkImageLoader::kKeptSide / 4));
}

TEST_F(NetworkImageLoaderTest, AStalledPictureFailsAtFifteenSecondsNotBefore) {
    const QString url = server_.url("/stall.png");
    QSignalSpy settled(&loader_, &NetworkImageLoader::settled);
    ASSERT_EQ(loader_.request(url), NetworkImageLoader::State::loading);
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/stall.png"), 1U, 5000);
    clock_.advance(NetworkImageLoader::kTimeLimit - 1ms);
    QTest::qWait(50);
    EXPECT_EQ(settled.count(), 0);
    EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::loading);
    clock_.advance(1ms);
    QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, 5000);
    EXPECT_EQ(settled.front().at(1).toBool(), false);
}

TEST_F(NetworkImageLoaderTest, OnlyHttpAddressesAreEverFetched) {
    QSignalSpy settled(&loader_, &NetworkImageLoader::settled);
    const QString refused[] = {
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("FILE:///etc/hostname"),
        QStringLiteral("qrc:/Orvane/flags/ru.svg"),
        QStringLiteral(":/Orvane/flags/ru.svg"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("ftp://127.0.0.1/banner.png"),
        QStringLiteral("\\\\server\\share\\banner.png"),
        QStringLiteral("/tmp/banner.png"),
        QStringLiteral("https://"),
        QString(),
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(loader_.request(url), NetworkImageLoader::State::failed);
        EXPECT_FALSE(test::awaitTask(loader_.load(url)));
    }
    EXPECT_EQ(settled.count(), 0);
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace orvane
