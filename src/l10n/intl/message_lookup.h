#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <optional>
#include <stdexcept>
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

// The catalogue of one language, its texts parsed and hashed by key. A text with malformed braces is left
// out, so lookups of its key fall back to English; a repeated key keeps its last text.
class MessageLookup
{
  public:
    MessageLookup(QString localeName, const std::vector<CatalogueEntry> &entries);

    const QString &localeName() const { return _localeName; }
    const Message *message(const QString &key) const;
    qsizetype size() const { return _messages.size(); }

  private:
    QString _localeName;
    QHash<QString, Message> _messages;
};
