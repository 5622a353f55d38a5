/*
 * Turns caught exceptions into text for users and logs. Both exceptionMessage() and
 * exceptionKind() rethrow the stored exception to inspect it; the failureWithReason() overloads
 * join a headline with that text.
 */
#include "common/exception_text.h"

#include "common/request.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

QString exceptionMessage(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

QString failureWithReason(const QString &headline, QString reason, QStringView separator)
{
    QString head = headline.trimmed();
    // Both the ASCII and the full-width colon are cut, so "Failed:" and "no route" give "Failed:
    // no route" with the default separator.
    if (head.endsWith(u':') || head.endsWith(QChar(0xFF1A)))
        head = head.chopped(1).trimmed();
    reason = reason.remove(QStringLiteral("Exception: ")).trimmed();
    if (reason.isEmpty())
        return head;
    // An empty headline also matches, so the reason then stands without a leading separator.
    if (reason.startsWith(head))
        return reason;
    return head + separator.toString() + reason;
}

QString failureWithReason(const QString &headline, const std::exception_ptr &failure,
                          const std::optional<QString> &reason, QStringView separator)
{
    if (isOutcomeUnknown(failure))
        return exceptionMessage(failure, QString());
    return failureWithReason(headline, reason ? *reason : exceptionMessage(failure, QString()), separator);
}

QString exceptionKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        // The current type is known only inside a handler, hence the rethrow above.
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("unknown");
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
        // __cxa_demangle() allocates with malloc; the name has been copied by now, and freeing
        // null does nothing.
        std::free(demangled);
        return name;
    }
}
