#pragma once

// The Home page's connection as a test scripts it: the values it reports, the failures it
// announces and a record of the actions the page asked for.

#include <QString>
#include <QStringList>

#include "app/presentation/screens/home/home_view_model.h"

namespace orvane::test {

class ScriptedHomeConnection final : public HomeConnection {
  public:
    using HomeConnection::HomeConnection;

    [[nodiscard]] PowerInputs inputs() const override { return inputs_; }
    void connectSelected() override { actions.append(QStringLiteral("connect")); }
    void disconnect() override { actions.append(QStringLiteral("disconnect")); }
    void forceStop() override { actions.append(QStringLiteral("forceStop")); }

    void set(PowerInputs inputs) {
        inputs_ = inputs;
        emit inputsChanged();
    }
    void fail(const QString& errorText) { emit connectFailed(errorText); }

    QStringList actions;

  private:
    PowerInputs inputs_;
};

}  // namespace orvane::test
