#pragma once

#include <QFontMetricsF>
#include <QLabel>

struct TextBlock;

// A plain-text label that ends in "…" when it is narrower than its text, instead of being cut at its
// edge: on one line, or wrapped at words onto at most a given number of lines, as high as the lines it
// shows at its width. The full text stays the label's text (and its tool tip while it is cut).
class ElidedLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    // Lines the text may wrap onto before the last is cut (1, the default: one line).
    void setMaximumLineCount(int lines);
    int maximumLineCount() const { return m_maxLines; }
    // Whether the text is cut at the current width.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    TextBlock layoutLines(int width) const;
    qreal lineHeight() const;

    int m_maxLines = 1;
};

// Measuring, eliding or drawing a text costs as long as the text is, however little of it shows: a text
// from a server can be a megabyte on one line. No line is wider than oneLineChars characters can fill.
inline constexpr qsizetype oneLineChars = 1024;
// `text` cut to oneLineChars characters (never between the halves of a surrogate pair), with "…" after
// it when cut: what any one line of it can show.
QString oneLineText(const QString &text);
// A tool tip that shows `text` as written, never as markup (a tool tip reads rich text as such, and loads
// what its pictures name), and no longer than a tip can show.
QString plainToolTip(const QString &text);
// Gives `widget` the tool tip `text` (as plainToolTip shows it) and the same words, as plain text, as its
// description for assistive technology, which would otherwise read the tip's markup. An empty text takes
// both away.
void setPlainToolTip(QWidget *widget, const QString &text);
// A long text for a label that wraps: at most `maxChars` characters (with "…" when cut), and a chance to
// break (a zero-width space) every 128 characters of a run that has none (a wrapped label looks for the
// end of the word for every line, and never finds it in a megabyte of one).
QString wrappableText(const QString &text, qsizetype maxChars);
// The same, with a chance to break also wherever a run with none would grow wider than `width` in
// `metrics`: a wrapped label never breaks inside a word, and would cut the rest of a long one off at its
// edge.
QString wrappableText(const QString &text, qsizetype maxChars, const QFontMetricsF &metrics, qreal width);
