#include "app/core/log/log_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/core/log/developer_log.h"
#include "app/core/utils/text.h"

namespace orvane {

QChar logLevelLetter(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return u'V';
        case LogLevel::debug:
            return u'D';
        case LogLevel::info:
            return u'I';
        case LogLevel::warning:
            return u'W';
        case LogLevel::error:
            return u'E';
    }
    return u'I';
}

int logLevelValue(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return 300;
        case LogLevel::debug:
            return 500;
        case LogLevel::info:
            return 800;
        case LogLevel::warning:
            return 900;
        case LogLevel::error:
            return 1000;
    }
    return 800;
}

QString logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return QStringLiteral("verbose");
        case LogLevel::debug:
            return QStringLiteral("debug");
        case LogLevel::info:
            return QStringLiteral("info");
        case LogLevel::warning:
            return QStringLiteral("warning");
        case LogLevel::error:
            return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

// ---------------------------------------------------------------------------------------------
// Masking.
//
// The two masking patterns are defined as ECMAScript regular expressions (case-insensitive,
// non-Unicode mode, global replace):
//   links: \b(?:vless|vmess|trojan|ss|ssr|hysteria2?|hy2|tuic|happ)://[^\s"]+
//   JSON:  ("(?:id|uuid|password|pass|psk|privateKey|publicKey|shortId|sid|seed|token|secret|
//           secretKey|auth|obfs-password)"\s*:\s*")[^"]*(")
// They are matched here by hand over UTF-16 code units, because neither std::regex nor PCRE2 has
// ECMAScript's exact \s set, and because non-Unicode case folding only pairs ASCII letters (no
// "ſ" for "s", no Kelvin sign for "k"). Each scan is linear: every candidate is anchored on a
// "://" or a double quote, and every character is read a bounded number of times.
//
// A third rule hides credentials in any URL the first two leave behind: the userinfo of
// scheme://userinfo@host, where the scheme is RFC 3986 (a letter, then letters, digits, "+", "-"
// or ".") starting at a word boundary and the userinfo is non-empty and holds no white space, no
// double quote, no "/" and no "@". Proxy and subscription URLs carry passwords and tokens there.
//
// A fourth rule hides the values of query parameters named like a secret key (again in any
// letter case, but not "id", which names far too many harmless things in web addresses) inside
// such a URL, which runs up to the first white space or double quote: each "?" or "&" opens a
// parameter, whose value runs up to the next "&" or "#". Subscription URLs carry their access
// token there ("?token=…").
namespace {

// ECMAScript's \s is the trimming set of the whole product without U+0085 (NEXT LINE), which
// Unicode counts as white space and ECMAScript does not.
bool isEcmaSpace(char16_t c) {
    return c != 0x0085 && isTrimmableSpace(c);
}

bool isAsciiAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// \b counts only these as word characters outside Unicode mode.
bool isWordChar(char16_t c) {
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == u'_';
}

bool isSchemeChar(char16_t c) {
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

bool atWordStart(QStringView text, qsizetype pos) {
    return pos == 0 || !isWordChar(text[pos - 1].unicode());
}

// Compares with a lower-case ASCII name, folding ASCII letters only.
bool equalsFolded(QStringView text, qsizetype pos, std::u16string_view lowerName) {
    if (pos < 0 || text.size() - pos < static_cast<qsizetype>(lowerName.size())) {
        return false;
    }
    for (std::size_t i = 0; i < lowerName.size(); ++i) {
        char16_t c = text[pos + static_cast<qsizetype>(i)].unicode();
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        }
        if (c != lowerName[i]) {
            return false;
        }
    }
    return true;
}

// Hits in log text are mostly a few characters apart, where a call into Qt's search costs more
// than it saves; this tests four code units per step instead (a lane equal to `c` becomes zero
// after the XOR, and the subtraction borrows into that lane's top bit).
qsizetype findChar(QStringView text, char16_t c, qsizetype from) {
    constexpr std::uint64_t kLaneOnes = 0x0001000100010001u;
    constexpr std::uint64_t kLaneTops = 0x8000800080008000u;
    const std::uint64_t pattern = kLaneOnes * c;
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = std::max<qsizetype>(from, 0);
    for (; i + 4 <= size; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof(word));
        const std::uint64_t x = word ^ pattern;
        if (((x - kLaneOnes) & ~x & kLaneTops) != 0) {
            break;
        }
    }
    for (; i < size; ++i) {
        if (data[i] == c) {
            return i;
        }
    }
    return -1;
}

qsizetype findSchemeSeparator(QStringView text, qsizetype from) {
    const qsizetype size = text.size();
    while (from + 3 <= size) {
        const qsizetype colon = findChar(text, u':', from);
        if (colon < 0 || colon + 3 > size) {
            return -1;
        }
        if (text[colon + 1] == u'/' && text[colon + 2] == u'/') {
            return colon;
        }
        from = colon + 1;
    }
    return -1;
}

// Collects the masked copy lazily, so text without secrets is handed back without a copy.
class Rewriter {
  public:
    explicit Rewriter(const QString& source) : source_(source) {}

    void replace(qsizetype begin, qsizetype end, QStringView replacement) {
        if (!changed_) {
            out_.reserve(source_.size());
            changed_ = true;
        }
        out_.append(QStringView(source_).sliced(copied_, begin - copied_));
        out_.append(replacement);
        copied_ = end;
    }

    QString finish() {
        if (!changed_) {
            return source_;
        }
        out_.append(QStringView(source_).sliced(copied_));
        return std::move(out_);
    }

  private:
    const QString& source_;
    QString out_;
    qsizetype copied_ = 0;
    bool changed_ = false;
};

constexpr std::array<std::u16string_view, 10> kLinkSchemes{
    u"vless",    u"vmess",     u"trojan", u"ss",   u"ssr",
    u"hysteria", u"hysteria2", u"hy2",    u"tuic", u"happ",
};

constexpr std::array<std::u16string_view, 15> kSecretKeys{
    u"id",         u"uuid",      u"password",  u"pass", u"psk",
    u"privatekey", u"publickey", u"shortid",   u"sid",  u"seed",
    u"token",      u"secret",    u"secretkey", u"auth", u"obfs-password",
};

constexpr QStringView kRedactedLink = u"<redacted-link>";
constexpr QStringView kHidden = u"***";

// Every name is made of word characters, so a name that is the tail of another (ss in vless) can
// never sit on a word boundary there: at most one scheme can end at a given separator.
qsizetype linkStart(QStringView text, qsizetype separator, qsizetype from) {
    for (const std::u16string_view scheme : kLinkSchemes) {
        const qsizetype start = separator - static_cast<qsizetype>(scheme.size());
        if (start >= from && equalsFolded(text, start, scheme) && atWordStart(text, start)) {
            return start;
        }
    }
    return -1;
}

QString maskShareLinks(const QString& input) {
    const QStringView text(input);
    Rewriter out(input);
    qsizetype from = 0;
    qsizetype separator;
    while ((separator = findSchemeSeparator(text, from)) >= 0) {
        const qsizetype start = linkStart(text, separator, from);
        qsizetype end = separator + 3;
        if (start >= 0) {
            while (end < text.size() && text[end] != u'"' && !isEcmaSpace(text[end].unicode())) {
                ++end;
            }
        }
        if (start < 0 || end == separator + 3) {
            from = separator + 1;
            continue;
        }
        out.replace(start, end, kRedactedLink);
        from = end;
    }
    return out.finish();
}

qsizetype skipEcmaSpaces(QStringView text, qsizetype pos) {
    while (pos < text.size() && isEcmaSpace(text[pos].unicode())) {
        ++pos;
    }
    return pos;
}

// Where the value of a secret key opens (just past its quote), or -1 when the quoted text
// between `nameStart` and the quote at `nameEnd` is not a secret key followed by a quoted value.
qsizetype secretValueStart(QStringView text, qsizetype nameStart, qsizetype nameEnd) {
    const auto length = static_cast<std::size_t>(nameEnd - nameStart);
    const bool isSecret = std::any_of(kSecretKeys.begin(), kSecretKeys.end(), [&](auto key) {
        return key.size() == length && equalsFolded(text, nameStart, key);
    });
    if (!isSecret) {
        return -1;
    }
    qsizetype pos = skipEcmaSpaces(text, nameEnd + 1);
    if (pos >= text.size() || text[pos] != u':') {
        return -1;
    }
    pos = skipEcmaSpaces(text, pos + 1);
    if (pos >= text.size() || text[pos] != u'"') {
        return -1;
    }
    return pos + 1;
}

QString maskSecretJsonValues(const QString& input) {
    const QStringView text(input);
    Rewriter out(input);
    // Every quote may open a key, including one that closes something else; a failed key hands
    // its closing quote on as the next candidate, so each character is read once.
    qsizetype quote = findChar(text, u'"', 0);
    while (quote >= 0) {
        const qsizetype nameEnd = findChar(text, u'"', quote + 1);
        if (nameEnd < 0) {
            break;
        }
        const qsizetype valueStart = secretValueStart(text, quote + 1, nameEnd);
        if (valueStart < 0) {
            quote = nameEnd;
            continue;
        }
        const qsizetype valueEnd = findChar(text, u'"', valueStart);
        if (valueEnd < 0) {
            // Every later match would need a closing quote after this one.
            break;
        }
        out.replace(valueStart, valueEnd, kHidden);
        quote = findChar(text, u'"', valueEnd + 1);
    }
    return out.finish();
}

bool hasUrlSchemeBefore(QStringView text, qsizetype separator, qsizetype from) {
    qsizetype low = separator;
    while (low > from && isSchemeChar(text[low - 1].unicode())) {
        --low;
    }
    for (qsizetype pos = low; pos < separator; ++pos) {
        if (isAsciiAlpha(text[pos].unicode()) && atWordStart(text, pos)) {
            return true;
        }
    }
    return false;
}

QString maskUrlUserinfo(const QString& input) {
    const QStringView text(input);
    Rewriter out(input);
    qsizetype from = 0;
    qsizetype separator;
    while ((separator = findSchemeSeparator(text, from)) >= 0) {
        const qsizetype userStart = separator + 3;
        qsizetype userEnd = userStart;
        if (hasUrlSchemeBefore(text, separator, from)) {
            while (userEnd < text.size()) {
                const char16_t c = text[userEnd].unicode();
                if (c == u'"' || c == u'/' || c == u'@' || isEcmaSpace(c)) {
                    break;
                }
                ++userEnd;
            }
        }
        if (userEnd == userStart || userEnd == text.size() || text[userEnd] != u'@') {
            from = separator + 1;
            continue;
        }
        out.replace(userStart, userEnd, kHidden);
        from = userEnd + 1;
    }
    return out.finish();
}

bool isSecretQueryName(QStringView text, qsizetype start, qsizetype end) {
    const auto length = static_cast<std::size_t>(end - start);
    return std::any_of(kSecretKeys.begin(), kSecretKeys.end(), [&](auto key) {
        return key != u"id" && key.size() == length && equalsFolded(text, start, key);
    });
}

QString maskUrlQuerySecrets(const QString& input) {
    const QStringView text(input);
    Rewriter out(input);
    qsizetype from = 0;
    qsizetype separator;
    while ((separator = findSchemeSeparator(text, from)) >= 0) {
        if (!hasUrlSchemeBefore(text, separator, from)) {
            from = separator + 1;
            continue;
        }
        qsizetype end = separator + 3;
        while (end < text.size() && text[end] != u'"' && !isEcmaSpace(text[end].unicode())) {
            ++end;
        }
        // Inside the value of a harmless parameter another "?" or "&" still opens one: an
        // address passed along in a parameter brings a query of its own.
        for (qsizetype pos = separator + 3; pos < end; ++pos) {
            if (text[pos] != u'?' && text[pos] != u'&') {
                continue;
            }
            qsizetype nameEnd = pos + 1;
            while (nameEnd < end && text[nameEnd] != u'=' && text[nameEnd] != u'?' &&
                   text[nameEnd] != u'&' && text[nameEnd] != u'#') {
                ++nameEnd;
            }
            if (nameEnd == end || text[nameEnd] != u'=' ||
                !isSecretQueryName(text, pos + 1, nameEnd)) {
                continue;
            }
            qsizetype valueEnd = nameEnd + 1;
            while (valueEnd < end && text[valueEnd] != u'&' && text[valueEnd] != u'#') {
                ++valueEnd;
            }
            if (valueEnd > nameEnd + 1) {
                out.replace(nameEnd + 1, valueEnd, kHidden);
            }
            pos = valueEnd - 1;
        }
        from = end;
    }
    return out.finish();
}

}  // namespace

QString scrubSecrets(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    return maskUrlQuerySecrets(maskUrlUserinfo(maskSecretJsonValues(maskShareLinks(text))));
}

// ---------------------------------------------------------------------------------------------

LogSubscription::LogSubscription(LogSubscription&& other) noexcept
    : cancel_(std::exchange(other.cancel_, nullptr)) {}

LogSubscription& LogSubscription::operator=(LogSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

LogSubscription::~LogSubscription() {
    cancel();
}

void LogSubscription::cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) {
        cancel();
    }
}

LogService::LogService()
    : entryListeners_(std::make_shared<const std::vector<std::shared_ptr<EntryListener>>>()),
      clearListeners_(std::make_shared<const std::vector<std::shared_ptr<ClearListener>>>()),
      dispatcher_(new QObject()),
      developerLog_(&defaultDeveloperLog()) {
    // Deliveries must run on the event loop's thread even if the first log call came from
    // elsewhere during start-up.
    if (auto* app = QCoreApplication::instance()) {
        dispatcher_->moveToThread(app->thread());
    }
}

LogService& LogService::instance() {
    // Deliberately leaked: code running during static destruction may still log.
    static auto* service = new LogService();
    return *service;
}

LogService& appLog() {
    return LogService::instance();
}

void LogService::log(LogLevel level, const QString& tag, const QString& message) {
    try {
        QString masked = scrubSecrets(message);
        if (developerLog_ != nullptr) {
            try {
                developerLog_->write(masked, logLevelValue(level), tag);
            } catch (...) {
                // A failing diagnostic sink must not cost the entry.
            }
        }
        push(std::make_shared<const LogEntry>(
            LogEntry{std::chrono::time_point_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now()),
                     level, tag, std::move(masked)}));
    } catch (...) {
        // Logging never fails its caller; only running out of memory gets here.
    }
}

void LogService::addXrayLine(LogLevel level, const QString& line) {
    try {
        const LogTime now = std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
        push(std::make_shared<const LogEntry>(
            LogEntry{now, level, QStringLiteral("xray"), scrubSecrets(line)}));
    } catch (...) {
    }
}

std::vector<LogEntryPtr> LogService::entries() const {
    return std::vector<LogEntryPtr>(entries_.begin(), entries_.end());
}

void LogService::clear() {
    entries_.clear();
    if (!clearListeners_->empty()) {
        post(PendingEvent{nullptr, nullptr, clearListeners_});
    }
}

void LogService::push(LogEntryPtr entry) {
    entries_.push_back(entry);
    if (entries_.size() > kMaxEntries) {
        entries_.pop_front();
    }
    // Without listeners nothing is queued: a later subscriber must not see this entry anyway.
    if (!entryListeners_->empty()) {
        post(PendingEvent{std::move(entry), entryListeners_, nullptr});
    }
}

void LogService::post(PendingEvent event) {
    pending_.push_back(std::move(event));
    if (!deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(
            dispatcher_, [this] { deliverPending(); }, Qt::QueuedConnection);
    }
}

void LogService::deliverPending() {
    // Events raised by listeners below wait for the next turn of the loop, so a listener that
    // logs cannot keep this call running.
    deliveryPosted_ = false;
    std::vector<PendingEvent> batch;
    batch.swap(pending_);
    for (const PendingEvent& event : batch) {
        if (event.entry) {
            for (const auto& listener : *event.entryListeners) {
                if (!listener->active) {
                    continue;
                }
                try {
                    listener->fn(event.entry);
                } catch (...) {
                    // The event loop is not exception-safe; a faulty listener only loses its call.
                }
            }
        } else {
            for (const auto& listener : *event.clearListeners) {
                if (!listener->active) {
                    continue;
                }
                try {
                    listener->fn();
                } catch (...) {
                }
            }
        }
    }
}

template <typename L>
LogSubscription LogService::subscribe(LogService* self, ListenerSet<L> LogService::*set,
                                      std::shared_ptr<L> listener) {
    auto grown = std::make_shared<std::vector<std::shared_ptr<L>>>(*(self->*set));
    grown->push_back(listener);
    self->*set = std::move(grown);
    return LogSubscription([self, set, weak = std::weak_ptr<L>(listener)] {
        const std::shared_ptr<L> target = weak.lock();
        if (!target) {
            return;
        }
        target->active = false;
        auto shrunk = std::make_shared<std::vector<std::shared_ptr<L>>>();
        shrunk->reserve((self->*set)->size());
        for (const auto& other : *(self->*set)) {
            if (other != target) {
                shrunk->push_back(other);
            }
        }
        self->*set = std::move(shrunk);
    });
}

LogSubscription LogService::onEntry(std::function<void(const LogEntryPtr&)> listener) {
    return subscribe(this, &LogService::entryListeners_,
                     std::make_shared<EntryListener>(EntryListener{std::move(listener)}));
}

LogSubscription LogService::onClear(std::function<void()> listener) {
    return subscribe(this, &LogService::clearListeners_,
                     std::make_shared<ClearListener>(ClearListener{std::move(listener)}));
}

}  // namespace orvane
