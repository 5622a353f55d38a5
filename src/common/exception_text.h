#pragma once

#include <QString>
#include <exception>
#include <optional>

// What a std::exception says, else `fallback`.
QString exceptionMessage(const std::exception_ptr &error, const QString &fallback = QStringLiteral("unknown error"));

// A refused operation as the user reads it: the program's own `headline` for the failure, in the
// window's language, then the panel's or the network's words when they add anything ("Failed to redeem
// gift card: The gift card is invalid"). A reason that already begins with the headline stays as it is;
// a colon that ends the headline is not doubled. `separator` stands between the two: ": " on most pages,
// a bare ":" where a page's own wording has it so (ticket replies and closing, withdrawals).
QString failureWithReason(const QString &headline, QString reason, QStringView separator = u": ");
// The same for a caught failure, every page alike: its reason is its text, or `reason` where the page
// words the failure itself. A request whose reply was lost after it went out (OutcomeUnknownError) may
// have succeeded, so its own text stands without the headline.
QString failureWithReason(const QString &headline, const std::exception_ptr &failure,
                          const std::optional<QString> &reason = std::nullopt,
                          QStringView separator = u": ");

// The failure's type, demangled ("unknown" when it has none). There is no stack trace to log; the type
// tells where to look instead.
QString exceptionKind(const std::exception_ptr &error);
