#pragma once

#include "l10n/intl/message_lookup.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The locale names that have a catalogue: "en", "ja", "ko", "ru", "vi", "zh_CN", "zh_TW".
const QStringList &catalogueLocaleNames();

// Locale-name forms used to find a catalogue for a name that is not exactly one of the catalogue names.
// Canonical: "zh-tw" -> "zh_TW", "en_us" -> "en_US", "C" -> "en_ISO"; short names and names without a
// separator at position 2 or 3 stay as they are.
QString canonicalizedLocale(const QString &name);
// Short: the language part in lower case ("zh_TW" -> "zh"); "invalid" -> "in".
QString shortLocale(const QString &name);
// The other code of a renamed language: iw/he, fil/tl, id/in, no/nb; any other name stays.
QString localeAlias(const QString &name);
// The first of: the name, its canonical form, its short form, its alias, the alias of its short form, the
// alias of its canonical form, "fallback", for which exists() holds; nothing when none does.
std::optional<QString> verifiedLocale(const QString &name,
                                      const std::function<bool(const QString &)> &exists);

// Gives the bytes of the catalogue file of a locale name, or nothing when there is none.
using CatalogueReader = std::function<std::optional<QByteArray>(const QString &localeName)>;
// Reads the catalogues built into the program (":/l10n/intl/<name>.json").
CatalogueReader resourceCatalogueReader();

// The loader and the registry behind every lookup. Each catalogue is read once, at its first use, and each
// of its texts parsed at its first lookup; the registry only grows. The locale name in force is process-wide
// and set by each load.
// Thread-safe, so failures raised on worker threads may look up their texts too.
class MessageRegistry
{
  public:
    explicit MessageRegistry(CatalogueReader reader = resourceCatalogueReader());
    ~MessageRegistry();
    MessageRegistry(const MessageRegistry &) = delete;
    MessageRegistry &operator=(const MessageRegistry &) = delete;

    // The catalogue of exactly one of the catalogue names (case-sensitive), read at its first use; null
    // for any other name, or when its file is missing or unreadable.
    const MessageLookup *findExact(const QString &localeName);
    bool messagesExistFor(const QString &localeName);
    // The catalogue for a name that verifies against the existing catalogues, else null.
    const MessageLookup *findGeneratedMessagesFor(const QString &localeName);
    // Registers the catalogue of a name that verifies against the catalogue names; false (and the
    // registry untouched) when none does.
    bool initializeMessages(const QString &localeName);

    std::optional<QString> defaultLocaleName() const;
    void setDefaultLocaleName(const QString &localeName);
    // The current catalogue's message for a key; null when the English default applies (no registry
    // yet, no catalogue for the locale in force, or no such key). Sets the locale in force to "en_US"
    // when none is set.
    const Message *findMessage(const QString &key);

    bool hasRegistry() const;
    // Names under which catalogues are registered, sorted.
    QStringList registeredLocaleNames() const;
    // Names whose catalogue file has been read, sorted.
    QStringList readLocaleNames() const;

    // Whether a load has completed with this registry in force.
    bool hasLoaded() const;
    void markLoaded();

  private:
    const MessageLookup *findExactLocked(const QString &localeName);
    const MessageLookup *findGeneratedLocked(const QString &localeName);

    mutable std::recursive_mutex _mutex;
    CatalogueReader _reader;
    std::map<QString, std::unique_ptr<MessageLookup>> _catalogues;
    std::optional<QHash<QString, const MessageLookup *>> _registry;
    std::optional<QString> _cacheName;
    const MessageLookup *_cacheLookup = nullptr;
    std::optional<QString> _defaultLocaleName;
    bool _loaded = false;
};

// The process-wide registry.
MessageRegistry &messageRegistry();
// Puts another registry in force and gives back the previous one; tests start from a fresh registry.
std::unique_ptr<MessageRegistry> replaceMessageRegistry(std::unique_ptr<MessageRegistry> registry);

// The text of a key without arguments in the language in force, else the English text.
QString lookupMessage(const QString &key, const QString &englishText);
// A template filled with its arguments in the language in force, else the English template filled.
QString lookupMessage(const QString &key, QStringView englishTemplate,
                      std::initializer_list<MessageArg> args);
// A key computed at run time: the current catalogue's text, else the key itself.
QString lookupComputedMessage(const QString &key);
// A key computed at run time whose own form must not be shown while another language lacks it (a
// language name such as "ja"): the current catalogue's text, else the English catalogue's, else the key.
QString lookupComputedMessageOrEnglish(const QString &key);
