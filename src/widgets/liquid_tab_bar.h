#pragma once

#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class Animation;
class QPainter;

// Paints a soft shadow under a rounded rectangle: layers of the colour, fading out over `blur`,
// moved down by `offsetY` and grown by `spread` (negative shrinks it).
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal blur,
                     qreal offsetY, qreal spread);

// One destination of the floating tab bar.
struct IosTabBarEntry
{
    QIcon icon;
    QString label;

    bool operator==(const IosTabBarEntry &other) const
    {
        return label == other.label && icon.cacheKey() == other.icon.cacheKey();
    }
};

class IosTabBarItem;

// The floating, pill-shaped tab bar of the narrow home layout. It takes the full width it is given and
// keeps its side and bottom margins itself; the bar is 56 high. A translucent surface fill stands in
// for the blurred backdrop, which plain widgets cannot sample. The selection circle, behind the icon
// and above the label, slides to the chosen item; tapping the selected item does nothing. Assistive
// technology sees a tab list whose items are its page tabs.
class IosLiquidTabBar : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit IosLiquidTabBar(QWidget *parent = nullptr);
    ~IosLiquidTabBar() override;

    void setItems(const QList<IosTabBarEntry> &items);
    const QList<IosTabBarEntry> &items() const { return m_items; }
    // Clamped to the items when drawn.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_currentIndex; }
    // The index drawn as selected: currentIndex clamped to 0..n-1; -1 without items.
    int selectedIndex() const;
    // Extra room kept under the bar (the system's bottom inset).
    void setBottomInset(int inset);

    // The bar's pill, in this widget's coordinates; empty without items.
    QRect barRect() const;
    // Where the selection circle is drawn now (mid-slide while it moves).
    QRectF indicatorRect() const;
    // The circle's resting place for the selected item.
    QRectF indicatorTarget() const;
    IosTabBarItem *item(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override;

  Q_SIGNALS:
    // The user tapped an item other than the selected one.
    void tapped(int index);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void layoutItems();
    qreal indicatorLeftFor(int index) const;

    QList<IosTabBarEntry> m_items;
    QList<IosTabBarItem *> m_itemViews;
    int m_currentIndex = 0;
    int m_bottomInset = 0;
    qreal m_indicatorFrom = 0;
    qreal m_indicatorTo = 0;
    QPointer<Animation> m_slide;
};

// One item of the tab bar: the icon (centred where the selection circle sits) over a one-line label,
// larger and in the primary colour when selected; changes ease over 280 ms. A page tab for
// accessibility, named by its label and selected while it is.
class IosTabBarItem : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit IosTabBarItem(QWidget *parent = nullptr);

    void setEntry(const IosTabBarEntry &entry);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString label() const { return m_entry.label; }
    // 0 (resting) .. 1 (selected), mid-change while it eases.
    qreal selection() const;
    // Where the label's line is drawn, under the selection circle.
    QRectF labelRect() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QString accessibleText() const override { return m_entry.label; }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { Q_EMIT tapped(); }

  Q_SIGNALS:
    void tapped();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    IosTabBarEntry m_entry;
    bool m_selected = false;
    bool m_pressed = false;
    bool m_hovered = false;
    QPointer<Animation> m_change;
};
