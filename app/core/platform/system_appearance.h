#pragma once

#include <QObject>

namespace orvane {

// Whether the desktop asks for dark colours. The host program knows how its platform says so and
// hands an implementation to the application, which follows it while the theme mode is "system".
class SystemAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  public:
    using QObject::QObject;
    [[nodiscard]] virtual bool dark() const = 0;

  signals:
    void darkChanged();
};

}  // namespace orvane
