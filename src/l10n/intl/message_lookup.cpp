#include "l10n/intl/message_lookup.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace {

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// Collects the top-level members of one flat JSON object of texts, in file order.
class CatalogueSax
{
  public:
    using json = nlohmann::json;

    std::vector<CatalogueEntry> entries;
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
    bool end_array() { return false; }

    bool start_object(std::size_t)
    {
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
        _key = QString::fromStdString(key);
        return true;
    }

    bool string(json::string_t &value)
    {
        if (_depth == 0)
            return fail("not a JSON object");
        entries.push_back({_key, QString::fromStdString(value)});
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
        error = _key.isEmpty() ? what : std::string(what) + " at \"" + _key.toStdString() + "\"";
        return false;
    }

    int _depth = 0;
    QString _key;
};

} // namespace

std::optional<Message> Message::parse(QStringView source)
{
    Message message;
    QString literal;
    const qsizetype size = source.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = source[i];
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
    if (_pieces.empty())
        return _text;
    QString out;
    for (const Piece &piece : _pieces) {
        if (!piece.isPlaceholder) {
            out += piece.text;
            continue;
        }
        const MessageArg *found = nullptr;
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
    CatalogueSax sax;
    const char *begin = json.constData();
    const bool ok = nlohmann::json::sax_parse(begin, begin + json.size(), &sax);
    if (!ok)
        throw CatalogueError(sax.error.empty() ? "not a JSON object of texts" : sax.error);
    return std::move(sax.entries);
}

MessageLookup::MessageLookup(QString localeName, const std::vector<CatalogueEntry> &entries)
    : _localeName(std::move(localeName))
{
    _messages.reserve(qsizetype(entries.size()));
    for (const CatalogueEntry &entry : entries) {
        if (auto message = Message::parse(entry.text))
            _messages.insert(entry.key, std::move(*message));
        else
            _messages.remove(entry.key);
    }
}

const Message *MessageLookup::message(const QString &key) const
{
    const auto it = _messages.constFind(key);
    return it == _messages.cend() ? nullptr : &it.value();
}
