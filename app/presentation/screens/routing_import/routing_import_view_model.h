#pragma once

// The page for a routing link that came from outside the application. A routing link changes
// which sites go through the tunnel, so the user is asked first, as for outside server and
// subscription links; then the link is applied and the page leaves for home with the outcome.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/presentation/app/route_table.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

class DialogHost;
class LocaleNotifier;
class RoutingImporter;
class SnackBarHost;

struct RoutingImportParts {
    RoutingImporter& importer;
    DialogHost& dialogs;
    SnackBarHost& snackBars;
    LocaleNotifier& locale;
};

class RoutingImportViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY textsChanged)
  public:
    RoutingImportViewModel(RoutingImportParts parts, QString link, QObject* parent = nullptr);

    static RoutingImportViewModel* create(AppContainer& container,
                                          const RouteParameters& parameters, QObject* owner);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] const QString& link() const { return link_; }

    // The question the page asks before anything is applied, in the current language.
    [[nodiscard]] static QString consentMessage(bool russian);

    // Runs once, after the page's first frame; later calls do nothing.
    Q_INVOKABLE void start();
    // The whole run, for callers that wait for it; start() starts it.
    QCoro::Task<void> run();

  signals:
    void textsChanged();
    // Replace the current location with this one.
    void goRequested(const QString& location);

  private:
    RoutingImportParts parts_;
    QString link_;
    bool started_ = false;
};

}  // namespace orvane
