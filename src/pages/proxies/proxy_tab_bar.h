#pragma once

#include "widgets/accessible_control.h"
#include "widgets/animation_clock.h"
#include "widgets/keyboard_focus.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

// The scrollable row of group tabs above the group pages: tabs aligned to the start, no divider, no hover
// or press overlay, an indicator under the current tab that slides to a new one. It is one Tab stop, a
// tab list to the accessibility bus: the arrows, Home and End move to another tab as a click on it does.
class ProxyTabBar : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit ProxyTabBar(QWidget *parent = nullptr);

    void setTabs(const QList<QString> &names, int currentIndex);
    const QList<QString> &tabs() const { return m_names; }
    int count() const { return int(m_names.size()); }
    int currentIndex() const { return m_current; }
    // Moves the current tab, sliding the indicator when animated, and brings the tab into view.
    void setCurrentIndex(int index, bool animated = true);

    // Padding before the first and after the last tab.
    void setPadding(int left, int right);
    // The room at the bar's end that a control laid over an overflowing row covers: a tab brought into
    // view stays clear of it, and no tab is wider than the bar less it (a longer name ends in "…").
    void setOverflowInset(int inset);
    // How far the row can scroll; above 0 while the tabs are wider than the bar.
    int maxScrollExtent() const;
    int scrollOffset() const { return m_offset; }
    void setScrollOffset(int offset);
    // A tab's box in widget coordinates at the current scroll offset.
    QRectF tabRect(int index) const;
    int tabAt(const QPointF &position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override;
    int accessibleItemCount() const override { return count(); }
    AccessibleItem accessibleItem(int index) const override;
    int accessibleCurrentItem() const override { return m_current; }
    void doAccessibleItemAction(int index, const QString &action) override;

  Q_SIGNALS:
    void tabClicked(int index);
    // After the current index changed, by a click or by setCurrentIndex.
    void currentChanged(int index);
    // The scroll metrics changed: the maximum extent or the offset.
    void scrollMetricsChanged();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

  private:
    void relayout();
    void ensureVisible(int index);
    QRectF indicatorRect() const;

    QList<QString> m_names;
    // The names as the tabs show them, cut to the widest a tab may be.
    QList<QString> m_shown;
    // Left edges and widths of the tabs in row coordinates.
    QList<qreal> m_lefts;
    QList<qreal> m_widths;
    qreal m_rowWidth = 0;
    int m_current = 0;
    int m_previous = 0;
    int m_offset = 0;
    int m_paddingLeft = 16;
    int m_paddingRight = 16;
    int m_overflowInset = 0;
    int m_pressed = -1;
    Animation m_slide;
};
