#pragma once

// A country's flag, drawn from the bundled square flags (:/Orvane/flags/<code>.svg), whole or cut
// to a circle. A box that is not square is covered, the flag cut evenly at its edges, with
// corners rounded by `radius`. An unknown code draws nothing and says so through `known`.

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
    // Corners of a flag that is not round.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool known READ known NOTIFY codeChanged)
  public:
    explicit FlagImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString code() const { return code_; }
    void setCode(const QString& code);
    [[nodiscard]] bool round() const { return round_; }
    void setRound(bool round);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] bool known() const;

    // The resource of a code's flag; empty when the code is not two ASCII letters.
    [[nodiscard]] static QString resourceFor(const QString& code);

    void paint(QPainter* painter) override;

  signals:
    void codeChanged();
    void roundChanged();
    void radiusChanged();

  private:
    QString code_;
    bool round_ = true;
    qreal radius_ = 0;
};

// The flag code of a server's name for QML (FlagIcon.qml).
class FlagCodes final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    // The lower-case code of countryCodeFromName, or empty when the name names no country.
    Q_INVOKABLE static QString codeForName(const QString& name);
};

}  // namespace orvane
