#pragma once

#include <QString>
#include <exception>

// What a std::exception says, else `fallback`.
QString exceptionMessage(const std::exception_ptr &error, const QString &fallback = QStringLiteral("unknown error"));

// The failure's type, demangled ("unknown" when it has none). There is no stack trace to log; the type
// tells where to look instead.
QString exceptionKind(const std::exception_ptr &error);
