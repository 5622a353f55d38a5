#include "core/core_texts.h"

#include "l10n/app_localizations.h"

namespace {

// The catalogue's text for `key`, or `english` while the catalogues do not carry the key yet.
QString text(const char *key, const char *english)
{
    const QString keyText = QString::fromLatin1(key);
    const QString found = appLocalizations().lookup(keyText);
    return found.isEmpty() || found == keyText ? QString::fromUtf8(english) : found;
}

} // namespace

namespace core_texts {

QString coreNotStarted()
{
    return text("coreNotStarted", "The core could not be started");
}

QString coreNotConnected()
{
    return text("coreNotConnected", "The core did not connect");
}

QString coreNoResponse()
{
    return text("coreNoResponse", "The core did not respond");
}

QString coreReplyUnreadable()
{
    return text("coreReplyUnreadable", "The core's reply could not be read");
}

QString coreNoAnswer(bool unreadable)
{
    return unreadable ? coreReplyUnreadable() : coreNoResponse();
}

QString pathRefused()
{
    return text("corePathRefused", "The file lies outside the program's folders");
}

} // namespace core_texts
