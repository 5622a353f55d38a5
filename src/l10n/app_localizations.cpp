/*
 * Puts a locale in force for the whole process and answers text lookups from it. A load hands the
 * canonical locale name to the shared message registry, makes it the default there and signals a
 * change of name last. AppLocalizations objects hold no data, so old handles follow a new load at
 * their next lookup. WindowLocale resolves the setting or the platform's list and loads only when
 * its choice changes, while startupLocale just picks a locale and loads nothing.
 */
#include "l10n/app_localizations.h"

#include "l10n/intl/messages_all.h"

#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace {

const AppLocalizations &instance()
{
    static const AppLocalizations localizations;
    return localizations;
}

} // namespace

AppLocalizations AppLocalizations::load(const AppLocale &locale)
{
    MessageRegistry &registry = messageRegistry();
    const QString canonical = canonicalizedLocale(locale.name());
    // The result is not needed: for "fr" nothing is registered, yet the name still comes into
    // force and lookups find no catalogue.
    registry.initializeMessages(canonical);
    const std::optional<QString> previous = registry.defaultLocaleName();
    registry.setDefaultLocaleName(canonical);
    registry.markLoaded();
    // An unset previous name counts as different, so a first load signals too, unless an earlier
    // lookup already put the same "en_US" in force. The signal follows the registry update so that
    // slots read the new texts.
    if (previous != canonical)
        Q_EMIT localeNotifier().changed(canonical);
    return AppLocalizations();
}

void AppLocalizations::prepare(const AppLocale &locale)
{
    // The worker gets its own copy of the name, since the locale may be gone when it runs. It
    // holds the registry's lock while parsing, so a load made meanwhile waits. Dropping the future
    // neither waits for the work nor cancels it.
    auto parsing = QtConcurrent::run([canonical = canonicalizedLocale(locale.name())] {
        messageRegistry().findGeneratedMessagesFor(canonical);
    });
    Q_UNUSED(parsing);
}

const AppLocalizations &AppLocalizations::current()
{
    // The mark belongs to the registry, so after a replacement this throws again until the next
    // load.
    if (!messageRegistry().hasLoaded())
        throw std::logic_error("AppLocalizations::current read before the first load");
    return instance();
}

QString AppLocalizations::localeName()
{
    return messageRegistry().defaultLocaleName().value_or(QString());
}

QString AppLocalizations::lookup(const QString &key) const
{
    return lookupComputedMessage(key);
}

QString AppLocalizations::languageName(const QString &tag) const
{
    return lookupComputedMessageOrEnglish(tag);
}

const AppLocalizations &appLocalizations()
{
    return instance();
}

const AppLocalizations &currentAppLocalizations()
{
    return instance();
}

const QStringList &computedMessageKeys()
{
    static const QStringList keys{
        // Language names.
        QStringLiteral("en"),
        QStringLiteral("ja"),
        QStringLiteral("ko"),
        QStringLiteral("ru"),
        QStringLiteral("vi"),
        QStringLiteral("zh_CN"),
        QStringLiteral("zh_TW"),
        // Navigation labels and the descriptions under further pages.
        QStringLiteral("dashboard"),
        QStringLiteral("profileDesc"),
        QStringLiteral("resourcesDesc"),
        QStringLiteral("logsDesc"),
        // The outbound mode without an accessor.
        QStringLiteral("direct"),
        // Colour-scheme variants.
        QStringLiteral("tonalSpotScheme"),
        QStringLiteral("fidelityScheme"),
        QStringLiteral("monochromeScheme"),
        QStringLiteral("neutralScheme"),
        QStringLiteral("vibrantScheme"),
        QStringLiteral("expressiveScheme"),
        QStringLiteral("contentScheme"),
        QStringLiteral("rainbowScheme"),
        QStringLiteral("fruitSaladScheme"),
        // A pending order the panel reported in its own words, told in the window's language.
        QStringLiteral("orderPendingExists"),
        // A panel that refused a balance top-up, told in the window's language.
        QStringLiteral("balanceRechargeNotOffered"),
    };
    return keys;
}

bool AppLocalizationDelegate::isSupported(const AppLocale &locale) const
{
    for (const AppLocale &supported : supportedLocales()) {
        if (supported.languageCode == locale.languageCode)
            return true;
    }
    return false;
}

AppLocalizations AppLocalizationDelegate::load(const AppLocale &locale) const
{
    return AppLocalizations::load(locale);
}

AppLocale WindowLocale::apply(const std::optional<QString> &setting,
                              const QList<AppLocale> &platformPreferred)
{
    const std::optional<AppLocale> requested = appLocaleForString(setting);
    // A setting that names a locale becomes the sole candidate; the platform's list is then not
    // consulted.
    const AppLocale resolved = resolveLocale(requested ? QList<AppLocale>{*requested} : platformPreferred);
    if (_chosen != resolved) {
        _chosen = resolved;
        const AppLocalizationDelegate delegate;
        if (delegate.isSupported(resolved))
            delegate.load(resolved);
    }
    return resolved;
}

AppLocale startupLocale(const std::optional<QString> &setting, const QList<AppLocale> &platformPreferred)
{
    if (const std::optional<AppLocale> locale = appLocaleForString(setting))
        return *locale;
    if (!platformPreferred.isEmpty())
        return platformPreferred.first();
    return AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")};
}

LocaleNotifier &localeNotifier()
{
    // A QObject belongs to the thread that creates it, here the thread of the first call.
    static LocaleNotifier notifier;
    return notifier;
}
