#pragma once

// Timing a bare TCP connection: the reachability probes and the wait for a local core's port.

#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

// Milliseconds from just before the connection was opened until it stood; it is closed at once.
// None when it is refused, fails to resolve, or does not stand within `timeout`.
QCoro::Task<std::optional<qint64>> timeTcpConnect(QString host, quint16 port,
                                                  std::chrono::milliseconds timeout);

}  // namespace orvane
