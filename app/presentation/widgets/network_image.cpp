/*
 * Loads pictures over HTTP, keeps them decoded in memory and draws them in a Qt Quick item.
 * NetworkImageLoader keeps one entry per address text, so requests made while a load is running
 * share it, and it announces each finished load through settled(). Ready pictures are dropped by
 * least recent use once they pass the cache limit. NetworkImageItem asks for its source, either
 * takes the picture at once or waits for settled(), and then keeps its own image for painting.
 */
#include "app/presentation/widgets/network_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQmlEngine>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "app/core/async/scheduler.h"
#include "app/core/async/spawn.h"
#include "app/core/log/log_service.h"
#include "app/core/network/http_exchange.h"
#include "app/core/utils/text.h"
#include "app/presentation/state/qml_singletons.h"

namespace orvane {

namespace {

const QString kLogTag = QStringLiteral("Images");

qint64 bytesOf(const QImage& image) {
    return image.isNull() ? 0 : static_cast<qint64>(image.sizeInBytes());
}

}  // namespace

QImage decodeBoundedImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size comes from the header alone; nothing is allocated before it is checked.
    const QSize size = reader.size();
    // A format that cannot tell its size before decoding gives an invalid size and is refused. The
    // product is taken in 64 bits because two int sides could overflow it.
    if (!size.isValid() || size.isEmpty() || size.width() > NetworkImageLoader::kMaxSide ||
        size.height() > NetworkImageLoader::kMaxSide ||
        qint64(size.width()) * size.height() > NetworkImageLoader::kMaxPixels) {
        return {};
    }
    // Set before read(), so the reader delivers the smaller picture. A picture twice as wide as
    // high ends at kKeptSide by half of kKeptSide.
    if (std::max(size.width(), size.height()) > NetworkImageLoader::kKeptSide) {
        reader.setScaledSize(size.scaled(NetworkImageLoader::kKeptSide,
                                         NetworkImageLoader::kKeptSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // One format for every kept picture, the one QPainter works with best; it takes 4 bytes a
    // pixel, which is what the cache limit counts.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

NetworkImageLoader::NetworkImageLoader(Scheduler& scheduler) : scheduler_(scheduler) {}

NetworkImageLoader::~NetworkImageLoader() = default;

std::optional<QUrl> NetworkImageLoader::fetchableUrl(const QString& text) {
    const QUrl url(trimText(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        return std::nullopt;
    }
    return url;
}

// Answers what is known now and starts a fetch if there is no entry. The key is the text as given,
// not the trimmed URL, so the same address with a space around it is a separate entry. Failures
// leave no entry, so asking again tries again.
NetworkImageLoader::State NetworkImageLoader::request(const QString& url) {
    const auto found = entries_.find(url);
    if (found != entries_.end()) {
        found->lastUse = ++uses_;
        return found->state;
    }
    const std::optional<QUrl> fetchable = fetchableUrl(url);
    if (!fetchable) {
        appLog().w(kLogTag, QStringLiteral("A picture that is not an http(s) address was not "
                                           "loaded"));
        return State::failed;
    }
    // Must come before the fetch starts: a fetch that fails at once removes the entry, and
    // inserting it afterwards would leave it loading for ever.
    entries_.insert(url, Entry{State::loading, {}, ++uses_});
    spawn(fetch(url, *fetchable), "image load");
    // A fetch can end before it first waits (a refused address); the entry tells.
    const auto now = entries_.constFind(url);
    return now == entries_.cend() ? State::failed : now->state;
}

QImage NetworkImageLoader::image(const QString& url) {
    const auto found = entries_.find(url);
    if (found == entries_.end() || found->state != State::ready) {
        return {};
    }
    // Reading a picture counts as a use and delays its eviction; isCached() leaves the order
    // alone.
    found->lastUse = ++uses_;
    return found->image;
}

bool NetworkImageLoader::isCached(const QString& url) const {
    const auto found = entries_.constFind(url);
    return found != entries_.cend() && found->state == State::ready;
}

void NetworkImageLoader::precache(const QString& url) {
    if (!url.isEmpty()) {
        request(url);
    }
}

// Waits for the outcome of one address. The url is taken by value because the coroutine may
// outlive the caller's string.
QCoro::Task<bool> NetworkImageLoader::load(QString url) {
    QPointer<NetworkImageLoader> self(this);
    const State state = request(url);
    // A load that already ended has sent its signal, so waiting for it here would miss it.
    if (state != State::loading) {
        co_return state == State::ready;
    }
    while (true) {
        const auto [settledUrl, ok] = co_await qCoro(this, &NetworkImageLoader::settled);
        if (self.isNull()) {
            co_return false;
        }
        // settled() is sent for every address; others' results only lead to another wait.
        if (settledUrl == url) {
            co_return ok;
        }
    }
}

// Turns every outcome into an image or a null one, so that finish() is reached on failure as well.
// The key stays apart from the URL because entries and settled() go by the requested text.
QCoro::Task<> NetworkImageLoader::fetch(QString key, QUrl url) {
    QPointer<NetworkImageLoader> self(this);
    HttpExchangeRequest request;
    request.url = url;
    HttpExchangeOptions options;
    options.totalTimeout = kTimeLimit;
    options.redirects = RedirectPolicy::neverDowngrade;
    options.maxBodyBytes = kMaxBodyBytes;
    QImage image;
    try {
        const HttpExchangeResponse response =
            co_await httpExchange(scheduler_, std::move(request), std::move(options));
        image = decodeBoundedImage(response.body);
        if (image.isNull()) {
            appLog().w(kLogTag, QStringLiteral("A picture did not decode or was too large"));
        }
    } catch (const std::exception& error) {
        // Fetch errors never name the URL.
        appLog().w(
            kLogTag,
            QStringLiteral("A picture did not load: %1").arg(QString::fromStdString(error.what())));
    }
    // The loader may have been destroyed during the exchange; its members must not be touched
    // then.
    if (self.isNull()) {
        co_return;
    }
    finish(key, std::move(image));
}

void NetworkImageLoader::finish(const QString& key, QImage image) {
    const bool ok = !image.isNull();
    if (ok) {
        Entry& entry = entries_[key];
        entry.state = State::ready;
        entry.image = std::move(image);
        // Gives the new picture the highest use number, so evict() treats it as the newest and
        // spares it.
        entry.lastUse = ++uses_;
        evict();
    } else {
        // Dropping the entry lets a later request start a new fetch.
        entries_.remove(key);
    }
    // Sent after the entry is updated, so a receiver can call image() straight away.
    emit settled(key, ok);
}

void NetworkImageLoader::evict() {
    qint64 total = 0;
    std::vector<std::pair<std::uint64_t, QString>> ready;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        // Loads in progress are neither counted nor removed; finish() will still fill their
        // entries.
        if (it->state == State::ready) {
            total += bytesOf(it->image);
            ready.emplace_back(it->lastUse, it.key());
        }
    }
    if (total <= kCacheBytes) {
        return;
    }
    // Oldest use first; use numbers are distinct, so the key never decides. With a limit of 100
    // and pictures of 40, 50 and 30 in that order, the total of 120 falls to 80 after the first
    // removal and the loop stops.
    std::sort(ready.begin(), ready.end());
    // The newest picture stays even alone over the limit: it is the one about to be drawn.
    for (std::size_t i = 0; i + 1 < ready.size() && total > kCacheBytes; ++i) {
        total -= bytesOf(entries_.value(ready[i].second).image);
        entries_.remove(ready[i].second);
    }
}

std::unique_ptr<NetworkImageLoader> HolderFactory<NetworkImageLoader>::create(
    AppContainer& container) {
    return std::make_unique<NetworkImageLoader>(container.platform().scheduler);
}

NetworkImageLoader* NetworkImagesSingleton::create(QQmlEngine* engine, QJSEngine* jsEngine) {
    return containerSingleton<NetworkImageLoader>(engine, jsEngine);
}

NetworkImageItem::NetworkImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void NetworkImageItem::setSource(const QString& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    emit sourceChanged();
    // While QML is still setting properties the source is only stored; componentComplete() starts
    // the load once.
    if (isComponentComplete()) {
        start();
    }
}

void NetworkImageItem::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) {
        return;
    }
    radius_ = radius;
    emit radiusChanged();
    update();
}

void NetworkImageItem::componentComplete() {
    // The base call comes first because it marks the item complete, which setSource() checks.
    QQuickPaintedItem::componentComplete();
    start();
}

void NetworkImageItem::start() {
    // Drops the wait for a former source and its picture, so the old image is not shown under the
    // new address.
    disconnect(settledConnection_);
    image_ = QImage();
    update();
    if (source_.isEmpty()) {
        setStatus(Null);
        return;
    }
    AppContainer* container = AppContainer::exposedTo(qmlEngine(this));
    if (container == nullptr) {
        setStatus(Error);
        return;
    }
    NetworkImageLoader& loader = container->get<NetworkImageLoader>();
    // Connected first: a load that ends at once still reaches the item.
    settledConnection_ =
        connect(&loader, &NetworkImageLoader::settled, this, &NetworkImageItem::onSettled);
    // If the load ends inside request(), onSettled() has already run; the branches below then
    // repeat its result, and setStatus() ignores the unchanged status.
    switch (loader.request(source_)) {
        case NetworkImageLoader::State::ready:
            disconnect(settledConnection_);
            image_ = loader.image(source_);
            setStatus(Ready);
            update();
            break;
        case NetworkImageLoader::State::loading:
            setStatus(Loading);
            break;
        case NetworkImageLoader::State::failed:
            disconnect(settledConnection_);
            setStatus(Error);
            break;
    }
}

void NetworkImageItem::onSettled(const QString& url, bool ok) {
    // The loader tells all waiting items about every address, so results for others are skipped
    // and the connection stays.
    if (url != source_) {
        return;
    }
    disconnect(settledConnection_);
    if (ok) {
        if (AppContainer* container = AppContainer::exposedTo(qmlEngine(this))) {
            image_ = container->get<NetworkImageLoader>().image(source_);
        }
    }
    // Judged by the image actually held, not by `ok`: if the container is gone or the picture is
    // no longer there, the status is Error.
    setStatus(image_.isNull() ? Error : Ready);
    update();
}

void NetworkImageItem::setStatus(Status status) {
    if (status == status_) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

void NetworkImageItem::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF area(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius_ > 0) {
        QPainterPath shape;
        shape.addRoundedRect(area, radius_, radius_);
        painter->setClipPath(shape);
    }
    // Cover: the picture fills the item and its overflow is cut evenly on both sides.
    const QSizeF scaled = QSizeF(image_.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    // A 200 by 100 picture in a 50 by 50 item scales to 100 by 50 and starts at x = -25, losing 25
    // on each side.
    const QRectF target((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter->drawImage(target, image_);
}

}  // namespace orvane
