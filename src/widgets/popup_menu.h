#pragma once

#include "widgets/icon.h"
#include "widgets/icon_button.h"

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class AnimatedCrossSlide;
class Ink;
class QVBoxLayout;

// One entry of a pop-up menu (also of the text editor's selection menu).
struct PopupMenuItemData
{
    QString label;
    // None: the entry is disabled, unless it has sub-entries.
    std::function<void()> onPressed;
    // The entry's icon: one of the drawn glyphs, or else an image tinted like the label.
    std::optional<IconName> icon;
    QIcon iconImage;
    // Entries that slide in, in the same card, when this one is tapped.
    std::vector<PopupMenuItemData> subItems;

    bool hasSubItems() const { return !subItems.empty(); }
    // Tapping it does something: it runs an action or opens its sub-entries.
    bool isEnabled() const { return hasSubItems() || bool(onPressed); }
};

// The sizes every level of a pop-up menu shares.
struct PopupMenuMetrics
{
    int minWidth = 200;
    int itemPadding = 16;
    int fontSize = 15;
};

// One level's entries, painted in one widget: per entry a box at least `minWidth` wide with padding
// 16 left, top and bottom and 64 right, holding the icon (19, then a gap of 16) and the label; a
// hairline between entries. Disabled entries are drawn at alpha 77 and take no taps. A tap (press and
// release on the same entry), or Enter, Return or Space on the keyboard's current entry, activates it;
// Up and Down move over the enabled entries, Right opens an entry's sub-entries, Left, Backspace and
// (on a nested level) Escape go back.
class PopupMenuList : public QWidget
{
    Q_OBJECT

  public:
    PopupMenuList(std::vector<PopupMenuItemData> items, PopupMenuMetrics metrics, QWidget *parent = nullptr);

    const std::vector<PopupMenuItemData> &items() const { return items_; }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    // A nested level answers Escape with backRequested instead of passing it on.
    void setNested(bool nested) { nested_ = nested; }

    QRect entryRect(int index) const;
    int entryAt(const QPoint &pos) const;
    int entryHeight() const;
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  Q_SIGNALS:
    void activated(int index);
    void backRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    int step(int from, int direction) const;
    QColor foreground(const PopupMenuItemData &item) const;

    std::vector<PopupMenuItemData> items_;
    PopupMenuMetrics metrics_;
    int current_ = -1;
    int hover_ = -1;
    int pressed_ = -1;
    bool keyboard_ = false;
    bool nested_ = false;
    Ink *ink_ = nullptr;
    int inkIndex_ = -1;
};

// The entries of one menu level, with their sub-menu: the list, and, once an entry with sub-entries is
// tapped, its sub-entries sliding in over it (250 ms) under a header with a back arrow and the entry's
// label. Sub-entries may have sub-entries of their own, each level with its own back arrow. A tap on a
// leaf entry closes the pop-up route first and then runs the entry's action.
class PopupMenuItems : public QWidget
{
    Q_OBJECT

  public:
    PopupMenuItems(std::vector<PopupMenuItemData> items, PopupMenuMetrics metrics, QWidget *parent = nullptr);

    PopupMenuList *list() const { return list_; }
    // Null on a level without sub-entries, which has nothing to slide.
    AnimatedCrossSlide *crossSlide() const { return slide_; }
    bool isShowingSubMenu() const { return showSubMenu_; }
    std::optional<QString> subTitle() const { return subTitle_; }
    // The nested level of the sub-entries last opened, its back arrow and header label (null before any).
    PopupMenuItems *subMenu() const { return subMenu_; }
    IconButton *backButton() const { return backButton_; }
    QLabel *subTitleLabel() const { return subTitleLabel_; }

    // What a tap on the entry does: opens its sub-entries, or closes the pop-up and runs its action.
    void activate(int index);
    void openSubMenu(const PopupMenuItemData &item);
    void closeSubMenu();

    QSize sizeHint() const override;

  Q_SIGNALS:
    // Escape, Left or Backspace on this level's list, which is nested: the level above goes back.
    void backRequested();

  private:
    void rebuildSubMenu();

    std::vector<PopupMenuItemData> items_;
    PopupMenuMetrics metrics_;
    std::vector<PopupMenuItemData> subItems_;
    std::optional<QString> subTitle_;
    bool showSubMenu_ = false;
    int openedFrom_ = -1;

    PopupMenuList *list_ = nullptr;
    QWidget *subHost_ = nullptr;
    QVBoxLayout *subLayout_ = nullptr;
    AnimatedCrossSlide *slide_ = nullptr;
    QPointer<PopupMenuItems> subMenu_;
    QPointer<IconButton> backButton_;
    QPointer<QLabel> subTitleLabel_;
};

// The usual pop-up: a card in the scheme's surface container colour with corners of radius 14,
// raised (elevation 12), at the width its entries need, holding the entries' levels.
class CommonPopupMenu : public QWidget
{
    Q_OBJECT

  public:
    static constexpr qreal cornerRadius = 14;

    explicit CommonPopupMenu(std::vector<PopupMenuItemData> items, QWidget *parent = nullptr);

    PopupMenuItems *items() const { return items_; }
    // The card's outline in its own coordinates.
    QPainterPath shape() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    PopupMenuItems *items_ = nullptr;
};
