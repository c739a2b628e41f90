#pragma once

// One running copy per user. The first start listens on a local socket in the user's runtime
// folder; a later start finds it, hands over its command-line arguments and ends, and the first
// copy takes them (shows its window, opens the link). The socket lives in a folder only its user
// can enter, so no other user can reach or take it.

#include <QByteArray>
#include <QByteArrayView>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A message longer than this is refused unread: a command line never comes close.
inline constexpr qsizetype kForwardedArgumentsLimit = 64 * 1024;

// A version line, then each argument followed by a NUL byte (argv never holds one).
QByteArray encodeForwardedArguments(const std::vector<std::string>& arguments);
// None for anything encodeForwardedArguments cannot have written: another version line, a last
// argument without its NUL, text that is not UTF-8, or more than the limit.
std::optional<std::vector<std::string>> decodeForwardedArguments(QByteArrayView message);

class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    // How long a connected copy may take to send its arguments before it is dropped.
    static constexpr std::chrono::milliseconds kReceiveLimit{5000};

    // "<runtime folder>/orvane-instance"; on Windows a pipe name with the user's name in it.
    static QString defaultSocketName();

    explicit SingleInstance(QString socketName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the arguments to the running copy; false when none listens (nothing was sent).
    bool forwardToRunning(const std::vector<std::string>& arguments);
    // Takes the socket, replacing one that a copy which ended without cleaning up left behind.
    // False when it cannot be taken.
    bool listen();
    [[nodiscard]] bool isListening() const { return server_.isListening(); }
    [[nodiscard]] const QString& socketName() const { return socketName_; }

  signals:
    // A later start's arguments, whole and well-formed; malformed or oversized messages are
    // dropped (and logged).
    void argumentsReceived(const std::vector<std::string>& arguments);

  private:
    void accept();

    QString socketName_;
    QLocalServer server_;
};

}  // namespace orvane
