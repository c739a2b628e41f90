#pragma once

// Switches the program's start at the user's logon. The runner owns the logon entry (it outlives
// the process), so this only asks it and reports what it answered.

#include <qcoro/qcorotask.h>

#include "channel/method_channel.h"

namespace orvane {

class AutoStartService {
  public:
    explicit AutoStartService(MethodChannel& channel) : channel_(channel) {}

    // The runner's answer; false when it gives none, answers with anything but a boolean, or
    // fails. Never throws.
    QCoro::Task<bool> setEnabled(bool enable);

  private:
    MethodChannel& channel_;
};

}  // namespace orvane
