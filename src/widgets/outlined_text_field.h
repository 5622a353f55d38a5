#pragma once

#include "widgets/animation_clock.h"
#include "widgets/elided_text.h"
#include "widgets/line_edit.h"

#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class QPlainTextEdit;

// The text of a field with its selection, as an input formatter sees it (offsets in UTF-16 units).
struct TextEditingValue
{
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;

    bool operator==(const TextEditingValue &) const = default;
};

// Turns each edit into the value the field keeps: called with the value before and after the edit.
using TextInputFormatter =
    std::function<TextEditingValue(const TextEditingValue &oldValue, const TextEditingValue &newValue)>;

// The number of user-perceived characters (grapheme clusters) in `text`.
int characterCount(const QString &text);

struct TextInputLimits
{
    // The one formatter that keeps at most n characters: text typed or pasted beyond n is cut off,
    // and an edit that would grow a field already holding n characters (with no selection) is refused.
    static QList<TextInputFormatter> limit(int n);
};

// The check a field runs on its text: an error text, or nothing when the text is fine.
using TextValidator = std::function<std::optional<QString>(const QString &)>;

struct TextFieldOptions
{
    // Floating label: inside the empty field, on the outline once the field has focus or text.
    std::optional<QString> labelText;
    // Shown in the empty field (with a label, only once the label floats).
    std::optional<QString> hintText;
    // Lines a hint too long for one may take, the box growing to hold them (and keeping that height
    // while text is typed); the last ends in "…" after its last whole word when even they are too few.
    // 1 keeps a one-line field one line high at every width.
    int hintMaxLines = 2;
    // A unit shown after the text.
    std::optional<QString> suffixText;
    // Hidden characters; the field then keeps to one line.
    bool obscureText = false;
    // The field grows with its wrapped text from minLines up to maxLines, then scrolls. A one-line field
    // (maxLines 1) does not wrap: its text scrolls sideways.
    int minLines = 1;
    int maxLines = 1;
    // The text is a message of several lines: line breaks pasted or set stay in it. Otherwise the field
    // holds one line of text, however many it wraps onto: each line break pasted or set becomes a space,
    // in what the field shows and in text().
    bool multiLineText = false;
    // Enforced, with a counter "n/max" under the field.
    std::optional<int> maxLength;
    QList<TextInputFormatter> inputFormatters;
    TextValidator validator;
    // Enter submits (submitted()); otherwise Enter only reports enterPressed(). Never a line break.
    bool submitOnEnter = true;
    Qt::InputMethodHints inputMethodHints = Qt::ImhNone;
    // The label stays on the outline also in an empty field without focus.
    bool alwaysFloatLabel = false;
    // Corner radius of the outline; empty: the shared small radius.
    std::optional<qreal> cornerRadius;
    // Asked at paint time, so they follow the theme: the fill inside the outline (empty: none) and the
    // outline at rest, neither focused, hovered nor failing (empty: the scheme's outline colour).
    std::function<std::optional<QColor>()> fillColor;
    std::function<std::optional<QColor>()> restingOutlineColor;
};

// An outlined text field: a 4-rounded outline (2 wide and in the primary colour while focused, in the
// error colour while the field shows an error), a floating label, hint, suffix, and below the outline
// the validator's message and the length counter. Validation runs on user interaction: from the first
// edit on, after every edit; validate() runs it at once (a form's submit).
class OutlinedTextField : public QWidget
{
    Q_OBJECT

  public:
    explicit OutlinedTextField(TextFieldOptions options, const QString &text = {}, QWidget *parent = nullptr);

    QString text() const;
    // Replaces the text without validating it.
    void setText(const QString &text);

    // Runs the validator and shows its message; true when the text passes.
    bool validate();
    // Replaces the label and hint, as after a change of language.
    void setTexts(std::optional<QString> labelText, std::optional<QString> hintText);
    std::optional<QString> errorText() const { return error_; }
    std::optional<QString> hintText() const { return options_.hintText; }

    // The editing widget: a QLineEdit when obscured, else a QPlainTextEdit.
    QWidget *editor() const;
    bool isObscured() const { return options_.obscureText; }
    // Lines the editor shows: the wrapped text's lines within minLines … maxLines.
    int visibleLineCount() const;
    // Lines of the wrapped text at the current width.
    int lineCount() const;
    bool isLabelFloating() const;
    // The hint's lines as the field draws them now (none while there is text, or while the label rests
    // where the hint would be).
    QStringList shownHintLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The outline's box at that width, without the label's inset above it and the message below.
    QRectF boxRectForWidth(int width) const;

  Q_SIGNALS:
    // After every change of the kept text (formatters applied), from the user or from setText().
    void textChanged(const QString &text);
    // Enter in a field that submits.
    void submitted();
    // Enter in a field that does not submit.
    void enterPressed();
    // The field's height changed (lines, message).
    void heightChanged();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Geometry
    {
        qreal boxTop = 0;
        qreal boxHeight = 0;
        qreal helperHeight = 0;
        int lines = 1;
    };

    void applyTheme();
    // The field and its editor named by the label, else by the hint.
    void nameForAccessibility();
    void onEditorChanged();
    TextEditingValue editorValue() const;
    void setEditorValue(const TextEditingValue &value);
    void setError(std::optional<QString> error);
    void refreshGeometry();
    Geometry geometryFor(int width) const;
    int linesFor(qreal editorWidth) const;
    int hintLinesFor(qreal editorWidth) const;
    TextBlock hintBlock(qreal editorWidth) const;
    qreal editorWidthFor(int width) const;
    qreal lineHeight() const;
    // The height of the text as the editor lays it out, with the letters it holds now: all its lines, or
    // (`tallestLine`) the tallest one.
    qreal shownTextHeight(bool tallestLine = false) const;
    qreal verticalPadding() const;
    qreal suffixSpace() const;
    QString counterText() const;
    void updateFloat();

    TextFieldOptions options_;
    QList<TextInputFormatter> formatters_;
    QLineEdit *line_ = nullptr;
    QPlainTextEdit *plain_ = nullptr;
    TextEditingValue kept_;
    std::optional<QString> error_;
    bool interacted_ = false;
    bool programmatic_ = false;
    bool applying_ = false;
    bool hovered_ = false;
    int lastHeight_ = -1;
    // The editor's line height in its current font.
    qreal lineHeight_ = 0;
    Animation float_;
};

// The one outline every input of the program is drawn with (text fields, single-line inputs and
// drop-down choices): 4-rounded, in the outline colour at rest, the on-surface colour under the
// pointer, the primary colour and 2 wide while focused, the error colour while failing; a label, when
// given, floats across its top edge in a gap of the outline.
namespace field_outline {
inline constexpr int horizontalPadding = 16;
inline constexpr int verticalPadding = 16;
struct State
{
    bool focused = false;
    bool hovered = false;
    bool failing = false;
    bool enabled = true;
};
QColor color(const State &state, std::optional<QColor> resting = std::nullopt);
// The space above the box taken by the upper half of a floating label.
int labelInset();
// The box's height for one line of body text.
int boxHeight();
// Paints the outline of `box`, with `label` floating on its top edge.
void paint(QPainter &painter, const QRectF &box, const State &state, const std::optional<QString> &label = {});
} // namespace field_outline

// Shows `text` in the empty field and names the field by it for assistive technology unless it has a name
// of its own: a field is named by its label, else by its placeholder.
void setFieldPlaceholder(QLineEdit *field, const QString &text);

// A single-line input drawn as an outlined field without a moving label (the look of
// OutlinedTextField), for inputs that need the line edit's own interface: trailing actions, a
// placeholder as the hint. A label given to it stays floated on the outline. It holds one line, as a
// one-line OutlinedTextField does: a line break pasted or set becomes a space.
class OutlinedLineEdit : public LineEdit
{
    Q_OBJECT

  public:
    explicit OutlinedLineEdit(QWidget *parent = nullptr);

    void setLabelText(std::optional<QString> label);
    std::optional<QString> labelText() const { return label_; }
    // Draws the outline in the error colour.
    void setFailing(bool failing);
    // A text leading the input inside the box (a currency symbol).
    void setPrefixText(const QString &prefix);
    // No outline in any state, the text in `role` and as high as that line needs: a title typed in place,
    // in an app bar. Still one line.
    void setBorderless(style::TextRole role);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    void applyTheme();

    std::optional<QString> label_;
    QString prefix_;
    // Borderless: the role of its text.
    std::optional<style::TextRole> borderless_;
    bool hovered_ = false;
    bool failing_ = false;
};
