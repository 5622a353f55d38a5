#pragma once

#include "widgets/style_tokens.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <optional>

// Text in which emoji are drawn in the colour-emoji font family "Twemoji" (with the system's colour
// emoji font behind it when the family is missing), everything else in the given style.

// One run of the text: plain, or one emoji sequence.
struct EmojiSpan
{
    QString text{};
    bool emoji = false;

    bool operator==(const EmojiSpan &) const = default;
};

// Unicode emoji: keycap sequences, flags, tag sequences, and emoji code points with their presentation
// selector, skin-tone modifier and zero-width-joiner continuations.
const QRegularExpression &emojiPattern();
// The runs of `text` left to right: the text between matches in the plain style, each match as an
// emoji run. An empty text has no runs; a text without emoji is one plain run.
QList<EmojiSpan> emojiSpans(const QString &text);
// `base` with the emoji families in front.
QFont emojiFont(const QFont &base);

enum class TextOverflow { clip, ellipsis };

class EmojiText : public QWidget
{
    Q_OBJECT

  public:
    // maxLines none: as many as the text needs. The colour defaults to the palette's text colour.
    EmojiText(const QString &text, style::TextRole role, std::optional<int> maxLines = std::nullopt,
              TextOverflow overflow = TextOverflow::clip, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setColor(std::optional<QColor> color);
    const QList<EmojiSpan> &spans() const { return spans_; }
    // Lines shown at the current width, and whether text was left out.
    int shownLineCount() const;
    bool isTruncated() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    struct Laid
    {
        int lines = 0;
        int shown = 0;
        qreal height = 0;
        qreal width = 0;
    };
    Laid measure(qreal width) const;

    QString text_{};
    style::TextRole role_;
    std::optional<int> maxLines_{};
    TextOverflow overflow_;
    std::optional<QColor> color_{};
    QList<EmojiSpan> spans_{};
};
