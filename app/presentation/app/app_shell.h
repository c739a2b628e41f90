#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace orvane {

class SystemAppearance;

// What the root view shows before the real screens exist: the system's light or dark choice and
// the program's version.
class AppShell final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionLabelChanged)
  public:
    explicit AppShell(SystemAppearance* appearance, QObject* parent = nullptr);

    [[nodiscard]] bool dark() const;
    [[nodiscard]] QString versionLabel() const { return versionLabel_; }
    void setVersionLabel(const QString& label);

  signals:
    void darkChanged();
    void versionLabelChanged();

  private:
    QPointer<SystemAppearance> appearance_;
    QString versionLabel_;
};

}  // namespace orvane
