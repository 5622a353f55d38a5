/*
 * Reads JSON catalogues through a SAX handler and turns texts with named placeholders into
 * messages that can be rendered. The MessageLookup constructor copies keys and texts into one
 * UTF-8 buffer and builds slots of offsets into it, sorted by key hash. A lookup finds its slot by
 * binary search, parses the text at the first request and keeps the result. Buffer and slots stay
 * unchanged after construction, so the mutex has to cover only the map of parsed messages.
 */
#include "l10n/intl/message_lookup.h"

#include <QAnyStringView>
#include <QUtf8StringView>
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace {

// Only ASCII letters and the underscore may start a name; digits may follow. So "{n1}" is a
// placeholder, while "{1n}" makes the whole text malformed.
bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// Hands each top-level member of one flat JSON object of texts to onEntry, in file order.
class CatalogueSax
{
  public:
    using json = nlohmann::json;

    explicit CatalogueSax(std::function<void(const std::string &key, const std::string &text)> onEntry)
        : _onEntry(std::move(onEntry))
    {
    }

    // Filled by the callback that stops the parse; parseCatalogue puts it into the exception.
    std::string error;

    bool null() { return fail("a value is not a text"); }
    bool boolean(bool) { return fail("a value is not a text"); }
    bool number_integer(json::number_integer_t) { return fail("a value is not a text"); }
    bool number_unsigned(json::number_unsigned_t) { return fail("a value is not a text"); }
    bool number_float(json::number_float_t, const json::string_t &) { return fail("a value is not a text"); }
    bool binary(json::binary_t &) { return fail("a value is not a text"); }
    bool start_array(std::size_t)
    {
        return fail(_depth == 0 ? "not a JSON object" : "a value is not a text");
    }
    // Not reached in practice, as start_array has already stopped the parse.
    bool end_array() { return false; }

    bool start_object(std::size_t)
    {
        // The depth is 0 outside the object and 1 inside it, so a second opening brace means a
        // nested value.
        if (_depth != 0)
            return fail("a value is not a text");
        ++_depth;
        return true;
    }

    bool end_object()
    {
        --_depth;
        return true;
    }

    bool key(json::string_t &key)
    {
        // Kept until the value arrives, and after that for the error text.
        _key = std::move(key);
        return true;
    }

    bool string(json::string_t &value)
    {
        // A bare string is valid JSON on its own, but it has no key to go with.
        if (_depth == 0)
            return fail("not a JSON object");
        _onEntry(_key, value);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &exception)
    {
        error = exception.what();
        return false;
    }

  private:
    bool fail(const char *what)
    {
        // For {"a": 1} this gives: a value is not a text at "a". Before the first key there is no
        // place to name.
        error = _key.empty() ? what : std::string(what) + " at \"" + _key + "\"";
        return false;
    }

    std::function<void(const std::string &, const std::string &)> _onEntry;
    int _depth = 0;
    std::string _key;
};

void parseCatalogue(const QByteArray &json, CatalogueSax &sax)
{
    const char *begin = json.constData();
    // A callback that returns false ends the parse with false. Parsing is strict by default, so
    // content after the closing brace is refused as well.
    if (!nlohmann::json::sax_parse(begin, begin + json.size(), &sax))
        throw CatalogueError(sax.error.empty() ? "not a JSON object of texts" : sax.error);
}

size_t keyHash(QStringView key)
{
    // The fixed seed makes the hash depend on the key alone, so the constructor and find() agree.
    return qHash(key, 0);
}

} // namespace

std::optional<Message> Message::parse(QStringView source)
{
    Message message;
    QString literal;
    const qsizetype size = source.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = source[i];
        // Doubled braces must be tested before single ones. In "{{{a}}}" the first pair gives "{",
        // then "{a}" is a placeholder and the last pair gives "}"; with a = 1 the result is "{1}".
        if ((c == u'{' || c == u'}') && i + 1 < size && source[i + 1] == c) {
            literal.append(c);
            i += 2;
        } else if (c == u'{') {
            qsizetype end = i + 1;
            if (end >= size || !isNameStart(source[end]))
                return std::nullopt;
            while (end < size && isNameChar(source[end]))
                ++end;
            if (end >= size || source[end] != u'}')
                return std::nullopt;
            // The literal gathered so far goes in front of the placeholder and starts again empty:
            // "Hi {n}!" becomes "Hi ", n and "!", the last one added after the loop.
            if (!literal.isEmpty())
                message._pieces.push_back({std::exchange(literal, QString()), false});
            const QString name = source.sliced(i + 1, end - i - 1).toString();
            message._pieces.push_back({name, true});
            message._placeholders.append(name);
            i = end + 1;
        } else if (c == u'}') {
            return std::nullopt;
        } else {
            literal.append(c);
            ++i;
        }
    }
    if (message._placeholders.isEmpty()) {
        // A simple message needs no pieces: rendering hands out the shared text itself.
        message._text = literal;
        message._pieces.clear();
    } else if (!literal.isEmpty()) {
        message._pieces.push_back({literal, false});
    }
    return message;
}

std::optional<QString> Message::render(std::initializer_list<MessageArg> args) const
{
    // No pieces means no placeholders. An empty text is therefore rendered as an empty string, not
    // as a failure.
    if (_pieces.empty())
        return _text;
    QString out;
    for (const Piece &piece : _pieces) {
        if (!piece.isPlaceholder) {
            out += piece.text;
            continue;
        }
        const MessageArg *found = nullptr;
        // With two arguments of one name the first is used. A placeholder that occurs twice finds
        // the same argument each time.
        for (const MessageArg &arg : args) {
            if (arg.name == piece.text) {
                found = &arg;
                break;
            }
        }
        if (!found)
            return std::nullopt;
        out += found->value;
    }
    return out;
}

std::vector<CatalogueEntry> readCatalogueEntries(const QByteArray &json)
{
    std::vector<CatalogueEntry> entries;
    CatalogueSax sax([&entries](const std::string &key, const std::string &text) {
        entries.push_back({QString::fromStdString(key), QString::fromStdString(text)});
    });
    parseCatalogue(json, sax);
    return entries;
}

MessageLookup::MessageLookup(QString localeName, const QByteArray &json) : _localeName(std::move(localeName))
{
    // The texts come out of the JSON no longer than they went in.
    _utf8.reserve(json.size());
    CatalogueSax sax([this](const std::string &key, const std::string &text) {
        Slot slot;
        // Hashed in UTF-16 form, because find() hashes a QString.
        slot.hash = keyHash(QString::fromStdString(key));
        // Offsets stay right when the buffer moves, which squeeze() below may cause. A first entry
        // "ok": "Yes" gets keyAt 0, keyLength 2, textAt 2 and textLength 3.
        slot.keyAt = quint32(_utf8.size());
        slot.keyLength = quint32(key.size());
        _utf8.append(key.data(), qsizetype(key.size()));
        slot.textAt = quint32(_utf8.size());
        slot.textLength = quint32(text.size());
        _utf8.append(text.data(), qsizetype(text.size()));
        _slots.push_back(slot);
    });
    parseCatalogue(json, sax);
    _utf8.squeeze();

    const auto keyOf = [this](const Slot &slot) {
        return QUtf8StringView(_utf8.constData() + slot.keyAt, slot.keyLength);
    };
    // File order stays within one hash, so of a repeated key the last slot is the one kept.
    std::stable_sort(_slots.begin(), _slots.end(),
                     [](const Slot &a, const Slot &b) { return a.hash < b.hash; });
    std::vector<Slot> kept;
    kept.reserve(_slots.size());
    for (auto it = _slots.begin(); it != _slots.end(); ++it) {
        bool repeatedLater = false;
        // Only slots of equal hash can hold the same key, and the sort put them side by side. The
        // keys are still compared, so different keys that share a hash both stay.
        for (auto later = std::next(it); later != _slots.end() && later->hash == it->hash; ++later)
            repeatedLater = repeatedLater || QAnyStringView::equal(keyOf(*later), keyOf(*it));
        if (repeatedLater)
            continue;
        const QString text = QString::fromUtf8(_utf8.constData() + it->textAt, it->textLength);
        // Parsed here only as a check. The repeat test came first, so a malformed last text does
        // not bring back an earlier one of the same key.
        if (Message::parse(text))
            kept.push_back(*it);
    }
    // The kept slots are still in hash order. Their indexes are final from here on, which the map
    // of parsed messages relies on.
    _slots = std::move(kept);
}

MessageLookup::~MessageLookup() = default;

const MessageLookup::Slot *MessageLookup::find(const QString &key) const
{
    const size_t hash = keyHash(key);
    // Gives the first slot of this hash; the loop then walks through any others that share it.
    auto it = std::lower_bound(_slots.begin(), _slots.end(), hash,
                               [](const Slot &slot, size_t value) { return slot.hash < value; });
    for (; it != _slots.end() && it->hash == hash; ++it) {
        if (QAnyStringView::equal(QUtf8StringView(_utf8.constData() + it->keyAt, it->keyLength), key))
            return &*it;
    }
    return nullptr;
}

const Message *MessageLookup::message(const QString &key) const
{
    const Slot *slot = find(key);
    if (!slot)
        return nullptr;
    // The slot points into the vector, so the difference is its index.
    const auto index = quint32(slot - _slots.data());
    std::lock_guard lock(_parsedMutex);
    auto it = _parsed.find(index);
    if (it == _parsed.end()) {
        // Checked when the catalogue was read.
        std::optional<Message> parsed =
            Message::parse(QString::fromUtf8(_utf8.constData() + slot->textAt, slot->textLength));
        it = _parsed.emplace(index, std::move(*parsed)).first;
    }
    return &it->second;
}
