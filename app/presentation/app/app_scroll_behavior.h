#pragma once

// How scrollable views take pointer drags. Qt Quick's flickable views already follow touch, the
// mouse, a stylus, trackpads and pointers of no known kind; a stylus turned round to its eraser
// must not scroll them, so while one presses, the flickables under it hold still (taps on their
// contents still land).

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvane {

class AppScrollBehavior final : public QObject {
    Q_OBJECT
  public:
    // Whether a pointer of this device may drag a scrollable view.
    static bool isDragDevice(const QPointingDevice* device);

    // Applies the rule to every scrollable view in `window` for as long as the window lives.
    static void install(QQuickWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit AppScrollBehavior(QQuickWindow& window);
    void release();

    QQuickWindow& window_;
    // Flickables made still for the pointer that is down, to be made interactive again.
    QList<QPointer<QQuickItem>> held_;
};

}  // namespace orvane
