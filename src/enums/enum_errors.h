#pragma once

#include <QString>
#include <stdexcept>
#include <string>

// Raised by a reader that has no case for the given input. It carries no message on purpose: callers
// report where it happened (the JSON readers add the key path).
class UnimplementedError : public std::logic_error
{
  public:
    UnimplementedError() : std::logic_error(std::string()) {}
};

// A value outside the accepted set was passed for a named parameter.
class InvalidArgumentError : public std::invalid_argument
{
  public:
    InvalidArgumentError(QString parameter, QString invalidValue, QString message);

    const QString &parameter() const noexcept { return _parameter; }
    const QString &invalidValue() const noexcept { return _invalidValue; }
    const QString &message() const noexcept { return _message; }

  private:
    QString _parameter;
    QString _invalidValue;
    QString _message;
};
