#pragma once

#include "common/clock.h"
#include "widgets/accessible_control.h"
#include "widgets/style_tokens.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

// A text that offers its full wording only when it does not fit: when the width it is given is smaller
// than the text's natural width, a long press on it shows a tooltip with the whole text, above the text
// when there is room. Hover never shows it. The text itself is drawn cut to its line limit with "…".
//
// A press on the text still reaches the widgets below it (a card behind a card header stays tappable).
// Assistive technology reads the whole text, never the cut one.
class TooltipText : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    TooltipText(const QString &text, style::TextRole role, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    style::TextRole role() const { return role_; }
    int maxLines() const { return maxLines_; }
    // None: the widget's palette text colour (a card's content colour reaches its texts this way).
    void setColor(std::optional<QColor> color);
    // The role's size raised by `pixels` (before the text scale), its line height with it.
    void setSizeAdjust(qreal pixels);
    // The font the text is drawn in, and its line height.
    QFont font() const;
    qreal lineHeight() const;

    // The width of the text on unbounded lines, at most maxLines of them.
    qreal naturalWidth() const;
    // Whether the text needs a tooltip at `width` (the current width when negative).
    bool offersTooltip(qreal width = -1) const;
    // The tooltip's text: the full string.
    QString tooltipText() const { return text_; }
    // Whether a long press opened the tooltip (until the next press).
    bool isTooltipShown() const { return tooltipShown_; }
    // Where the tooltip is anchored, in global coordinates: centred above the text.
    QPoint tooltipAnchor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return text_; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void endPress();
    void showTooltip();

    QString text_;
    style::TextRole role_;
    int maxLines_;
    std::optional<QColor> color_;
    qreal sizeAdjust_ = 0;
    Timer longPress_;
    bool watching_ = false;
    bool tooltipShown_ = false;
};
