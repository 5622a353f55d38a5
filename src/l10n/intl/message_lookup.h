#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// One argument of a template, matched to its placeholder by name.
struct MessageArg
{
    QStringView name;
    QString value;
};

// A catalogue text, parsed once. "{name}" is a placeholder; "{{" and "}}" stand for single braces.
class Message
{
  public:
    // Nothing when the braces are malformed (a lone brace, an empty or unusable placeholder name).
    static std::optional<Message> parse(QStringView source);

    bool isTemplate() const { return !_placeholders.isEmpty(); }
    // The whole text of a message without placeholders.
    const QString &text() const { return _text; }
    // Placeholder names in order of appearance, repeats kept.
    const QStringList &placeholders() const { return _placeholders; }

    // Puts each argument at its placeholder in one pass, so braces inside an argument are never expanded
    // again. Nothing when a placeholder has no argument; arguments without a placeholder are left out.
    std::optional<QString> render(std::initializer_list<MessageArg> args) const;

  private:
    struct Piece
    {
        QString text;
        bool isPlaceholder = false;
    };

    QString _text;
    std::vector<Piece> _pieces;
    QStringList _placeholders;
};

struct CatalogueEntry
{
    QString key;
    QString text;
    bool operator==(const CatalogueEntry &) const = default;
};

class CatalogueError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Reads catalogue bytes: one JSON object from key to text. Entries come back in file order with repeated
// keys kept, so a check can see both. Throws CatalogueError for anything else (bad JSON or UTF-8, a value
// that is not a text, nesting).
std::vector<CatalogueEntry> readCatalogueEntries(const QByteArray &json);

// The catalogue of one language. Its keys and texts are kept as they were read, in one block of UTF-8
// beside a small index by key hash: a catalogue holds over a thousand texts while a window shows a few
// dozen of them, so a text is parsed at its first lookup and kept from then on. A text with malformed
// braces is left out, so lookups of its key fall back to English; of a repeated key the last text counts.
// Lookups are thread-safe.
class MessageLookup
{
  public:
    // Reads catalogue bytes as readCatalogueEntries does; throws CatalogueError for what it refuses.
    MessageLookup(QString localeName, const QByteArray &json);
    ~MessageLookup();
    MessageLookup(const MessageLookup &) = delete;
    MessageLookup &operator=(const MessageLookup &) = delete;

    const QString &localeName() const { return _localeName; }
    const Message *message(const QString &key) const;
    qsizetype size() const { return qsizetype(_slots.size()); }

  private:
    struct Slot
    {
        size_t hash = 0;
        quint32 keyAt = 0;
        quint32 keyLength = 0;
        quint32 textAt = 0;
        quint32 textLength = 0;
    };

    const Slot *find(const QString &key) const;

    QString _localeName;
    QByteArray _utf8;
    // Sorted by hash.
    std::vector<Slot> _slots;
    mutable std::mutex _parsedMutex;
    // By slot index; nodes stay put, so the messages handed out stay valid as more are parsed.
    mutable std::unordered_map<quint32, Message> _parsed;
};
