/*
 * Turns a catalogue key and an English default into the message shown to the user. Fixed messages
 * come straight from text(); those carrying a port or a reason go through filled(), which takes
 * its template from text() too. Nothing is cached here, so each call looks its key up again.
 */
#include "core/core_texts.h"

#include "l10n/app_localizations.h"
#include "l10n/intl/message_lookup.h"

namespace {

// The catalogue's text for `key`, or `english` while the catalogues do not carry the key yet.
QString text(const char *key, const char *english)
{
    const QString keyText = QString::fromLatin1(key);
    const QString found = appLocalizations().lookup(keyText);
    // A result equal to the key counts as missing, so a raw key such as "coreNotStarted" is not
    // shown.
    return found.isEmpty() || found == keyText ? QString::fromUtf8(english) : found;
}

// The catalogue's template for `key` (or `english`) with its one parameter `name` filled in.
QString filled(const char *key, const char *english, const char16_t *name, const QString &value)
{
    const std::optional<Message> message = Message::parse(text(key, english));
    const std::optional<QString> rendered = message ? message->render({{name, value}}) : std::nullopt;
    const QString placeholder = QLatin1Char('{') + QString::fromUtf16(name) + QLatin1Char('}');
    // If the template does not parse or render, the English default is filled by plain
    // replacement: port 7890 gives "Port 7890 is in use by another program".
    return rendered.value_or(QString::fromUtf8(english).replace(placeholder, value));
}

QString withPort(const char *key, const char *english, qint64 port)
{
    // QString::number() ignores the locale, so 7890 gets no group separator.
    return filled(key, english, u"port", QString::number(port));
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

QString coreAnswerTooLarge()
{
    return text("coreAnswerTooLarge", "The core's answer was too large");
}

QString coreRefused(const QString &reason)
{
    return filled("coreRefused", "The core reported an error: {reason}", u"reason", reason);
}

QString corePortInUse(qint64 port)
{
    return withPort("corePortInUse", "Port {port} is in use by another program", port);
}

QString corePortNotOpened(qint64 port)
{
    return withPort("corePortNotOpened", "The core could not open port {port}", port);
}

QString pathRefused()
{
    // The key differs from the function's name; a misspelt one would silently give the English
    // text.
    return text("corePathRefused", "The file lies outside the program's folders");
}

} // namespace core_texts
