/*
 * Wraps, measures and paints outlined form fields. OutlinedTextField holds a toolkit editor and
 * draws the outline, label, hint, suffix, message and counter around it. Edits arrive in
 * onEditorChanged, which joins lines, runs the formatters, writes the outcome back to the editor
 * and stores it in kept_, the value that validation, measuring and painting read. geometryFor
 * derives the sizes that the height, the editor's place and the painting share, so it must change
 * along with them. OutlinedLineEdit is itself the line edit and draws its frame beneath the text
 * with field_outline::paint.
 */
#include "widgets/outlined_text_field.h"

#include "l10n/app_localizations.h"
#include "widgets/elided_text.h"
#include "widgets/password_line_edit.h"
#include "widgets/style_tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qreal kHorizontalPadding = 16;
// One line of body text sits in a 56-high box: 16 above and below a 24-high line.
constexpr qreal kBoxPadding = 16;
// Space between the outline and the message or counter below it.
constexpr qreal kHelperGap = 4;
// Space around the floating label in the outline's gap, and before the suffix.
constexpr qreal kLabelGapPadding = 4;
constexpr qreal kSuffixGap = 8;
// Stands in for the width while a field has none, so that heights can be worked out before the
// first layout.
constexpr int kDefaultWidth = 280;

// The offset (UTF-16) just after the first n characters of `text`.
int offsetAfterCharacters(const QString &text, int n)
{
    if (n <= 0)
        return 0;
    // Counted in graphemes, so a cut never falls inside a character: for e, a combining accent and
    // x, n = 1 gives offset 2. With fewer than n characters the whole length is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        if (++count == n)
            return int(at);
    }
    return int(text.size());
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The one line a one-line field holds: every line break of `value` (CR LF counts as one) a space, as a
// line edit shows them. The selection stays on the characters it was on.
TextEditingValue joinedLines(const TextEditingValue &value)
{
    const QString &text = value.text;
    if (std::none_of(text.cbegin(), text.cend(), isLineBreak))
        return value;
    const int length = int(text.size());
    TextEditingValue joined;
    // Where each offset of the text lands in the joined one.
    std::vector<int> landsAt(size_t(length) + 1);
    // For a, CR, LF, b the CR becomes the space and the LF is skipped: the text is "a b", and
    // offsets 0 to 4 land at 0, 1, 2, 2, 3.
    for (int i = 0; i < length; ++i) {
        landsAt[size_t(i)] = int(joined.text.size());
        const QChar c = text.at(i);
        if (c == u'\n' && i > 0 && text.at(i - 1) == u'\r')
            continue;
        joined.text.append(isLineBreak(c) ? QChar(u' ') : c);
    }
    landsAt[size_t(length)] = int(joined.text.size());
    // Clamped because the offsets index landsAt, which has an entry for 0 up to the length.
    joined.selectionStart = landsAt[size_t(std::clamp(value.selectionStart, 0, length))];
    joined.selectionEnd = landsAt[size_t(std::clamp(value.selectionEnd, 0, length))];
    return joined;
}

// Keeps a line edit's text on one line, whatever is pasted or set: the toolkit asks it after every
// change and keeps the text it gives back.
class OneLineValidator : public QValidator
{
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override
    {
        // The input is rewritten, not refused. The caret goes in as both ends of a selection, so
        // joinedLines carries it along with the text.
        const TextEditingValue joined = joinedLines({input, position, position});
        input = joined.text;
        position = joined.selectionEnd;
        return Acceptable;
    }
};

// Messages wrap between words, and inside a word only when it is longer than the line.
QTextOption messageOption()
{
    // Shared by wrappedHeight and the drawing in paintEvent, so the height kept for a message fits
    // the lines drawn.
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Height of `text` wrapped at `width` in `font` (at least one line).
qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(messageOption());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        height += line.height();
    }
    layout.endLayout();
    return std::max(height, QFontMetricsF(font).height());
}

} // namespace

int characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The finder starts at 0 and yields one boundary after each grapheme, then -1. The counter and
    // the length limit share this count, so a character made of several UTF-16 units counts as one
    // in both.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QList<TextInputFormatter> TextInputLimits::limit(int n)
{
    return {[n](const TextEditingValue &oldValue, const TextEditingValue &newValue) {
        if (n < 0 || characterCount(newValue.text) <= n)
            return newValue;
        // A full field refuses more text rather than dropping what it already holds.
        if (characterCount(oldValue.text) == n && oldValue.selectionStart == oldValue.selectionEnd)
            return oldValue;
        TextEditingValue cut;
        // With n = 5, "hell" becoming "hellabc" is cut to "hella"; the selection is then pulled
        // back inside the shorter text.
        cut.text = newValue.text.left(offsetAfterCharacters(newValue.text, n));
        const int length = int(cut.text.size());
        cut.selectionStart = std::min(newValue.selectionStart, length);
        cut.selectionEnd = std::min(newValue.selectionEnd, length);
        return cut;
    }};
}

OutlinedTextField::OutlinedTextField(TextFieldOptions options, const QString &text, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), float_(style::motion::fast)
{
    // Makes the line options consistent: a minimum of 3 with a maximum of 1 becomes 3 and 3.
    options_.minLines = std::max(1, options_.minLines);
    options_.maxLines = std::max(options_.minLines, options_.maxLines);
    options_.hintMaxLines = std::max(1, options_.hintMaxLines);
    formatters_ = options_.inputFormatters;
    // The limit comes last, so it applies to what the other formatters have made of the text.
    if (options_.maxLength)
        formatters_ += TextInputLimits::limit(*options_.maxLength);

    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::IBeamCursor);

    QWidget *edit = nullptr;
    if (options_.obscureText) {
        line_ = new PasswordLineEdit(this);
        line_->setFrame(false);
        line_->setTextMargins(0, 0, 0, 0);
        // (Set only when there is one: an empty text set tells assistive technology of an edit and a caret
        // move, and a screen reader taking these for the focus would let the field's focus go unsaid.)
        if (!text.isEmpty())
            line_->setText(text);
        // Connected after the first text is in, so the constructor does not pass through
        // onEditorChanged; kept_ is filled by hand below.
        connect(line_, &QLineEdit::textChanged, this, [this] { onEditorChanged(); });
        edit = line_;
    } else {
        plain_ = new QPlainTextEdit(this);
        plain_->setFrameShape(QFrame::NoFrame);
        plain_->setTabChangesFocus(true);
        plain_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A one-line field scrolls its text sideways, as a line edit does, rather than wrapping it onto
        // lines it has no room to show.
        plain_->setLineWrapMode(options_.maxLines > 1 ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        plain_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // No margin of the document's own, so typed text starts at the editor's corner and lines
        // up with the hint that paintEvent draws.
        plain_->document()->setDocumentMargin(0);
        plain_->viewport()->setAutoFillBackground(false);
        plain_->setAutoFillBackground(false);
        if (!text.isEmpty())
            plain_->setPlainText(text);
        connect(plain_, &QPlainTextEdit::textChanged, this, [this] { onEditorChanged(); });
        edit = plain_;
    }
    edit->setInputMethodHints(options_.inputMethodHints);
    // The filter is how this widget learns of Enter and of focus changes, which go to the editor.
    edit->installEventFilter(this);
    nameForAccessibility();
    setFocusProxy(edit);
    kept_ = editorValue();
    // Set without animating: a field that opens with text shows its label already raised.
    float_.setValue(isLabelFloating() ? 1 : 0);
    connect(&float_, &Animation::valueChanged, this, qOverload<>(&QWidget::update));

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    // A message on show was written in the previous language: the validator writes it again.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        if (error_)
            validate();
    });
    applyTheme();
}

QWidget *OutlinedTextField::editor() const
{
    // The constructor sets exactly one of line_ and plain_, by obscureText, and the methods below
    // tell the two forms apart by these pointers.
    return line_ ? static_cast<QWidget *>(line_) : static_cast<QWidget *>(plain_);
}

QString OutlinedTextField::text() const
{
    return kept_.text;
}

void OutlinedTextField::setText(const QString &text)
{
    // The editor signals its change during the call, and onEditorChanged reads this flag then: a
    // text set by the program skips formatters and validation, but it is still announced if it
    // differs from the kept one.
    programmatic_ = true;
    if (line_)
        line_->setText(text);
    else
        plain_->setPlainText(text);
    programmatic_ = false;
}

bool OutlinedTextField::validate()
{
    // Without a validator the error is cleared. A returned string counts as a failure, since the
    // optional then holds a value.
    setError(options_.validator ? options_.validator(kept_.text) : std::nullopt);
    return !error_.has_value();
}

void OutlinedTextField::setTexts(std::optional<QString> labelText, std::optional<QString> hintText)
{
    options_.labelText = std::move(labelText);
    options_.hintText = std::move(hintText);
    nameForAccessibility();
    // The label decides the room above the box and the hint how many lines it keeps, so both texts
    // affect the height.
    refreshGeometry();
    update();
}

void OutlinedTextField::nameForAccessibility()
{
    // A field without a label is named by its hint: the one text that says what goes in it.
    const QString name = options_.labelText.value_or(options_.hintText.value_or(QString()));
    setAccessibleName(name);
    // The editor is what takes the focus, so it needs the name as well as the field around it.
    editor()->setAccessibleName(name);
}

void OutlinedTextField::setError(std::optional<QString> error)
{
    // Validation runs at each user edit that changes the text; an unchanged message must not cause
    // a new layout.
    if (error_ == error)
        return;
    error_ = std::move(error);
    refreshGeometry();
    update();
}

bool OutlinedTextField::isLabelFloating() const
{
    // Hint and suffix depend on this too: while the label rests on the first line there is no room
    // for them.
    return options_.alwaysFloatLabel || editor()->hasFocus() || !kept_.text.isEmpty();
}

void OutlinedTextField::updateFloat()
{
    if (isLabelFloating())
        float_.forward();
    else
        float_.reverse();
}

TextEditingValue OutlinedTextField::editorValue() const
{
    TextEditingValue value;
    if (line_) {
        value.text = line_->text();
        if (line_->hasSelectedText()) {
            value.selectionStart = int(line_->selectionStart());
            value.selectionEnd = int(line_->selectionEnd());
        } else {
            // Without a selection both ends are the caret, so a collapsed selection tells its
            // place.
            value.selectionStart = value.selectionEnd = int(line_->cursorPosition());
        }
    } else {
        value.text = plain_->toPlainText();
        const QTextCursor cursor = plain_->textCursor();
        value.selectionStart = cursor.selectionStart();
        value.selectionEnd = cursor.selectionEnd();
    }
    return value;
}

void OutlinedTextField::setEditorValue(const TextEditingValue &value)
{
    if (line_) {
        line_->setText(value.text);
        if (value.selectionStart != value.selectionEnd)
            line_->setSelection(value.selectionStart, value.selectionEnd - value.selectionStart);
        else
            line_->setCursorPosition(value.selectionEnd);
        return;
    }
    // Replaced as one edit, so the undo history stays usable.
    QTextCursor cursor(plain_->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(value.text);
    const int length = int(value.text.size());
    // Positions are clamped, as a formatter may return a selection outside its text. KeepAnchor
    // then spans the selection from start to end.
    cursor.setPosition(std::clamp(value.selectionStart, 0, length));
    cursor.setPosition(std::clamp(value.selectionEnd, 0, length), QTextCursor::KeepAnchor);
    plain_->setTextCursor(cursor);
}

void OutlinedTextField::onEditorChanged()
{
    // Writing the kept value back makes the editor signal again; that second call must do nothing.
    if (applying_)
        return;
    const bool fromUser = !programmatic_;
    const TextEditingValue edited = editorValue();
    TextEditingValue kept = options_.multiLineText ? edited : joinedLines(edited);
    if (fromUser) {
        // Each formatter gets the last kept value as the old one and the result of the formatter
        // before it as the new one.
        for (const TextInputFormatter &format : std::as_const(formatters_))
            kept = format(kept_, kept);
    }
    // Written back just when the rules altered the edit, so ordinary typing leaves the editor and
    // its undo history alone.
    if (kept != edited) {
        applying_ = true;
        setEditorValue(kept);
        applying_ = false;
    }
    // Compared before kept_ is replaced. If the formatters restored the old text, nothing is
    // validated, laid out or announced.
    const bool changed = kept.text != kept_.text;
    kept_ = kept;
    if (!changed)
        return;
    if (fromUser) {
        interacted_ = true;
        // validate reads kept_, so it must follow the assignment above. Texts set by the program
        // are not validated here.
        validate();
    }
    updateFloat();
    refreshGeometry();
    update();
    // Last, so listeners find the text, the error and the height already up to date.
    Q_EMIT textChanged(kept_.text);
}

void OutlinedTextField::applyTheme()
{
    const style::Theme &theme = style::Theme::current();
    QWidget *edit = editor();
    edit->setFont(theme.font(style::TextRole::bodyLarge));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, theme.colors().onSurface);
    // Transparent, so the fill that paintEvent draws under the editor shows through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight,
                     style::blend(theme.colors().surfaceContainerHigh, theme.colors().primary, 0.4));
    palette.setColor(QPalette::HighlightedText, theme.colors().onSurface);
    edit->setPalette(palette);
    // The height the editor gives one line of its font.
    QTextLayout layout(QStringLiteral("X"), edit->font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    lineHeight_ = std::ceil(line.height());
    // A negative height marks the next measurement as a first one: refreshGeometry then updates
    // the layout without emitting heightChanged.
    lastHeight_ = -1;
    refreshGeometry();
    update();
}

qreal OutlinedTextField::lineHeight() const
{
    return lineHeight_;
}

qreal OutlinedTextField::shownTextHeight(bool tallestLine) const
{
    if (!plain_)
        return lineHeight();
    QTextDocument *document = plain_->document();
    qreal height = 0;
    // A block is one paragraph. Its rectangle comes from the document's own layout, so taller
    // fallback letters count, unlike in lineHeight(), which measures a Latin X.
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        const qreal shown = document->documentLayout()->blockBoundingRect(block).height();
        height = tallestLine ? std::max(height, shown) : height + shown;
    }
    return std::ceil(height);
}

qreal OutlinedTextField::verticalPadding() const
{
    // The box keeps its design height for one line whatever the font's own line height.
    const style::Theme &theme = style::Theme::current();
    const qreal designLine = theme.lineHeight(style::TextRole::bodyLarge);
    // With a design line of 24 and an editor line of 20, the padding is 16 + 2 = 18 and the box 18
    // + 20 + 18 = 56. Lines over 48 high reach the floor of 4, and the box grows.
    return std::max<qreal>(4, kBoxPadding + (designLine - lineHeight()) / 2);
}

qreal OutlinedTextField::suffixSpace() const
{
    if (!options_.suffixText || options_.suffixText->isEmpty())
        return 0;
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::bodyLarge));
    return std::ceil(metrics.horizontalAdvance(*options_.suffixText)) + kSuffixGap;
}

qreal OutlinedTextField::editorWidthFor(int width) const
{
    // For a width of 280 without suffix: 280 - 32 = 248. The floor of 1 keeps the width positive
    // in very narrow fields.
    return std::max<qreal>(1, width - 2 * kHorizontalPadding - suffixSpace());
}

int OutlinedTextField::linesFor(qreal editorWidth) const
{
    if (line_ || options_.maxLines == 1)
        return 1;
    // Wrapped as the editor wraps: at word boundaries, or anywhere in a word longer than the line.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFont font = editor()->font();
    // The editor keeps a pixel for the cursor at the end of a line.
    const qreal available = std::max<qreal>(1, editorWidth - 1);
    int lines = 0;
    // Each paragraph takes at least one line, so "a", an empty paragraph and "b" make three.
    const QStringList paragraphs = kept_.text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        // Measured in a layout of its own and not read from the editor, since the width asked
        // about may differ from the editor's.
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(available);
            ++lines;
        }
        layout.endLayout();
    }
    return std::max(1, lines);
}

TextBlock OutlinedTextField::hintBlock(qreal editorWidth) const
{
    if (!options_.hintText || options_.hintText->isEmpty())
        return {};
    // Cut between words: half a word reads as a typing error.
    return layoutTextBlock(*options_.hintText, style::Theme::current().font(style::TextRole::bodyLarge),
                           lineHeight(), std::max<qreal>(1, editorWidth), options_.hintMaxLines, true,
                           TextCut::betweenWords);
}

int OutlinedTextField::hintLinesFor(qreal editorWidth) const
{
    return std::max(1, int(hintBlock(editorWidth).lines.size()));
}

QStringList OutlinedTextField::shownHintLines() const
{
    // The same test as in paintEvent; the two must change together for this to report what is
    // drawn.
    const bool decorationsShown = !options_.labelText || isLabelFloating();
    if (!kept_.text.isEmpty() || !decorationsShown)
        return {};
    return hintBlock(editorWidthFor(width() > 0 ? width() : kDefaultWidth)).lines;
}

int OutlinedTextField::lineCount() const
{
    return linesFor(editorWidthFor(width() > 0 ? width() : kDefaultWidth));
}

int OutlinedTextField::visibleLineCount() const
{
    // The text's lines alone, within the limits; the box may be taller, as geometryFor also counts
    // the hint's lines.
    return std::clamp(lineCount(), options_.minLines, options_.obscureText ? 1 : options_.maxLines);
}

QString OutlinedTextField::counterText() const
{
    if (!options_.maxLength)
        return {};
    return QStringLiteral("%1/%2").arg(characterCount(kept_.text)).arg(*options_.maxLength);
}

OutlinedTextField::Geometry OutlinedTextField::geometryFor(int width) const
{
    // With small lines of 16 and body lines of 24, a labelled one-line field with a short message
    // has boxTop 8, a box of 56 and 4 + 16 = 20 below, 84 in all.
    const style::Theme &theme = style::Theme::current();
    Geometry g;
    // The floating label sits across the top of the outline: half of it above the box.
    g.boxTop = options_.labelText ? std::ceil(theme.lineHeight(style::TextRole::bodySmall) / 2) : 0;
    g.lines = std::clamp(linesFor(editorWidthFor(width)), options_.minLines,
                         options_.obscureText ? 1 : options_.maxLines);
    // A hint too long for one line keeps the further lines it may take instead of being cut; the box
    // keeps that height while text is typed, so it does not jump.
    g.lines = std::max(g.lines, hintLinesFor(editorWidthFor(width)));
    g.boxHeight = 2 * verticalPadding() + g.lines * lineHeight();
    const QString counter = counterText();
    if (error_ || !counter.isEmpty()) {
        const QFont small = theme.font(style::TextRole::bodySmall);
        const qreal smallLine =
            std::max(theme.lineHeight(style::TextRole::bodySmall), QFontMetricsF(small).height());
        qreal text = smallLine;
        // The message wraps in what the counter leaves beside it. paintEvent takes off the same
        // width; if the two differed, the message would be cut or leave a gap.
        if (error_) {
            const qreal counterWidth =
                counter.isEmpty() ? 0 : QFontMetricsF(small).horizontalAdvance(counter) + kHorizontalPadding;
            text =
                std::max(text, wrappedHeight(*error_, small, width - 2 * kHorizontalPadding - counterWidth));
        }
        g.helperHeight = kHelperGap + text;
    }
    return g;
}

int OutlinedTextField::heightForWidth(int width) const
{
    const Geometry g = geometryFor(width);
    return int(std::ceil(g.boxTop + g.boxHeight + g.helperHeight));
}

QRectF OutlinedTextField::boxRectForWidth(int width) const
{
    const Geometry g = geometryFor(width);
    return QRectF(0, g.boxTop, width, g.boxHeight);
}

QSize OutlinedTextField::sizeHint() const
{
    const int w = width() > 0 ? width() : kDefaultWidth;
    return {kDefaultWidth, heightForWidth(w)};
}

QSize OutlinedTextField::minimumSizeHint() const
{
    return {int(2 * kHorizontalPadding + 40), heightForWidth(width() > 0 ? width() : kDefaultWidth)};
}

void OutlinedTextField::refreshGeometry()
{
    const int w = width() > 0 ? width() : kDefaultWidth;
    const Geometry g = geometryFor(w);
    const qreal line = lineHeight();
    // A one-line field keeps its line in the middle of a box kept taller for a hint of several lines.
    const bool oneLine = line_ || options_.maxLines == 1;
    // The line as the editor lays it out: letters the Latin face lacks come from a face of the language
    // (Chinese, Japanese, Korean) that stands taller, and an editor one Latin line high would cut them off.
    // Line breaks pasted into a one-line field give it no more lines: the rest scrolls.
    const qreal editorHeight = oneLine ? std::max(line, shownTextHeight(true)) : g.lines * line;
    // Centred in the box: with 24-high lines and a two-line hint, the box is 32 + 48 = 80 high and
    // a one-line editor starts (80 - 24) / 2 = 28 below its top.
    const QRectF editorRect(kHorizontalPadding, g.boxTop + (g.boxHeight - editorHeight) / 2, editorWidthFor(w),
                            editorHeight);
    if (line_) {
        // A line edit centres its text: give it the line with a pixel of room on each side.
        line_->setGeometry(QRectF(editorRect.x(), editorRect.y() - 1, editorRect.width(), line + 2).toRect());
    } else {
        plain_->setGeometry(editorRect.toRect());
        // Lines of those taller letters may need more room than the box keeps for its lines: the rest
        // scrolls rather than being cut off.
        const bool overflowing =
            linesFor(editorRect.width()) > options_.maxLines || shownTextHeight() > editorRect.height();
        // Turned on here just while the text is too high; a one-line field follows its cursor
        // without a bar.
        plain_->setVerticalScrollBarPolicy(overflowing && !oneLine ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
        // Text that fits again after a deletion must start at the top, or its first lines could
        // stay scrolled out of sight.
        if (!overflowing)
            plain_->verticalScrollBar()->setValue(0);
        else
            plain_->ensureCursorVisible();
    }
    const int height = heightForWidth(w);
    if (height != lastHeight_) {
        const bool first = lastHeight_ < 0;
        // Stored before the signals, as a listener may resize the field and so come back here
        // through resizeEvent.
        lastHeight_ = height;
        updateGeometry();
        if (!first)
            Q_EMIT heightChanged();
    }
}

void OutlinedTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshGeometry();
}

void OutlinedTextField::mousePressEvent(QMouseEvent *event)
{
    // The padding around the editor belongs to the field: a click there starts typing.
    editor()->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void OutlinedTextField::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void OutlinedTextField::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

bool OutlinedTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Never a line break: the text is one value that only wraps on screen.
                if (!key->isAutoRepeat()) {
                    if (options_.submitOnEnter)
                        Q_EMIT submitted();
                    else
                        Q_EMIT enterPressed();
                }
                // Swallowed, also while the key is held down, so the editor does not insert a line
                // break; the signals are sent for the first press alone.
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The focus has already moved when either event arrives, so isLabelFloating sees the
            // new state. The event goes on to the editor.
            updateFloat();
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const Geometry g = geometryFor(width());
    const QRectF box(0, g.boxTop, width(), g.boxHeight);
    const bool focused = editor()->hasFocus();
    const bool failing = error_.has_value();
    const qreal line = lineHeight();
    const qreal contentTop = box.top() + verticalPadding();

    // The label: resting on the first line, or floating on the outline's top edge.
    const qreal t = style::motion::transform(style::motion::Curve::fastOutSlowIn, float_.value());
    // Stays empty, and the outline whole, without a label or while it is at rest.
    QRectF gap;
    QFont labelFont;
    QRectF labelRect;
    if (options_.labelText) {
        const QFont resting = theme.font(style::TextRole::bodyLarge);
        const QFont floating = theme.font(style::TextRole::bodySmall);
        labelFont = resting;
        // The size moves with t: from 16 to 12 pixels, halfway gives 14. Whole pixels, at least 1.
        style::setTextPixelSize(labelFont, std::max(
            1, int(std::lround(resting.pixelSize() + (floating.pixelSize() - resting.pixelSize()) * t))));
        const QFontMetricsF metrics(labelFont);
        const qreal restingCentre = contentTop + line / 2;
        // From the middle of the first line to the outline's top edge: for a box top of 8, a
        // padding of 16 and a line of 24, from 36 to 8, and 22 halfway.
        const qreal centre = restingCentre + (box.top() - restingCentre) * t;
        // At rest the label shares the line with the suffix's place; that reserve shrinks to
        // nothing as the label rises.
        const qreal available = width() - 2 * kHorizontalPadding - (t < 1 ? suffixSpace() * (1 - t) : 0);
        const qreal labelWidth = std::min(available, metrics.horizontalAdvance(*options_.labelText));
        labelRect = QRectF(kHorizontalPadding, centre - metrics.height() / 2, labelWidth, metrics.height());
        if (t > 0) {
            // Measured at the final small size and scaled by t, so the gap opens from the left and
            // ends 4 wider than the label on each side.
            const qreal floatingWidth =
                std::min(available, QFontMetricsF(floating).horizontalAdvance(*options_.labelText));
            gap = QRectF(kHorizontalPadding - kLabelGapPadding, box.top() - 2,
                         (floatingWidth + 2 * kLabelGapPadding) * t, 4);
        }
    }

    // The outline, with a gap where the floating label crosses it.
    const std::optional<QColor> resting =
        options_.restingOutlineColor ? options_.restingOutlineColor() : std::nullopt;
    const QColor outline = field_outline::color({focused, hovered_, failing, true}, resting);
    const qreal radius = options_.cornerRadius.value_or(style::radius::extraSmall);
    // Filled before the clip is set, so the fill runs on through the label's gap.
    if (const std::optional<QColor> fill = options_.fillColor ? options_.fillColor() : std::nullopt) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    const qreal penWidth = focused ? style::size::focusedOutlineWidth : style::size::outlineWidth;
    // The clip must be undone before the label is drawn, as the label sits right in the hole.
    painter.save();
    if (!gap.isEmpty()) {
        // The gap is left out of the outline by clipping, not painted over, so whatever lies
        // behind the outline shows there.
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(gap);
        painter.setClipPath(clip.subtracted(hole));
    }
    painter.setPen(QPen(outline, penWidth));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen, so the whole stroke stays inside the box: a stroke of 2 is drawn 1 in
    // from the edge.
    const QRectF border = box.adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2);
    painter.drawRoundedRect(border, radius, radius);
    painter.restore();

    const QColor variant = colors.onSurfaceVariant;
    if (options_.labelText) {
        painter.setFont(labelFont);
        painter.setPen(failing ? colors.error : focused ? colors.primary : variant);
        const QString shown =
            QFontMetricsF(labelFont).elidedText(*options_.labelText, Qt::ElideRight, labelRect.width() + 1);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    const QRectF firstLine(kHorizontalPadding, contentTop, editorWidthFor(width()), line);
    const QFont body = theme.font(style::TextRole::bodyLarge);
    const bool decorationsShown = !options_.labelText || isLabelFloating();
    if (kept_.text.isEmpty() && options_.hintText && decorationsShown) {
        const TextBlock hint = hintBlock(firstLine.width());
        paintTextBlock(painter, hint, QRectF(firstLine.topLeft(), QSizeF(firstLine.width(), hint.height())), variant);
    }
    if (suffixSpace() > 0 && decorationsShown) {
        painter.setFont(body);
        painter.setPen(variant);
        const QRectF suffixRect(box.right() - kHorizontalPadding - (suffixSpace() - kSuffixGap), contentTop,
                                suffixSpace() - kSuffixGap, line);
        painter.drawText(suffixRect, Qt::AlignRight | Qt::AlignVCenter, *options_.suffixText);
    }

    // Under the outline: the message on the left, the counter on the right.
    if (g.helperHeight > 0) {
        const QFont small = theme.font(style::TextRole::bodySmall);
        painter.setFont(small);
        const QRectF helper(kHorizontalPadding, box.bottom() + kHelperGap, width() - 2 * kHorizontalPadding,
                            g.helperHeight - kHelperGap);
        const QString counter = counterText();
        qreal counterWidth = 0;
        if (!counter.isEmpty()) {
            counterWidth = QFontMetricsF(small).horizontalAdvance(counter) + kHorizontalPadding;
            painter.setPen(variant);
            painter.drawText(helper, Qt::AlignRight | Qt::AlignTop, counter);
        }
        if (error_) {
            painter.setPen(colors.error);
            painter.drawText(helper.adjusted(0, 0, -counterWidth, 0), *error_, messageOption());
        }
    }
}

namespace field_outline {

QColor color(const State &state, std::optional<QColor> resting)
{
    const ColorScheme &colors = style::Theme::current().colors();
    // The first state that holds wins: a failing field stays in the error colour while focused or
    // hovered. The caller's resting colour counts only when none of them holds.
    const QColor shown = state.failing   ? colors.error
                         : state.focused ? colors.primary
                         : state.hovered ? colors.onSurface
                                         : resting.value_or(colors.outline);
    return state.enabled ? shown : style::withOpacity(shown, style::stateLayer::disabledContent);
}

int labelInset()
{
    // The raised label is centred on the box's top edge, so half its line needs room above: 8 for
    // a line of 16.
    return int(std::ceil(style::Theme::current().lineHeight(style::TextRole::bodySmall) / 2));
}

int boxHeight()
{
    return int(std::ceil(style::Theme::current().lineHeight(style::TextRole::bodyLarge))) + 2 * verticalPadding;
}

void paint(QPainter &painter, const QRectF &box, const State &state, const std::optional<QString> &label)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const qreal penWidth = state.focused ? style::size::focusedOutlineWidth : style::size::outlineWidth;
    const qreal radius = style::radius::extraSmall;
    const QFont small = theme.font(style::TextRole::bodySmall);
    const QFontMetricsF metrics(small);
    const qreal labelWidth =
        label ? std::min(box.width() - 2 * horizontalPadding, metrics.horizontalAdvance(*label)) : 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (label && labelWidth > 0) {
        QPainterPath clip;
        // The negated top cancels box.top(): for a box at 8 the clip starts at 8 - 8 - 4 = -4, so
        // it takes in the room above the box.
        clip.addRect(box.adjusted(-4, -box.top() - 4, 4, 4));
        QPainterPath hole;
        hole.addRect(QRectF(horizontalPadding - kLabelGapPadding, box.top() - 2, labelWidth + 2 * kLabelGapPadding, 4));
        painter.setClipPath(clip.subtracted(hole));
    }
    painter.setPen(QPen(color(state), penWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2), radius, radius);
    // The hole would cut the label too, so the clip ends here.
    painter.restore();
    if (label && labelWidth > 0) {
        painter.save();
        painter.setFont(small);
        const QColor text = state.failing   ? colors.error
                            : state.focused ? colors.primary
                                            : colors.onSurfaceVariant;
        painter.setPen(state.enabled ? text : style::withOpacity(text, style::stateLayer::disabledContent));
        // Centred on the top edge, with 1 more in width against eliding by rounding.
        const QRectF labelRect(box.left() + horizontalPadding, box.top() - metrics.height() / 2, labelWidth + 1,
                               metrics.height());
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(*label, Qt::ElideRight, labelRect.width()));
        painter.restore();
    }
}

} // namespace field_outline

void setFieldPlaceholder(QLineEdit *field, const QString &text)
{
    // Read before it is overwritten: the accessible name follows the placeholder if it was empty
    // or still the old one, and a name given otherwise is kept.
    const QString previous = field->placeholderText();
    field->setPlaceholderText(text);
    if (field->accessibleName().isEmpty() || field->accessibleName() == previous)
        field->setAccessibleName(text);
}

OutlinedLineEdit::OutlinedLineEdit(QWidget *parent) : LineEdit(parent)
{
    setAttribute(Qt::WA_Hover);
    setFrame(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setValidator(new OneLineValidator(this));
    applyTheme();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
}

void OutlinedLineEdit::applyTheme()
{
    // Also the one place for margins and height, so the setters for label, prefix and borderless
    // form end here.
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    setFont(theme.font(borderless_.value_or(style::TextRole::bodyLarge)));
    QPalette shades = palette();
    shades.setColor(QPalette::Base, Qt::transparent);
    shades.setColor(QPalette::Text, colors.onSurface);
    shades.setColor(QPalette::PlaceholderText, colors.onSurfaceVariant);
    shades.setColor(QPalette::Highlight, style::withOpacity(colors.primary, 0.4));
    shades.setColor(QPalette::HighlightedText, colors.onSurface);
    setPalette(shades);
    if (borderless_) {
        setTextMargins(0, 0, 0, 0);
        // Font height plus 4 above and below; with no outline there is no room to keep for a
        // label.
        setFixedHeight(int(std::ceil(QFontMetricsF(font()).height())) + 8);
        updateGeometry();
        update();
        return;
    }
    const int top = label_ ? field_outline::labelInset() : 0;
    const int prefix =
        prefix_.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(prefix_) + kSuffixGap / 2));
    // The top margin moves the text down into the box, past the strip that the label needs; the
    // left one makes room for the prefix drawn in paintEvent.
    setTextMargins(field_outline::horizontalPadding - 2 + prefix, top, field_outline::horizontalPadding - 2, 0);
    setFixedHeight(top + field_outline::boxHeight());
    updateGeometry();
    update();
}

void OutlinedLineEdit::setLabelText(std::optional<QString> label)
{
    label_ = std::move(label);
    setAccessibleName(label_.value_or(placeholderText()));
    applyTheme();
}

void OutlinedLineEdit::setPrefixText(const QString &prefix)
{
    prefix_ = prefix;
    applyTheme();
}

void OutlinedLineEdit::setBorderless(style::TextRole role)
{
    borderless_ = role;
    applyTheme();
}

void OutlinedLineEdit::setFailing(bool failing)
{
    if (failing_ == failing)
        return;
    // Failing changes colours alone, so a repaint is enough.
    failing_ = failing;
    update();
}

QSize OutlinedLineEdit::sizeHint() const
{
    return {kDefaultWidth, height()};
}

QSize OutlinedLineEdit::minimumSizeHint() const
{
    return {2 * field_outline::horizontalPadding + 40, height()};
}

void OutlinedLineEdit::paintEvent(QPaintEvent *event)
{
    {
        // Painted in a block of its own: this painter must be gone before the base class opens one
        // on the same widget. The frame goes first, so the text lies on top, over a transparent
        // base.
        QPainter painter(this);
        const int top = label_ ? field_outline::labelInset() : 0;
        const QRectF box(0, top, width(), height() - top);
        // The label is drawn along with the outline, so a borderless field shows neither.
        if (!borderless_)
            field_outline::paint(painter, box, {hasFocus(), hovered_, failing_, isEnabled()}, label_);
        if (!prefix_.isEmpty()) {
            painter.setFont(font());
            painter.setPen(style::Theme::current().colors().onSurfaceVariant);
            painter.drawText(box.adjusted(field_outline::horizontalPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             prefix_);
        }
    }
    LineEdit::paintEvent(event);
}

void OutlinedLineEdit::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    LineEdit::enterEvent(event);
}

void OutlinedLineEdit::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    LineEdit::leaveEvent(event);
}

void OutlinedLineEdit::focusInEvent(QFocusEvent *event)
{
    LineEdit::focusInEvent(event);
    // Outline width and colour depend on the focus, so the whole field is drawn again.
    update();
}

void OutlinedLineEdit::focusOutEvent(QFocusEvent *event)
{
    LineEdit::focusOutEvent(event);
    update();
}
