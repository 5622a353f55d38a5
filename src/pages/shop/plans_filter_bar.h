#pragma once

#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QStringList>
#include <QWidget>

// The plans page's tab bar: a rounded track with one tab per filter and an indicator one tab wide that
// follows the pages' position, also during a swipe. Each tab's emphasis, 1 − |position − index| (0..1),
// blends its label from the muted to the primary colour, makes it bolder past half-way and fills the
// round mark before it, which shows its check past 0.55. One Tab stop: the arrow keys (and Home, End)
// pick the tab beside the one shown, whose indicator shows the focus ring. Assistive technology sees a
// tab list whose page tabs are the filters, the one shown selected and focused.
class PlansFilterBar : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit PlansFilterBar(QWidget *parent = nullptr);

    void setLabels(const QStringList &labels);
    const QStringList &labels() const { return m_labels; }
    void setPosition(qreal position);
    qreal position() const { return m_position; }

    // The emphasis of tab `index` at the current position.
    qreal emphasis(int index) const;
    // Where the indicator and the tabs are drawn.
    QRectF indicatorRect() const;
    QRectF tabRect(int index) const;
    // The round mark of a tab, and whether its check shows.
    QRectF markRect(int index) const;
    bool showsCheck(int index) const;
    // The label of a tab as drawn: its colour and weight.
    QColor labelColor(int index) const;
    int labelWeight(int index) const;

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    int accessibleItemCount() const override { return int(m_labels.size()); }
    AccessibleItem accessibleItem(int index) const override;
    int accessibleCurrentItem() const override { return shownIndex(); }
    void doAccessibleItemAction(int index, const QString &action) override;

  Q_SIGNALS:
    void tabTapped(int index);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    QFont labelFont(int index) const;
    // The tab the position is nearest to; -1 without tabs.
    int shownIndex() const;

    QStringList m_labels;
    qreal m_position = 0;
    int m_pressed = -1;
};
