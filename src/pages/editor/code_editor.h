#pragma once

#include "enums/enums.h"
#include "pages/editor/qsci.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <optional>
#include <utility>

class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;

// The colours of the editor (ARGB), the same light set in light and dark mode: code reads the same
// whatever the program's theme.
namespace editor_colors {
inline constexpr QRgb text = 0xFF383A42;
inline constexpr QRgb background = 0xFFFAFAFA;
inline constexpr QRgb comment = 0xFFA0A1A7;
inline constexpr QRgb keyword = 0xFFA626A4;
inline constexpr QRgb string = 0xFF50A14F;
inline constexpr QRgb number = 0xFF986801;

struct Palette
{
    QRgb text;
    QRgb background;
    QRgb comment;
    QRgb keyword;
    QRgb string;
    QRgb number;
    QRgb selection;
};
inline constexpr Palette light{text, background, comment, keyword, string, number, 0xFFE5E5E6};
// The set the editor paints with.
const Palette &current();
} // namespace editor_colors

// The text area of the editor page: highlighting for the first of the page's languages, a gutter of
// line numbers followed by fold markers 20 wide, and the monospace font. Positions are byte offsets into
// the UTF-8 document, as the component counts them.
//
// Typing stays cheap in documents of several megabytes: the component's own accessibility support
// counts the characters from the start of the document for every edit and caret move, so typed input
// is applied with the edit notifications held back (textChanged is sent once afterwards), and while no
// assistive technology is active the editor is exposed as a plain editable widget. Brace matching looks
// at most braceSearchBytes away from the caret.
class CodeEditor : public QsciScintilla
{
    Q_OBJECT

  public:
    static constexpr int foldMarginWidth = 20;
    static constexpr long braceSearchBytes = 256 * 1024;
    // Past this length the text before the view is styled on later turns (styling runs at about 50 ms a
    // mebibyte).
    static constexpr int sliceStylingBytes = 1024 * 1024;

    // `utf8`: the opening text, in UTF-8.
    CodeEditor(const QByteArray &utf8, const QList<Language> &languages, QWidget *parent = nullptr);

    // The language highlighted, or none for plain text.
    std::optional<Language> language() const { return m_language; }
    // The style the lexer gave the byte at `position` (0 without a lexer).
    int styleAt(int position) const;

    // Whether the document holds exactly these UTF-8 bytes; reads the document in place, without a copy.
    bool documentEquals(const QByteArray &utf8) const;
    int documentLength() const;

    // Replaces the whole text as one step of the undo history (setText would clear the history).
    void replaceAllText(const QString &text);

    bool isAllSelected() const;
    // The clipboard's text in place of the selection, as one step of the undo history.
    void paste() override;
    // Selects the bytes [start, end) and scrolls them into view.
    void selectRange(int start, int end);

    // The brace highlighted at the caret and its partner: -1 for none; the partner is -1 when the brace
    // has none (shown as unmatched).
    std::pair<long, long> highlightedBraces() const { return m_braces; }

  Q_SIGNALS:
    // The user asked for the context menu at this point (in the editor's coordinates).
    void contextMenuRequested(QPoint position);

  protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

  private:
    void applyLexer(const QList<Language> &languages);
    void applyFont();
    // Paints text, gutter, caret and selection in the set of the current theme.
    void applyColors();
    template <typename Edit> void editQuietly(Edit &&edit);
    void pasteClipboard();
    void followDocumentLength();
    void matchBraces();
    long braceAt(long position) const;
    // The partner of the brace at `brace`, -1 when there is none, nothing when it is too far to look.
    std::optional<long> matchingBrace(long brace) const;

    std::optional<Language> m_language;
    QsciLexer *m_lexer = nullptr;
    bool m_quiet = false;
    bool m_quietEdited = false;
    std::pair<long, long> m_braces{-1, -1};
};

// The search over a CodeEditor: off until open(); while open, the matches of the query are kept up to
// date with the text and the options. There is no result (the panel reads "none") for an empty query,
// an invalid regular expression or no match.
//
// A match never runs over the end of a line (the component looks for expressions line by line, and a
// query without a line break cannot cross one), so an edit changes only the matches on the lines it
// touched: those lines are searched again and the matches after them move by the edit's length. Typing
// thus costs the same in a document of megabytes as in a short one. A query that holds a line break is
// looked for in the whole document again.
class EditorFind : public QObject
{
    Q_OBJECT

  public:
    // The component's indicator that marks every match.
    static constexpr int matchIndicator = 8;

    explicit EditorFind(CodeEditor &editor, QObject *parent = nullptr);

    CodeEditor &editor() const { return m_editor; }
    bool isOpen() const { return m_open; }
    void open();
    void close();

    void setQuery(const QString &query);
    // Whether searching the whole document takes long enough to be felt per keystroke.
    bool searchTakesLong() const;
    const QString &query() const { return m_query; }
    bool caseSensitive() const { return m_caseSensitive; }
    bool regex() const { return m_regex; }
    void toggleCaseSensitive();
    void toggleRegex();

    // Byte ranges [start, end) of the matches, in document order.
    const QList<QPair<int, int>> &matches() const { return m_matches; }
    bool hasResult() const { return !m_matches.isEmpty(); }
    // The current match, or -1 without a result.
    int currentIndex() const { return m_current; }
    // "2/5", or the localised "none" without a result.
    QString resultText() const;

    // Move to the next or previous match, wrapping round at the ends.
    void next();
    void previous();

  Q_SIGNALS:
    void changed();

  private:
    // What the edits since the last search changed: the document was `length` bytes long then, and its
    // bytes before `from` and its last `tail` bytes are still the same.
    struct Edited
    {
        long from;
        long tail;
        long length;
        long expectedLength;
    };

    void noteEdit(long position, int type, long length);
    void follow();
    void research();
    // The matches that lie within the bytes [from, to), or nothing when the expression does not compile.
    std::optional<QList<QPair<int, int>>> search(int from, int to) const;
    void mark(int from, int to, qsizetype first, qsizetype last);
    void pickCurrent();
    void showCurrent();

    CodeEditor &m_editor;
    bool m_open = false;
    QString m_query;
    bool m_caseSensitive = false;
    bool m_regex = false;
    QList<QPair<int, int>> m_matches;
    int m_current = -1;
    std::optional<Edited> m_edited;
};
