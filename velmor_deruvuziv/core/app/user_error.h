#pragma once

#include <QString>

#include <stdexcept>

namespace velmor {

// An error whose text is the Korean sentence shown to the user. Commands catch it
// at their top and show it in a message box.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The user's cancel of a long command. Never reported as a failure.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace velmor
