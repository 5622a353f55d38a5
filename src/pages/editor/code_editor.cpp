#include "pages/editor/code_editor.h"

#include "common/num_ext.h"
#include "l10n/app_localizations.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <cstring>

namespace {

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

QList<StyleColor> styleColors(Language language, const editor_colors::Palette &palette)
{
    const QRgb comment = palette.comment, keyword = palette.keyword, number = palette.number,
               string = palette.string;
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

char braceCounterpart(char brace)
{
    switch (brace) {
    case '(':
        return ')';
    case ')':
        return '(';
    case '[':
        return ']';
    case ']':
        return '[';
    case '{':
        return '}';
    case '}':
        return '{';
    default:
        return 0;
    }
}

// The component's accessible view of the editor announces every edit and caret move with an offset
// counted character by character from the start of the document. Nobody listens while no assistive
// technology is active, so the editor is then shown as a plain editable widget instead.
QAccessibleInterface *plainEditorAccessible(const QString &className, QObject *object)
{
    if (QAccessible::isActive() || className != QLatin1String(CodeEditor::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::EditableText) : nullptr;
}

// Once assistive technology comes on, editors drop their plain view so the next query builds the full one.
class EditorAccessibilityObserver : public QAccessible::ActivationObserver
{
  public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (!qobject_cast<CodeEditor *>(widget))
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            if (face && !face->textInterface())
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        }
    }
};

void installPlainAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&plainEditorAccessible);
        static EditorAccessibilityObserver observer;
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    Q_UNUSED(installed);
}

// The first of the editor's monospace faces installed here: the component takes a face by one
// name and falls back to a proportional one when that name is missing.
QString editorFamily()
{
    static const QString family = [] {
        const QStringList wanted{QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrainsMono"),
                                 QStringLiteral("DejaVu Sans Mono")};
        for (const QString &name : wanted) {
            if (QFontDatabase::hasFamily(name))
                return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont editorFont()
{
    const style::Theme &theme = style::Theme::current();
    const double textScale = theme.textScale() > 0 ? theme.textScale() : 1.0;
    // The theme's font is already scaled fully; the editor follows only half of the text scale.
    const QFont body = theme.font(style::TextRole::bodyLarge);
    const double base = body.pixelSize() > 0 ? body.pixelSize() / textScale : 16.0;
    QFont font;
    font.setFamily(editorFamily());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The component sizes its styles in points: 96 logical pixels to the inch, as everywhere else here.
    font.setPointSizeF(NumExt::ap(base, textScale) * 72.0 / 96.0);
    return font;
}

} // namespace

const editor_colors::Palette &editor_colors::current()
{
    return light;
}

CodeEditor::CodeEditor(const QByteArray &utf8, const QList<Language> &languages, QWidget *parent)
    : QsciScintilla(parent)
{
    installPlainAccessibility();
    // Tab belongs to the code (it indents): how to move on is said with the editor's name.
    applyWithLanguage(this, [this] { setAccessibleDescription(appLocalizations().editorLeaveKeys()); });
    setUtf8(true);
    setFrameShape(QFrame::NoFrame);
    setEolMode(QsciScintilla::EolUnix);
    setTabWidth(2);
    setIndentationsUseTabs(false);
    setAutoIndent(true);
    // Matched here rather than by the component, whose search runs to the end of the document whenever a
    // brace has no partner of its style.
    setBraceMatching(QsciScintilla::NoBraceMatch);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & (SC_UPDATE_CONTENT | SC_UPDATE_SELECTION))
            matchBraces();
    });
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, [this](int, int type) {
        if (m_quiet && (type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)))
            m_quietEdited = true;
    });
    applyLexer(languages);
    applyFont();

    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    setFolding(QsciScintilla::BoxedTreeFoldStyle, 1);
    setMarginWidth(1, foldMarginWidth);
    // 16 of room on the right, as far as the component allows: a blank margin at the end of lines.
    SendScintilla(SCI_SETMARGINRIGHT, 0ul, 16l);
    applyColors();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        applyColors();
        applyFont();
    });

    SendScintilla(SCI_INDICSETSTYLE, EditorFind::matchIndicator, INDIC_ROUNDBOX);
    SendScintilla(SCI_INDICSETFORE, EditorFind::matchIndicator, QColor(0xF5, 0xC2, 0x42));
    SendScintilla(SCI_INDICSETALPHA, EditorFind::matchIndicator, 120l);
    SendScintilla(SCI_INDICSETUNDER, EditorFind::matchIndicator, 1l);

    // The lines on screen keep their layout, so a keystroke lays out only the line it changes.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    // Scroll sideways only as far as the longest line seen.
    SendScintilla(SCI_SETSCROLLWIDTH, 1ul);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1ul);
    // The component's own menu gives way to the page's.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The opening text is not a step the user can undo, so the undo history does not keep a copy of it;
    // and nothing listens yet, which spares the accessibility layer another.
    SendScintilla(SCI_SETUNDOCOLLECTION, 0ul);
    editQuietly([&] { SendScintilla(SCI_SETTEXT, utf8.constData()); });
    SendScintilla(SCI_SETUNDOCOLLECTION, 1ul);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    setModified(false);
    followDocumentLength();
    connect(this, &QsciScintilla::textChanged, this, &CodeEditor::followDocumentLength);
}

void CodeEditor::followDocumentLength()
{
    // Styling runs from the start of the document, so showing the end of megabytes first styles all of
    // them, a good part of a second that the window would not answer. In a document that long the
    // component styles the text before the view a slice of some milliseconds each turn instead, and the
    // view shows its letters in the plain colour until their slice is done.
    const bool inSlices = documentLength() > sliceStylingBytes;
    if (inSlices != (SendScintilla(SCI_GETIDLESTYLING) != SC_IDLESTYLING_NONE))
        SendScintilla(SCI_SETIDLESTYLING,
                      static_cast<unsigned long>(inSlices ? SC_IDLESTYLING_TOVISIBLE : SC_IDLESTYLING_NONE));
}

void CodeEditor::applyLexer(const QList<Language> &languages)
{
    if (languages.isEmpty())
        return;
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
    setLexer(m_lexer);
}

void CodeEditor::applyColors()
{
    const editor_colors::Palette &palette = editor_colors::current();
    if (m_lexer) {
        m_lexer->setDefaultPaper(rgba(palette.background));
        m_lexer->setDefaultColor(rgba(palette.text));
        m_lexer->setPaper(rgba(palette.background), -1);
        m_lexer->setColor(rgba(palette.text), -1);
        // Each highlighted style over the plain text colour just set for all of them.
        for (const StyleColor &entry : styleColors(*m_language, palette))
            m_lexer->setColor(rgba(entry.color), entry.style);
    } else {
        setPaper(rgba(palette.background));
        setColor(rgba(palette.text));
    }
    setMarginsBackgroundColor(rgba(palette.background));
    setMarginsForegroundColor(rgba(palette.comment));
    setFoldMarginColors(rgba(palette.background), rgba(palette.background));
    setCaretForegroundColor(rgba(palette.text));
    setSelectionBackgroundColor(rgba(palette.selection));
    setSelectionForegroundColor(rgba(palette.text));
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
    for (const StyleColor &entry : styleColors(*m_language, editor_colors::current())) {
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

void CodeEditor::keyPressEvent(QKeyEvent *event)
{
    // Tab indents the code; Ctrl+Tab and Ctrl+Shift+Tab move on to the next and previous control, as in
    // the desktop's other code editors and text areas.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        // (The component keeps Tab and Backtab for itself: the window's chain is asked directly.)
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    // Escape belongs to the page around the editor (it ends the search, else leaves the sheet) unless a
    // list or a tip of the editor's own is open for it to close; the page opens the search.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
                        !isListActive() && !isCallTipActive();
    if (escape || event->matches(QKeySequence::Find)) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    editQuietly([&] { QsciScintilla::keyPressEvent(event); });
}

void CodeEditor::paste()
{
    editQuietly([this] { pasteClipboard(); });
}

// The component's paste converts the line ends of the text twice, a walk over it each time with a call for
// every byte, which held the window a fifth of a second for a paste of megabytes. This does what it does
// with one conversion, done only when the text holds a carriage return: the selection is replaced by the
// text with the document's line ends, as one step of the undo history, and the caret ends after it.
void CodeEditor::pasteClipboard()
{
    const QMimeData *source = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!source || !canInsertFromMimeData(source))
        return;
    bool rectangular = false;
    QByteArray text = fromMimeData(source, rectangular);
    // A column of text copied from a rectangular selection is laid in as a column; and only line feeds
    // are converted to here.
    if (rectangular || eolMode() != EolUnix || isReadOnly()) {
        QsciScintilla::paste();
        return;
    }
    if (text.contains('\r')) {
        text.replace("\r\n", "\n");
        text.replace('\r', '\n');
    }
    beginUndoAction();
    SendScintilla(SCI_REPLACESEL, 0ul, "");
    SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(text.size()), text.constData());
    endUndoAction();
    // Up and down go on from the column the paste ended in.
    SendScintilla(SCI_CHOOSECARETX);
    SendScintilla(SCI_SCROLLCARET);
}

void CodeEditor::inputMethodEvent(QInputMethodEvent *event)
{
    editQuietly([&] { QsciScintilla::inputMethodEvent(event); });
}

// Runs `edit` with the insert and delete notifications held back, then reports a change of the text
// once. The notifications feed the component's accessibility events, which cost a walk over the
// document up to the edit; they are left on while assistive technology is active.
template <typename Edit> void CodeEditor::editQuietly(Edit &&edit)
{
    if (m_quiet || QAccessible::isActive()) {
        edit();
        return;
    }
    QPointer<CodeEditor> self(this);
    const long mask = SendScintilla(SCI_GETMODEVENTMASK);
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    m_quiet = true;
    m_quietEdited = false;
    // An edit is reported when any of its flags is in the mask, so the flags that come with it go too;
    // the notices sent before an edit carry a flag of their own and still arrive.
    constexpr long editFlags = SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_PERFORMED_USER | SC_PERFORMED_UNDO |
                               SC_PERFORMED_REDO | SC_MULTISTEPUNDOREDO | SC_LASTSTEPINUNDOREDO |
                               SC_MULTILINEUNDOREDO | SC_STARTACTION;
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask & ~editFlags));
    edit();
    if (!self)
        return;
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    m_quiet = false;
    if (!m_quietEdited)
        return;
    m_quietEdited = false;
    Q_EMIT textChanged();
    if (self && SendScintilla(SCI_GETLINECOUNT) != lines)
        Q_EMIT linesChanged();
}

long CodeEditor::braceAt(long position) const
{
    if (position < 0 || position >= documentLength())
        return -1;
    if (!braceCounterpart(char(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(position)))))
        return -1;
    // A lexer may reserve one style for braces; others count braces in any style.
    const int style = m_lexer ? m_lexer->braceStyle() : -1;
    if (style >= 0 && styleAt(int(position)) != style)
        return -1;
    return position;
}

std::optional<long> CodeEditor::matchingBrace(long brace) const
{
    const long length = documentLength();
    const char own = char(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(brace)));
    const char other = braceCounterpart(own);
    const bool forward = own == '(' || own == '[' || own == '{';
    const long from = forward ? brace + 1 : std::max(0l, brace - braceSearchBytes);
    const long to = forward ? std::min(length, brace + 1 + braceSearchBytes) : brace;
    QByteArray bytes(to - from, Qt::Uninitialized);
    if (!bytes.isEmpty())
        SendScintilla(SCI_GETTEXTRANGE, from, to, bytes.data());
    // Braces of another style (in strings or comments) do not count where the text is styled yet.
    const long styledTo = SendScintilla(SCI_GETENDSTYLED);
    const int ownStyle = styleAt(int(brace));
    int depth = 1;
    for (long i = forward ? from : to - 1; forward ? i < to : i >= from; i += forward ? 1 : -1) {
        const char c = bytes.at(qsizetype(i - from));
        if (c != own && c != other)
            continue;
        if (i < styledTo && styleAt(int(i)) != ownStyle)
            continue;
        depth += c == own ? 1 : -1;
        if (depth == 0)
            return i;
    }
    // Reaching the end of the document proves there is no partner; stopping short proves nothing.
    if (forward ? to == length : from == 0)
        return -1;
    return std::nullopt;
}

void CodeEditor::matchBraces()
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    // The brace before the caret, or else the one after it.
    long brace = braceAt(caret - 1);
    if (brace < 0)
        brace = braceAt(caret);
    std::pair<long, long> braces{-1, -1};
    if (brace >= 0) {
        if (const std::optional<long> partner = matchingBrace(brace))
            braces = {brace, *partner};
    }
    if (braces == m_braces)
        return;
    m_braces = braces;
    if (braces.first >= 0 && braces.second < 0)
        SendScintilla(SCI_BRACEBADLIGHT, static_cast<unsigned long>(braces.first));
    else
        SendScintilla(SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(braces.first), braces.second);
}

// ---- search ----

EditorFind::EditorFind(CodeEditor &editor, QObject *parent) : QObject(parent), m_editor(editor)
{
    // The notices sent before each insertion or deletion still arrive while typed keys are applied
    // quietly, and tell where the text changes.
    connect(&m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length) { noteEdit(position, type, length); });
    connect(&m_editor, &QsciScintilla::textChanged, this, [this] {
        if (m_open)
            follow();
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

bool EditorFind::searchTakesLong() const
{
    // A whole search takes about 20 ms a mebibyte.
    constexpr int longDocumentBytes = 512 * 1024;
    return m_editor.documentLength() > longDocumentBytes;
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

void EditorFind::noteEdit(long position, int type, long length)
{
    const bool inserting = type & QsciScintillaBase::SC_MOD_BEFOREINSERT;
    if (!inserting && !(type & QsciScintillaBase::SC_MOD_BEFOREDELETE))
        return;
    // Sent before the edit: the document still has its old length.
    const long documentLength = m_editor.documentLength();
    const long unchangedFrom = inserting ? position : position + length;
    if (!m_edited)
        m_edited = Edited{position, documentLength, documentLength, documentLength};
    m_edited->from = std::min(m_edited->from, position);
    m_edited->tail = std::min(m_edited->tail, documentLength - unchangedFrom);
    m_edited->expectedLength = documentLength + (inserting ? length : -length);
}

void EditorFind::follow()
{
    if (!m_edited)
        return;
    const long length = m_editor.documentLength();
    // Told of a change whose edit has not been applied yet: the next notice comes after it.
    if (length != m_edited->expectedLength)
        return;
    const Edited edited = *std::exchange(m_edited, std::nullopt);
    if (m_query.isEmpty())
        return;
    if (!m_regex && (m_query.contains(u'\n') || m_query.contains(u'\r'))) {
        research();
        return;
    }
    const auto send = [this](unsigned int message, long value) {
        return m_editor.SendScintilla(message, static_cast<unsigned long>(value));
    };
    // The lines the edits touched, whole: from the start of the first to the start of the line after
    // the last (the same place in the old text, as the rest of the document is unchanged).
    const long changedEnd = std::max(edited.from, length - edited.tail);
    const int from = int(send(QsciScintillaBase::SCI_POSITIONFROMLINE,
                              send(QsciScintillaBase::SCI_LINEFROMPOSITION, edited.from)));
    const long lastLine = send(QsciScintillaBase::SCI_LINEFROMPOSITION, changedEnd);
    const int to = lastLine + 1 < m_editor.lines()
                       ? int(send(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1))
                       : int(length);
    const int shift = int(length - edited.length);

    const std::optional<QList<QPair<int, int>>> found = search(from, to);
    if (!found) {
        research();
        return;
    }
    const auto startsBefore = [](const QPair<int, int> &match, int position) { return match.first < position; };
    const qsizetype first = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from, startsBefore) -
                            m_matches.cbegin();
    const qsizetype last = std::lower_bound(m_matches.cbegin(), m_matches.cend(), to - shift, startsBefore) -
                           m_matches.cbegin();
    // In place: the matches before the lines stay, those after them move with the text, and the new
    // ones take the place of the old ones on the lines.
    for (qsizetype i = last; i < m_matches.size(); ++i) {
        m_matches[i].first += shift;
        m_matches[i].second += shift;
    }
    const qsizetype reused = std::min(last - first, found->size());
    std::copy_n(found->cbegin(), reused, m_matches.begin() + first);
    if (found->size() > reused)
        m_matches.insert(first + reused, found->size() - reused, {});
    else
        m_matches.remove(first + reused, last - first - reused);
    std::copy(found->cbegin() + reused, found->cend(), m_matches.begin() + first + reused);
    // The marks after the edit moved with the text.
    mark(from, to, first, first + found->size());
    pickCurrent();
    Q_EMIT changed();
}

void EditorFind::research()
{
    m_edited.reset();
    const int length = m_editor.documentLength();
    m_matches.clear();
    if (m_open && !m_query.isEmpty())
        m_matches = search(0, length).value_or(QList<QPair<int, int>>{});
    mark(0, length, 0, m_matches.size());
    pickCurrent();
    Q_EMIT changed();
}

std::optional<QList<QPair<int, int>>> EditorFind::search(int from, int to) const
{
    const QByteArray needle = m_query.toUtf8();
    int flags = 0;
    if (m_caseSensitive)
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    if (m_regex)
        flags |= QsciScintillaBase::SCFIND_REGEXP | QsciScintillaBase::SCFIND_CXX11REGEX;
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, flags);
    QList<QPair<int, int>> matches;
    while (from <= to) {
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, from);
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, to);
        const long found = m_editor.SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                                  static_cast<unsigned long>(needle.size()), needle.constData());
        // -1: no further match; -2: the expression does not compile.
        if (found == -2)
            return std::nullopt;
        if (found < 0)
            break;
        const int end = int(m_editor.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND));
        if (end > found) {
            matches.append({int(found), end});
            from = end;
        } else {
            // An empty match marks nothing; look on from the next character.
            if (found >= to)
                break;
            from = int(m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, found));
        }
    }
    return matches;
}

// Marks the matches [first, last) and clears the rest of the bytes [from, to).
void EditorFind::mark(int from, int to, qsizetype first, qsizetype last)
{
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, EditorFind::matchIndicator);
    m_editor.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(from),
                           long(to - from));
    for (qsizetype i = first; i < last; ++i)
        m_editor.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE,
                               static_cast<unsigned long>(m_matches[i].first),
                               long(m_matches[i].second - m_matches[i].first));
}

// The first match at or after the cursor, so a search goes on from where the user is.
void EditorFind::pickCurrent()
{
    if (m_matches.isEmpty()) {
        m_current = -1;
        return;
    }
    const int cursor = int(m_editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const auto at = std::lower_bound(m_matches.cbegin(), m_matches.cend(), cursor,
                                     [](const QPair<int, int> &match, int position) { return match.first < position; });
    m_current = at == m_matches.cend() ? 0 : int(at - m_matches.cbegin());
}

void EditorFind::showCurrent()
{
    if (m_current < 0 || m_current >= m_matches.size())
        return;
    m_editor.selectRange(m_matches[m_current].first, m_matches[m_current].second);
}
