#pragma once

// A country's flag, drawn from the bundled square flags (:/Orvane/flags/<code>.svg), whole or cut
// to a circle. An unknown code draws nothing and says so through `known`.

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QString>

namespace orvane {

class FlagImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Two letters, either case ("ru", "US").
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY roundChanged)
    Q_PROPERTY(bool known READ known NOTIFY codeChanged)
  public:
    explicit FlagImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString code() const { return code_; }
    void setCode(const QString& code);
    [[nodiscard]] bool round() const { return round_; }
    void setRound(bool round);
    [[nodiscard]] bool known() const;

    // The resource of a code's flag; empty when the code is not two ASCII letters.
    [[nodiscard]] static QString resourceFor(const QString& code);

    void paint(QPainter* painter) override;

  signals:
    void codeChanged();
    void roundChanged();

  private:
    QString code_;
    bool round_ = true;
};

}  // namespace orvane
