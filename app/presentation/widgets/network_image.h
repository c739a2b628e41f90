#pragma once

// Pictures named by outside data (a subscription's banner and icon, a project's images): fetched
// once, kept in a cache and drawn by NetworkImage items, which show their own placeholders while
// a picture loads and when it fails.
//
// The addresses come from providers, so the loader is careful with them: http and https only
// (never a file, a resource or a data URL), one redirect policy that never steps down from https,
// at most 5 MiB and 15 s per picture, and a decoded size bounded before any pixel is allocated.

#include <QtQml/qqml.h>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/presentation/state/app_container.h"

class QJSEngine;
class QQmlEngine;

namespace orvane {

class Scheduler;

class NetworkImageLoader final : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kMaxBodyBytes = qint64(5) * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeLimit{15000};
    // A picture larger than this on either side, or with more pixels in all, is refused unread:
    // a few kilobytes of PNG can announce gigabytes of pixels.
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxPixels = qint64(4096) * 4096;
    // Kept at most this large on its longer side; the views draw nothing bigger.
    static constexpr int kKeptSide = 1024;
    // Decoded pictures kept, least recently used dropped first.
    static constexpr qint64 kCacheBytes = qint64(48) * 1024 * 1024;

    enum class State { loading, ready, failed };

    explicit NetworkImageLoader(Scheduler& scheduler);
    ~NetworkImageLoader() override;

    // The address to fetch for a text, or none when it is not an http(s) URL with a host.
    static std::optional<QUrl> fetchableUrl(const QString& text);

    // Starts loading `url` unless it is cached or on its way; `failed` at once for an address
    // that may not be fetched. A failure is not kept: the next request tries again.
    State request(const QString& url);
    // The cached picture; null unless it is ready.
    [[nodiscard]] QImage image(const QString& url);
    [[nodiscard]] bool isCached(const QString& url) const;

    // Loads a picture into the cache ahead of its first display; nothing for one already there.
    Q_INVOKABLE void precache(const QString& url);

    // Completes once `url` is cached (true) or failed to load (false).
    QCoro::Task<bool> load(QString url);

  signals:
    // A load that was started ended; `ok` when the picture is now cached.
    void settled(const QString& url, bool ok);

  private:
    struct Entry {
        State state = State::loading;
        QImage image;
        std::uint64_t lastUse = 0;
    };

    QCoro::Task<> fetch(QString key, QUrl url);
    void finish(const QString& key, QImage image);
    void evict();

    Scheduler& scheduler_;
    QHash<QString, Entry> entries_;
    std::uint64_t uses_ = 0;
};

// The picture a body of bytes decodes to, within the loader's bounds; null when it does not
// decode or is too large.
QImage decodeBoundedImage(const QByteArray& bytes);

template <>
struct HolderFactory<NetworkImageLoader> {
    static std::unique_ptr<NetworkImageLoader> create(AppContainer& container);
};

// `NetworkImages` in QML: precache(url).
struct NetworkImagesSingleton {
    Q_GADGET
    QML_FOREIGN(orvane::NetworkImageLoader)
    QML_NAMED_ELEMENT(NetworkImages)
    QML_SINGLETON
  public:
    static NetworkImageLoader* create(QQmlEngine* engine, QJSEngine* jsEngine);
};

// A picture from the network, scaled to cover the item (cut at the centre) with rounded corners.
// It draws nothing itself until the picture is ready; the view around it shows a placeholder by
// `status`. A failed picture is not tried again by the item.
class NetworkImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NetworkImage)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
  public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit NetworkImageItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QString source() const { return source_; }
    void setSource(const QString& source);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] Status status() const { return status_; }

    void paint(QPainter* painter) override;

  signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

  protected:
    void componentComplete() override;

  private:
    void start();
    void setStatus(Status status);
    void onSettled(const QString& url, bool ok);

    QString source_;
    qreal radius_ = 0;
    Status status_ = Null;
    QImage image_;
    QMetaObject::Connection settledConnection_;
};

}  // namespace orvane
