#pragma once

// An in-process method channel: the application calls methods by name, the host answers them.
// Calls and replies travel through the event loop: a call is handed to the handler on a later turn
// of the loop, one call per turn, and the handler is never re-entered while it runs; a reply
// reaches its caller on a later turn as well, never inside the call that made it.

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "channel/channel_value.h"

namespace orvane {

struct MethodCall {
    std::string method;
    ChannelValue arguments;
};

class MethodReply {
  public:
    enum class Kind { success, error, notImplemented };

    static MethodReply success(ChannelValue value = {});
    static MethodReply error(std::string code, std::string message);
    static MethodReply notImplemented();

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isSuccess() const { return kind_ == Kind::success; }
    [[nodiscard]] bool isError() const { return kind_ == Kind::error; }
    [[nodiscard]] bool isNotImplemented() const { return kind_ == Kind::notImplemented; }
    [[nodiscard]] const ChannelValue& value() const { return value_; }
    [[nodiscard]] const std::string& errorCode() const { return code_; }
    [[nodiscard]] const std::string& errorMessage() const { return message_; }

    [[nodiscard]] std::string toDebugString() const;

  private:
    Kind kind_ = Kind::notImplemented;
    ChannelValue value_;
    std::string code_;
    std::string message_;
};

class MethodChannel;

namespace detail {
struct PendingReply;
}

// The reply object handed to a handler. Exactly one answer counts; later ones are ignored. It may
// be kept and answered after the handler returned. If the last copy is dropped unanswered, the
// caller gets the error "NO_REPLY" rather than waiting for ever.
class MethodResult {
  public:
    explicit MethodResult(std::shared_ptr<detail::PendingReply> pending);

    void success(ChannelValue value = {});
    void error(std::string code, std::string message);
    void notImplemented();
    [[nodiscard]] bool answered() const;

  private:
    std::shared_ptr<detail::PendingReply> pending_;
};

using MethodCallHandler = std::function<void(const MethodCall&, MethodResult)>;
using ReplyCallback = std::function<void(MethodReply)>;

class MethodChannel : public QObject {
    Q_OBJECT
  public:
    explicit MethodChannel(std::string name, QObject* parent = nullptr);
    ~MethodChannel() override;

    [[nodiscard]] const std::string& name() const { return name_; }

    // An empty handler removes it; calls are then answered as not implemented.
    void setMethodCallHandler(MethodCallHandler handler);

    void invokeMethod(std::string method, ChannelValue arguments, ReplyCallback onReply);

    // The awaitable form of invokeMethod. If the channel is destroyed first, the reply is the
    // error "CHANNEL_CLOSED".
    QCoro::Task<MethodReply> call(std::string method, ChannelValue arguments = {});

  private:
    friend struct detail::PendingReply;

    struct QueuedCall {
        MethodCall call;
        ReplyCallback onReply;
    };

    void scheduleDispatch();
    void dispatchOne();
    void deliverReply(ReplyCallback onReply, MethodReply reply);

    std::string name_;
    MethodCallHandler handler_;
    std::deque<QueuedCall> queue_;
    bool dispatchScheduled_ = false;
    bool inHandler_ = false;
    // Callbacks of calls not yet answered; on destruction each hears that the channel closed.
    std::vector<std::weak_ptr<detail::PendingReply>> pending_;
};

}  // namespace orvane
