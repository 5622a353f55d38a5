#include "pages/editor/code_editor.h"

#include "common/num_ext.h"
#include "l10n/app_localizations.h"
#include "widgets/style_tokens.h"

#include <QContextMenuEvent>
#include <QFont>
#include <cstring>

namespace {

// The indicator that marks every match of the search.
constexpr int findIndicator = 8;

QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

struct StyleColor
{
    int style;
    QRgb color;
    bool italic = false;
};

QList<StyleColor> styleColors(Language language)
{
    using namespace editor_colors;
    switch (language) {
    case Language::yaml:
        return {{QsciLexerYAML::Comment, comment, true},
                {QsciLexerYAML::Keyword, keyword},
                {QsciLexerYAML::Number, number},
                {QsciLexerYAML::Reference, keyword},
                {QsciLexerYAML::DocumentDelimiter, keyword},
                {QsciLexerYAML::TextBlockMarker, string}};
    case Language::json:
        return {{QsciLexerJSON::Number, number},
                {QsciLexerJSON::String, string},
                {QsciLexerJSON::UnclosedString, string},
                {QsciLexerJSON::EscapeSequence, string},
                {QsciLexerJSON::CommentLine, comment, true},
                {QsciLexerJSON::CommentBlock, comment, true},
                {QsciLexerJSON::Keyword, keyword},
                {QsciLexerJSON::KeywordLD, keyword}};
    case Language::javaScript:
        break;
    }
    return {{QsciLexerJavaScript::Comment, comment, true},
            {QsciLexerJavaScript::CommentLine, comment, true},
            {QsciLexerJavaScript::CommentDoc, comment, true},
            {QsciLexerJavaScript::CommentLineDoc, comment, true},
            {QsciLexerJavaScript::Number, number},
            {QsciLexerJavaScript::Keyword, keyword},
            {QsciLexerJavaScript::DoubleQuotedString, string},
            {QsciLexerJavaScript::SingleQuotedString, string},
            {QsciLexerJavaScript::UnclosedString, string},
            {QsciLexerJavaScript::VerbatimString, string},
            {QsciLexerJavaScript::Regex, string}};
}

QFont editorFont()
{
    const style::Theme &theme = style::Theme::current();
    const double textScale = theme.textScale() > 0 ? theme.textScale() : 1.0;
    // The theme's font is already scaled fully; the editor follows only half of the text scale.
    const QFont body = theme.font(style::TextRole::bodyLarge);
    const double base = body.pixelSize() > 0 ? body.pixelSize() / textScale : 16.0;
    QFont font;
    font.setFamilies({QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrains Mono"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The component sizes its styles in points: 96 logical pixels to the inch, as everywhere else here.
    font.setPointSizeF(NumExt::ap(base, textScale) * 72.0 / 96.0);
    return font;
}

} // namespace

CodeEditor::CodeEditor(const QString &text, const QList<Language> &languages, QWidget *parent)
    : QsciScintilla(parent)
{
    setUtf8(true);
    setFrameShape(QFrame::NoFrame);
    setEolMode(QsciScintilla::EolUnix);
    setTabWidth(2);
    setIndentationsUseTabs(false);
    setAutoIndent(true);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    applyLexer(languages);
    applyFont();

    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginsBackgroundColor(rgba(editor_colors::background));
    setMarginsForegroundColor(rgba(editor_colors::comment));
    setFolding(QsciScintilla::BoxedTreeFoldStyle, 1);
    setMarginWidth(1, foldMarginWidth);
    setFoldMarginColors(rgba(editor_colors::background), rgba(editor_colors::background));
    // 16 of room on the right, as far as the component allows: a blank margin at the end of lines.
    SendScintilla(SCI_SETMARGINRIGHT, 0ul, 16l);
    setCaretForegroundColor(rgba(editor_colors::text));
    setSelectionBackgroundColor(QColor(0xE5, 0xE5, 0xE6));
    setSelectionForegroundColor(rgba(editor_colors::text));

    SendScintilla(SCI_INDICSETSTYLE, findIndicator, INDIC_ROUNDBOX);
    SendScintilla(SCI_INDICSETFORE, findIndicator, QColor(0xF5, 0xC2, 0x42));
    SendScintilla(SCI_INDICSETALPHA, findIndicator, 120l);
    SendScintilla(SCI_INDICSETUNDER, findIndicator, 1l);

    // Scroll sideways only as far as the longest line seen.
    SendScintilla(SCI_SETSCROLLWIDTH, 1ul);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1ul);
    // The component's own menu gives way to the page's.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setText(text);
    // The text the page opens with is not a step the user can undo.
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    setModified(false);
}

void CodeEditor::applyLexer(const QList<Language> &languages)
{
    if (languages.isEmpty()) {
        setPaper(rgba(editor_colors::background));
        setColor(rgba(editor_colors::text));
        return;
    }
    m_language = languages.front();
    switch (*m_language) {
    case Language::yaml:
        m_lexer = new QsciLexerYAML(this);
        break;
    case Language::json:
        m_lexer = new QsciLexerJSON(this);
        break;
    case Language::javaScript:
        m_lexer = new QsciLexerJavaScript(this);
        break;
    }
    m_lexer->setDefaultPaper(rgba(editor_colors::background));
    m_lexer->setDefaultColor(rgba(editor_colors::text));
    m_lexer->setPaper(rgba(editor_colors::background), -1);
    m_lexer->setColor(rgba(editor_colors::text), -1);
    setLexer(m_lexer);
}

void CodeEditor::applyFont()
{
    const QFont font = editorFont();
    if (!m_lexer) {
        setFont(font);
        setMarginsFont(font);
        return;
    }
    m_lexer->setDefaultFont(font);
    m_lexer->setFont(font, -1);
    for (const StyleColor &entry : styleColors(*m_language)) {
        m_lexer->setColor(rgba(entry.color), entry.style);
        if (entry.italic) {
            QFont italic = font;
            italic.setItalic(true);
            m_lexer->setFont(italic, entry.style);
        }
    }
    setMarginsFont(font);
    // The lexer's styles reach the component only when it is set again.
    setLexer(m_lexer);
}

int CodeEditor::styleAt(int position) const
{
    return int(SendScintilla(SCI_GETSTYLEAT, static_cast<unsigned long>(position)));
}

int CodeEditor::documentLength() const
{
    return int(SendScintilla(SCI_GETLENGTH));
}

bool CodeEditor::documentEquals(const QByteArray &utf8) const
{
    if (documentLength() != utf8.size())
        return false;
    if (utf8.isEmpty())
        return true;
    // The component's buffer as one block; no copy of a large document for each keystroke.
    const auto *bytes = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return bytes && std::memcmp(bytes, utf8.constData(), size_t(utf8.size())) == 0;
}

void CodeEditor::replaceAllText(const QString &text)
{
    beginUndoAction();
    selectAll(true);
    replaceSelectedText(text);
    endUndoAction();
}

bool CodeEditor::isAllSelected() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    return end > start && start == 0 && end == documentLength();
}

void CodeEditor::selectRange(int start, int end)
{
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(start), long(end));
    SendScintilla(SCI_SCROLLCARET);
}

void CodeEditor::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT contextMenuRequested(event->pos());
    event->accept();
}

// ---- search ----

EditorFind::EditorFind(CodeEditor &editor, QObject *parent) : QObject(parent), m_editor(editor)
{
    connect(&m_editor, &QsciScintilla::textChanged, this, [this] {
        if (m_open)
            research();
    });
}

void EditorFind::open()
{
    if (m_open)
        return;
    m_open = true;
    research();
}

void EditorFind::close()
{
    if (!m_open)
        return;
    m_open = false;
    research();
}

void EditorFind::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    research();
}

void EditorFind::toggleCaseSensitive()
{
    m_caseSensitive = !m_caseSensitive;
    research();
}

void EditorFind::toggleRegex()
{
    m_regex = !m_regex;
    research();
}

QString EditorFind::resultText() const
{
    if (!hasResult())
        return appLocalizations().none();
    return QStringLiteral("%1/%2").arg(m_current + 1).arg(m_matches.size());
}

void EditorFind::next()
{
    if (!hasResult())
        return;
    m_current = (m_current + 1) % int(m_matches.size());
    showCurrent();
    Q_EMIT changed();
}

void EditorFind::previous()
{
    if (!hasResult())
        return;
    m_current = (m_current - 1 + int(m_matches.size())) % int(m_matches.size());
    showCurrent();
    Q_EMIT changed();
}

void EditorFind::research()
{
    const int length = m_editor.documentLength();
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, findIndicator);
    m_editor.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0ul, long(length));
    m_matches.clear();
    m_current = -1;
    if (m_open && !m_query.isEmpty()) {
        const QByteArray needle = m_query.toUtf8();
        int flags = 0;
        if (m_caseSensitive)
            flags |= QsciScintillaBase::SCFIND_MATCHCASE;
        if (m_regex)
            flags |= QsciScintillaBase::SCFIND_REGEXP | QsciScintillaBase::SCFIND_CXX11REGEX;
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, flags);
        int from = 0;
        while (from <= length) {
            m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, from);
            m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, length);
            const long found = m_editor.SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                                      static_cast<unsigned long>(needle.size()), needle.constData());
            // -1: no further match; -2: the expression does not compile, which counts as no result.
            if (found < 0) {
                if (found == -2)
                    m_matches.clear();
                break;
            }
            const int end = int(m_editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND));
            if (end > found) {
                m_matches.append({int(found), end});
                from = end;
            } else {
                // An empty match marks nothing; look on from the next character.
                if (found >= length)
                    break;
                from = int(m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, found));
            }
        }
        for (const auto &[start, end] : m_matches)
            m_editor.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start),
                                   long(end - start));
        if (!m_matches.isEmpty()) {
            // The first match at or after the cursor, so a search goes on from where the user is.
            const int cursor = int(m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
            m_current = 0;
            for (int i = 0; i < m_matches.size(); ++i) {
                if (m_matches[i].first >= cursor) {
                    m_current = i;
                    break;
                }
            }
        }
    }
    Q_EMIT changed();
}

void EditorFind::showCurrent()
{
    if (m_current < 0 || m_current >= m_matches.size())
        return;
    m_editor.selectRange(m_matches[m_current].first, m_matches[m_current].second);
}
