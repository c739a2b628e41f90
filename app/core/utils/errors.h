#pragma once

// The typed failures of the application. what() is always the text a user may be shown, in UTF-8,
// so a boundary that catches an error can display it without knowing its type.

#include <QString>

#include <stdexcept>
#include <string>
#include <utility>

namespace orvane {

class AppError : public std::runtime_error {
  public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    // Without this overload a string literal would convert equally well to both of the above.
    explicit AppError(const char* message) : std::runtime_error(message) {}

    QString text() const { return QString::fromUtf8(what()); }
};

// Input that does not have the expected form (a link, a code, a document).
class FormatError : public AppError {
  public:
    using AppError::AppError;
};

// A value of the wrong kind where a particular kind was required.
class TypeError : public AppError {
  public:
    using AppError::AppError;
};

// A value outside the allowed range.
class RangeError : public AppError {
  public:
    using AppError::AppError;
};

// An operation asked for at a time it cannot be carried out.
class StateError : public AppError {
  public:
    using AppError::AppError;
};

// A server answered with a status that the caller treats as a failure.
class HttpError : public AppError {
  public:
    HttpError(int statusCode, const std::string& message)
        : AppError(message), statusCode_(statusCode) {}
    HttpError(int statusCode, const QString& message)
        : AppError(message), statusCode_(statusCode) {}
    HttpError(int statusCode, const char* message) : AppError(message), statusCode_(statusCode) {}

    int statusCode() const noexcept { return statusCode_; }

  private:
    int statusCode_;
};

// An error reply of the native side. Its text carries both the code and the message
// ("ADMIN_REQUIRED: Run app as ..."), so a screen that shows an error's text shows what the
// runner said in full; logic reads the code.
class PlatformError : public AppError {
  public:
    PlatformError(std::string code, const std::string& message)
        : AppError(code.empty()      ? message
                   : message.empty() ? code
                                     : code + ": " + message),
          code_(std::move(code)),
          message_(message) {}
    PlatformError(const QString& code, const QString& message)
        : PlatformError(code.toStdString(), message.toStdString()) {}
    PlatformError(const char* code, const char* message)
        : PlatformError(std::string(code), std::string(message)) {}

    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }

  private:
    std::string code_;
    std::string message_;
};

// The native side has no handler for the method called.
class MissingMethodError : public AppError {
  public:
    using AppError::AppError;
};

}  // namespace orvane
