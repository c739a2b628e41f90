/*
 * Passes the system's dark setting on to QML bindings and holds the version label, signalling it
 * only on a real change.
 */
#include "app/presentation/app/app_shell.h"

#include "app/app_entry.h"

namespace orvane {

AppShell::AppShell(SystemAppearance* appearance, QObject* parent)
    : QObject(parent), appearance_(appearance) {
    if (appearance_) {
        connect(appearance_, &SystemAppearance::darkChanged, this, &AppShell::darkChanged);
    }
}

bool AppShell::dark() const {
    // A null or destroyed appearance reads as light.
    return appearance_ && appearance_->dark();
}

void AppShell::setVersionLabel(const QString& label) {
    if (label != versionLabel_) {
        versionLabel_ = label;
        emit versionLabelChanged();
    }
}

}  // namespace orvane
