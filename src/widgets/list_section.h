#pragma once

#include "widgets/accessible_control.h"

#include <QList>
#include <QMarginsF>
#include <QString>
#include <QWidget>
#include <optional>

class QScrollArea;

// The header of a list section: the title (label large, weight 600, on-surface-variant at 80 %) with an
// optional subtitle (body small, outline) on the left, the actions on the right. Padding: `padding`, or
// the shared list-header padding (16 left, 24 top, 8 right, 8 bottom, shrinking with the text scale).
// Assistive technology reads it as the heading of the rows under it.
class ListHeader : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit ListHeader(const QString &title, std::optional<QString> subtitle = std::nullopt,
                        QList<QWidget *> actions = {}, std::optional<QMarginsF> padding = std::nullopt,
                        QWidget *parent = nullptr);

    QString title() const { return title_; }
    // A new title, as after a change of language.
    void setTitle(const QString &title);
    std::optional<QString> subtitle() const { return subtitle_; }
    QMarginsF effectivePadding() const;
    // The rectangles the texts are drawn in (tests and screenshots).
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Heading; }
    QString accessibleText() const override { return title_; }
    QString accessibleDetail() const override { return subtitle_.value_or(QString()); }
    // A header without a title (a sheet's one untitled section) heads nothing a reader needs.
    void addAccessibleState(QAccessible::State &state) const override { state.invisible |= title_.isEmpty(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QFont titleFont() const;
    qreal actionsWidth() const;
    void placeActions();

    QString title_;
    std::optional<QString> subtitle_;
    std::optional<QMarginsF> padding_;
    QWidget *actionsBox_ = nullptr;
};

// A line between rows, in the outline-variant colour, one pixel high and indented on both sides.
class ListDivider : public QWidget
{
    Q_OBJECT

  public:
    explicit ListDivider(qreal indent = 0, QColor color = {}, QWidget *parent = nullptr);

    // Indents of its own on either side, in place of the one indent on both.
    void setInsets(qreal left, qreal right);
    // The line in its colour at this opacity (the theme's colour followed still, when it has none).
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;
    // Shown only while `row`, the row under the line, is: a row that hides itself takes its line along,
    // so the rows around it are parted by one line, not two.
    void follow(QWidget *row);

  protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    qreal left_;
    qreal right_;
    // Invalid: the theme's outline-variant colour.
    QColor color_;
    qreal opacity_ = 1;
};

// A divider's line, one logical pixel thick across or down `line`, drawn on whole device pixels: as thick
// wherever it stands and at any scale (at 150 % a line one logical pixel thick would otherwise come out one
// or two device pixels thick, by where it falls). Every divider draws its line with it.
void paintDividerLine(QPainter &painter, const QRectF &line, const QColor &color);

// The line between two rows, as ListDivider draws it: one pixel of `color` (invalid: the theme's outline
// variant) along the bottom edge of `row`, indented `indent` on both sides. Rows that paint themselves (a
// list delegate, a card row) draw their divider with it.
void paintRowDivider(QPainter &painter, const QRectF &row, qreal indent = 0, const QColor &color = {});

// The rows with a divider between every two; each divider goes with the row under it.
QList<QWidget *> withDividers(const QList<QWidget *> &rows);

// For a caller's column: with items and a title, a ListHeader first (its top padding 8 scaled with
// half the text-scale change when `isFirst`); then the items with a divider between every two. No items:
// nothing at all.
QList<QWidget *> generateSection(const QList<QWidget *> &items,
                                 const std::optional<QString> &title = std::nullopt, bool isFirst = false);

// A column: a ListHeader (only with items), then a box with corners of 18 holding the items, each in a
// filled card with corners of 4 and 2 of transparent gap between every two. With no items the box is
// still there, empty.
QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title);

// A vertical scrolling list of the views, with 16 of padding below the last. For settings columns of a
// few dozen rows; long lists use ListItemView, which paints only the visible rows.
QScrollArea *generateListView(const QList<QWidget *> &items);
