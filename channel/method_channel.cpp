#include "channel/method_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace orvane {

MethodReply MethodReply::success(ChannelValue value) {
    MethodReply reply;
    reply.kind_ = Kind::success;
    reply.value_ = std::move(value);
    return reply;
}

MethodReply MethodReply::error(std::string code, std::string message) {
    MethodReply reply;
    reply.kind_ = Kind::error;
    reply.code_ = std::move(code);
    reply.message_ = std::move(message);
    return reply;
}

MethodReply MethodReply::notImplemented() {
    return MethodReply{};
}

std::string MethodReply::toDebugString() const {
    switch (kind_) {
        case Kind::success:
            return "success(" + value_.toDebugString() + ")";
        case Kind::error:
            return "error(" + code_ + ", " + message_ + ")";
        case Kind::notImplemented:
            return "notImplemented";
    }
    return "?";
}

namespace detail {

struct PendingReply {
    QPointer<MethodChannel> channel;
    ReplyCallback onReply;
    bool answered = false;

    void answer(MethodReply reply) {
        if (answered) {
            return;
        }
        answered = true;
        if (channel && onReply) {
            channel->deliverReply(std::move(onReply), std::move(reply));
        }
        onReply = nullptr;
    }

    ~PendingReply() { answer(MethodReply::error("NO_REPLY", "The handler did not answer.")); }
};

}  // namespace detail

MethodResult::MethodResult(std::shared_ptr<detail::PendingReply> pending)
    : pending_(std::move(pending)) {}

void MethodResult::success(ChannelValue value) {
    pending_->answer(MethodReply::success(std::move(value)));
}

void MethodResult::error(std::string code, std::string message) {
    pending_->answer(MethodReply::error(std::move(code), std::move(message)));
}

void MethodResult::notImplemented() {
    pending_->answer(MethodReply::notImplemented());
}

bool MethodResult::answered() const {
    return pending_->answered;
}

MethodChannel::MethodChannel(std::string name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    // Callers awaiting a reply are told the channel closed; the callbacks run now, while the
    // objects they may touch still exist, not on a loop turn after this channel is gone.
    std::vector<ReplyCallback> closed;
    for (auto& queued : queue_) {
        closed.push_back(std::move(queued.onReply));
    }
    queue_.clear();
    for (auto& weak : pending_) {
        if (auto pending = weak.lock(); pending && !pending->answered) {
            pending->answered = true;
            closed.push_back(std::move(pending->onReply));
        }
    }
    for (auto& onReply : closed) {
        if (onReply) {
            onReply(MethodReply::error("CHANNEL_CLOSED", "The channel was closed."));
        }
    }
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    handler_ = std::move(handler);
}

void MethodChannel::invokeMethod(std::string method, ChannelValue arguments,
                                 ReplyCallback onReply) {
    queue_.push_back({MethodCall{std::move(method), std::move(arguments)}, std::move(onReply)});
    scheduleDispatch();
}

void MethodChannel::scheduleDispatch() {
    if (dispatchScheduled_ || queue_.empty()) {
        return;
    }
    dispatchScheduled_ = true;
    QMetaObject::invokeMethod(this, &MethodChannel::dispatchOne, Qt::QueuedConnection);
}

void MethodChannel::dispatchOne() {
    dispatchScheduled_ = false;
    // A handler that spins a nested event loop must not be entered again; the call waits until
    // the running one returns.
    if (inHandler_ || queue_.empty()) {
        return;
    }
    QueuedCall next = std::move(queue_.front());
    queue_.pop_front();

    auto pending = std::make_shared<detail::PendingReply>();
    pending->channel = this;
    pending->onReply = std::move(next.onReply);
    std::erase_if(pending_, [](const auto& weak) { return weak.expired(); });
    pending_.push_back(pending);

    if (!handler_) {
        pending->answer(MethodReply::notImplemented());
    } else {
        inHandler_ = true;
        try {
            handler_(next.call, MethodResult(pending));
        } catch (const std::exception& error) {
            // An exception must not unwind through the event loop; the caller hears of it.
            pending->answer(MethodReply::error("HANDLER_FAILED", error.what()));
        } catch (...) {
            pending->answer(MethodReply::error("HANDLER_FAILED", "Unknown error."));
        }
        inHandler_ = false;
    }
    pending.reset();
    scheduleDispatch();
}

void MethodChannel::deliverReply(ReplyCallback onReply, MethodReply reply) {
    // Posted on the application object, so a reply already answered still arrives when this
    // channel is destroyed before the loop gets to it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onReply = std::move(onReply), reply = std::move(reply)]() mutable {
            try {
                onReply(std::move(reply));
            } catch (...) {
                // A reply callback that throws must not unwind through the event loop.
            }
        },
        Qt::QueuedConnection);
}

namespace {

struct ReplyAwaiter {
    QPointer<MethodChannel> channel;
    std::string method;
    ChannelValue arguments;
    std::optional<MethodReply> reply;

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        if (!channel) {
            reply = MethodReply::error("CHANNEL_CLOSED", "The channel was closed.");
            return false;
        }
        channel->invokeMethod(std::move(method), std::move(arguments),
                              [this, handle](MethodReply answer) {
                                  reply = std::move(answer);
                                  handle.resume();
                              });
        return true;
    }

    MethodReply await_resume() { return std::move(*reply); }
};

}  // namespace

QCoro::Task<MethodReply> MethodChannel::call(std::string method, ChannelValue arguments) {
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside a co_await expression.
    ReplyAwaiter awaiter{this, std::move(method), std::move(arguments), std::nullopt};
    MethodReply reply = co_await awaiter;
    co_return reply;
}

}  // namespace orvane
