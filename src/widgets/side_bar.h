#pragma once

#include "widgets/accessible_control.h"
#include "widgets/animation_clock.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

// One destination of the side bar as the navigation hands it over: the text already localised, the
// icon as a Qt icon (drawn tinted in the bar's colours, so a single-colour glyph is best).
struct SideBarItem
{
    QString label;
    QIcon icon;
    bool selected = false;

    bool operator==(const SideBarItem &other) const
    {
        return label == other.label && selected == other.selected && icon.cacheKey() == other.icon.cacheKey();
    }
};

// The navigation rail of the wide layouts: a column of destinations (icon over label) centred
// vertically, scrolling by wheel when the window is too short; painted from the theme tokens. One Tab
// stop: Up and Down move among the destinations, Space and Enter choose one. Assistive technology sees
// a tab list of page tabs, the chosen one selected and the keyboard's one focused.
class AppIcon;
class IconButton;

class NavigationRail : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit NavigationRail(QWidget *parent = nullptr);

    void setItems(const QList<SideBarItem> &items);
    const QList<SideBarItem> &items() const { return items_; }
    // -1 when no item is selected.
    int selectedIndex() const;

    // Geometry, in this widget's coordinates, of the destination at `index`; empty when out of range.
    QRect itemRect(int index) const;
    int indexAt(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override;
    int accessibleItemCount() const override { return int(items_.size()); }
    AccessibleItem accessibleItem(int index) const override;
    int accessibleCurrentItem() const override { return items_.isEmpty() ? -1 : focusIndex_; }
    void doAccessibleItemAction(int index, const QString &action) override;

  Q_SIGNALS:
    // The user chose the destination at `index` (also when it is already selected).
    void activated(int index);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    int itemHeight() const;
    // 2 when a label needs a second line at the rail's width, else 1; every destination then takes
    // the same height.
    int labelLines() const;
    int contentHeight() const;
    int firstItemTop() const;
    void setScroll(int value);
    void animateSelection(int from, int to);

    QList<SideBarItem> items_;
    int hovered_ = -1;
    int pressed_ = -1;
    int focusIndex_ = 0;
    int scroll_ = 0;
    // The indicator eases from the previously selected destination to the new one.
    int indicatorFrom_ = -1;
    qreal indicatorProgress_ = 1.0;
    QPointer<Animation> indicatorAnimation_;
};

// The side bar beside the page area of the main window: the application icon, the navigation rail
// and a settings button, over the surface-container colour. Hidden in the narrow (mobile) layout.
class SideBar : public QWidget
{
    Q_OBJECT

  public:
    explicit SideBar(QWidget *parent = nullptr);

    void setItems(const QList<SideBarItem> &items);
    const QList<SideBarItem> &items() const;

    AppIcon *appIcon() const { return appIcon_; }
    NavigationRail *rail() const { return rail_; }
    IconButton *settingsButton() const { return settingsButton_; }

    QSize sizeHint() const override;

  Q_SIGNALS:
    // The user chose the destination at `index` of the items: NavigationAction.toPage of its page.
    void itemActivated(int index);
    // The settings button was pressed: open the tools and settings view as a 350-wide side sheet.
    void settingsRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    AppIcon *appIcon_ = nullptr;
    NavigationRail *rail_ = nullptr;
    IconButton *settingsButton_ = nullptr;
};

// The main window's content frame: the side bar on the left (only when the view is wider than 600
// logical pixels) and the page area filling the rest. Reports the view size and the width the side
// bar takes whenever they change, one event-loop turn after the layout that measured them, for the
// state slices that derive the layout class and the content width.
class SideBarContainer : public QWidget
{
    Q_OBJECT

  public:
    explicit SideBarContainer(QWidget *parent = nullptr);

    SideBar *sideBar() const { return sideBar_; }
    // Takes ownership of `content`; a previous content widget is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    // The view is the narrow layout at this width or less.
    static constexpr int mobileMaxWidth = 600;
    bool isMobileLayout() const;

  Q_SIGNALS:
    void viewSizeChanged(QSizeF size);
    // The view width minus the page area's width; keeps its last value in the narrow layout.
    void sideWidthChanged(qreal width);

  protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void relayout();

    SideBar *sideBar_ = nullptr;
    QPointer<QWidget> content_;
    QSizeF lastViewSize_{-1, -1};
    qreal lastContentWidth_ = -1;
};
