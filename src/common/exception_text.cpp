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

QString failureWithReason(const QString &headline, QString reason)
{
    reason = reason.remove(QStringLiteral("Exception: ")).trimmed();
    if (reason.isEmpty())
        return headline;
    if (reason.startsWith(headline))
        return reason;
    return headline + QStringLiteral(": ") + reason;
}

QString failureWithReason(const QString &headline, const std::exception_ptr &failure)
{
    const QString reason = exceptionMessage(failure, QString());
    return isOutcomeUnknown(failure) ? reason : failureWithReason(headline, reason);
}

QString exceptionKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("unknown");
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        return name;
    }
}
