/*
 * Maps locale names to catalogues, reads each catalogue at most once per registry and finds the
 * message for a key in the language in force. MessageRegistry owns what it has read in one map and
 * keeps a second one, filled by initializeMessages, that points into the first under the
 * registered names. findMessage resolves the default name against that second map and remembers
 * the outcome. The free lookup functions render what it finds and otherwise fall back to English
 * or to the key. Private methods ending in Locked expect the caller to hold the mutex.
 */
#include "l10n/intl/messages_all.h"

#include <QFile>
#include <utility>

namespace {

// Where the language and region parts of a name meet: position 2 or 3 when it holds "-" or "_".
qsizetype separatorIndex(const QString &name)
{
    // The size checks keep both index reads in range. "zh_TW" gives 2, "fil-PH" gives 3 and "en"
    // gives -1.
    if (name.size() < 3)
        return -1;
    if (name[2] == u'-' || name[2] == u'_')
        return 2;
    if (name.size() < 4)
        return -1;
    if (name[3] == u'-' || name[3] == u'_')
        return 3;
    return -1;
}

// The English catalogue is read on demand: it need not be the language in force, nor registered.
const Message *englishMessage(MessageRegistry &registry, const QString &key)
{
    const MessageLookup *english = registry.findExact(QStringLiteral("en"));
    return english ? english->message(key) : nullptr;
}

std::unique_ptr<MessageRegistry> &registrySlot()
{
    // Created at first use, so lookups made during static initialization find a registry too.
    static std::unique_ptr<MessageRegistry> slot = std::make_unique<MessageRegistry>();
    return slot;
}

} // namespace

const QStringList &catalogueLocaleNames()
{
    static const QStringList names{QStringLiteral("en"),   QStringLiteral("ja"), QStringLiteral("ko"),
                                   QStringLiteral("ru"),   QStringLiteral("vi"), QStringLiteral("zh_CN"),
                                   QStringLiteral("zh_TW")};
    return names;
}

QString canonicalizedLocale(const QString &name)
{
    // Must come before the length test, which would return "C" unchanged.
    if (name == u"C")
        return QStringLiteral("en_ISO");
    if (name.size() < 5)
        return name;
    const qsizetype separator = separatorIndex(name);
    if (separator < 0)
        return name;
    QString region = name.mid(separator + 1);
    // Short regions are codes and go to upper case; longer ones keep their case, so "zh-Hant"
    // becomes "zh_Hant". The language part is not changed here.
    if (region.size() <= 3)
        region = region.toUpper();
    return name.left(separator) + u'_' + region;
}

QString shortLocale(const QString &name)
{
    if (name == u"invalid")
        return QStringLiteral("in");
    if (name.size() < 2)
        return name;
    const qsizetype separator = separatorIndex(name);
    // Without a separator only names of up to three characters are taken as language codes: "EN"
    // becomes "en", while longer names come back as given.
    if (separator < 0)
        return name.size() < 4 ? name.toLower() : name;
    return name.left(separator).toLower();
}

QString localeAlias(const QString &name)
{
    // Held in both directions, since either code may be the one that exists.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("iw"), QStringLiteral("he")},  {QStringLiteral("he"), QStringLiteral("iw")},
        {QStringLiteral("fil"), QStringLiteral("tl")}, {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("id"), QStringLiteral("in")},  {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("no"), QStringLiteral("nb")},  {QStringLiteral("nb"), QStringLiteral("no")},
    };
    return aliases.value(name, name);
}

std::optional<QString> verifiedLocale(const QString &name, const std::function<bool(const QString &)> &exists)
{
    const QString canonical = canonicalizedLocale(name);
    const QString shortName = shortLocale(name);
    // The order runs from the exact name to looser forms, so a regional catalogue wins over a
    // general one. With the catalogue names, "zh-tw" matches second as "zh_TW" and "ja_JP" third
    // as "ja"; "zh_HK" matches nothing, because there is no plain "zh". Candidates may repeat, as
    // an alias can equal its name.
    for (const QString &candidate : {name, canonical, shortName, localeAlias(name), localeAlias(shortName),
                                     localeAlias(canonical), QStringLiteral("fallback")}) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

CatalogueReader resourceCatalogueReader()
{
    return [](const QString &localeName) -> std::optional<QByteArray> {
        // An empty file gives empty bytes, not nothing; they fail later, when parsed as a
        // catalogue.
        QFile file(QStringLiteral(":/l10n/intl/") + localeName + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
}

MessageRegistry::MessageRegistry(CatalogueReader reader) : _reader(std::move(reader)) {}

MessageRegistry::~MessageRegistry() = default;

const MessageLookup *MessageRegistry::findExact(const QString &localeName)
{
    std::lock_guard lock(_mutex);
    return findExactLocked(localeName);
}

const MessageLookup *MessageRegistry::findExactLocked(const QString &localeName)
{
    // Names outside the list stop here, so they neither reach the reader nor add entries to the
    // map.
    if (!catalogueLocaleNames().contains(localeName))
        return nullptr;
    auto it = _catalogues.find(localeName);
    if (it == _catalogues.end()) {
        // Read once, also when it fails: an unreadable catalogue stays absent and English answers.
        std::unique_ptr<MessageLookup> lookup;
        if (const std::optional<QByteArray> bytes = _reader(localeName)) {
            try {
                lookup = std::make_unique<MessageLookup>(localeName, *bytes);
            } catch (const CatalogueError &) {
            }
        }
        it = _catalogues.emplace(localeName, std::move(lookup)).first;
    }
    // Stays valid for the registry's lifetime: entries are not removed, and each catalogue has its
    // own allocation. Null when the read failed.
    return it->second.get();
}

// Reads and parses the catalogue if that has not happened yet.
bool MessageRegistry::messagesExistFor(const QString &localeName)
{
    return findExact(localeName) != nullptr;
}

const MessageLookup *MessageRegistry::findGeneratedMessagesFor(const QString &localeName)
{
    std::lock_guard lock(_mutex);
    return findGeneratedLocked(localeName);
}

const MessageLookup *MessageRegistry::findGeneratedLocked(const QString &localeName)
{
    // The test itself reads catalogues, though only for listed names: for "ja_JP" just "ja" is
    // read, and the second call below finds it in the map.
    const auto verified =
        verifiedLocale(localeName, [this](const QString &name) { return findExactLocked(name) != nullptr; });
    return verified ? findExactLocked(*verified) : nullptr;
}

bool MessageRegistry::initializeMessages(const QString &localeName)
{
    std::lock_guard lock(_mutex);
    // Checks names alone, so nothing is read for a language that is already registered.
    const auto verified =
        verifiedLocale(localeName, [](const QString &name) { return catalogueLocaleNames().contains(name); });
    if (!verified)
        return false;
    if (!_registry)
        _registry.emplace();
    if (_registry->contains(*verified))
        return true;
    const QString canonical = canonicalizedLocale(*verified);
    if (const MessageLookup *lookup = findGeneratedLocked(canonical)) {
        // For the listed names both forms are equal, so the two inserts leave one entry.
        _registry->insert(*verified, lookup);
        _registry->insert(canonical, lookup);
        // Any remembered answer may predate this catalogue.
        _cacheName.reset();
        _cacheLookup = nullptr;
    }
    // Also reached when the catalogue could not be read, because the name did verify. Nothing is
    // registered for it then, and lookups fall back.
    return true;
}

std::optional<QString> MessageRegistry::defaultLocaleName() const
{
    std::lock_guard lock(_mutex);
    return _defaultLocaleName;
}

void MessageRegistry::setDefaultLocaleName(const QString &localeName)
{
    std::lock_guard lock(_mutex);
    // The remembered lookup needs no reset here, as findMessage compares its name with the one in
    // force.
    _defaultLocaleName = localeName;
}

const Message *MessageRegistry::findMessage(const QString &key)
{
    std::lock_guard lock(_mutex);
    // Done before the registry test, so even a lookup ahead of the first load sets the name.
    if (!_defaultLocaleName)
        _defaultLocaleName = QStringLiteral("en_US");
    if (!_registry)
        return nullptr;
    const QString &localeName = *_defaultLocaleName;
    // Resolving the name takes up to seven probes, so the outcome is kept, a null one included.
    // With "en" registered, "en_US" resolves through its short form.
    if (_cacheName != localeName) {
        const QHash<QString, const MessageLookup *> &registry = *_registry;
        const QString verified = verifiedLocale(localeName, [&registry](const QString &name) {
                                     return registry.contains(name);
                                 }).value_or(localeName);
        _cacheLookup = registry.value(verified, nullptr);
        _cacheName = localeName;
    }
    // The message is used after the lock is released; that works because catalogues live as long
    // as the registry.
    return _cacheLookup && !key.isEmpty() ? _cacheLookup->message(key) : nullptr;
}

bool MessageRegistry::hasRegistry() const
{
    std::lock_guard lock(_mutex);
    return _registry.has_value();
}

QStringList MessageRegistry::registeredLocaleNames() const
{
    std::lock_guard lock(_mutex);
    QStringList names = _registry ? _registry->keys() : QStringList();
    // QHash gives its keys in no fixed order.
    names.sort();
    return names;
}

QStringList MessageRegistry::readLocaleNames() const
{
    std::lock_guard lock(_mutex);
    QStringList names;
    // The map is ordered by name, so no sort is needed. Names whose read failed are listed too,
    // with their null entry.
    for (const auto &entry : _catalogues)
        names.append(entry.first);
    return names;
}

bool MessageRegistry::hasLoaded() const
{
    std::lock_guard lock(_mutex);
    return _loaded;
}

void MessageRegistry::markLoaded()
{
    std::lock_guard lock(_mutex);
    _loaded = true;
}

MessageRegistry &messageRegistry()
{
    return *registrySlot();
}

// The new registry must not be null, since messageRegistry() dereferences the slot. Messages and
// catalogues obtained from the old one live only as long as the caller keeps the returned pointer.
std::unique_ptr<MessageRegistry> replaceMessageRegistry(std::unique_ptr<MessageRegistry> registry)
{
    return std::exchange(registrySlot(), std::move(registry));
}

QString lookupMessage(const QString &key, const QString &englishText)
{
    if (const Message *message = messageRegistry().findMessage(key)) {
        // Rendering without arguments fails for a text that has placeholders; the English text is
        // then returned as written, its braces not interpreted.
        if (auto text = message->render({}))
            return *text;
    }
    return englishText;
}

QString lookupMessage(const QString &key, QStringView englishTemplate, std::initializer_list<MessageArg> args)
{
    if (const Message *message = messageRegistry().findMessage(key)) {
        if (auto text = message->render(args))
            return *text;
    }
    // Reached when the key is not found, or when the translation names a placeholder that has no
    // argument. "{n} files" with n = 3 gives "3 files"; if the English template cannot be filled
    // either, it is returned raw.
    if (const auto english = Message::parse(englishTemplate)) {
        if (auto text = english->render(args))
            return *text;
    }
    return englishTemplate.toString();
}

QString lookupComputedMessage(const QString &key)
{
    if (const Message *message = messageRegistry().findMessage(key)) {
        if (auto text = message->render({}))
            return *text;
    }
    return key;
}

QString lookupComputedMessageOrEnglish(const QString &key)
{
    MessageRegistry &registry = messageRegistry();
    if (const Message *message = registry.findMessage(key)) {
        if (auto text = message->render({}))
            return *text;
    }
    // With "fr" in force and no catalogue for it, "ja" still gets its English name here.
    if (const Message *message = englishMessage(registry, key)) {
        if (auto text = message->render({}))
            return *text;
    }
    return key;
}
