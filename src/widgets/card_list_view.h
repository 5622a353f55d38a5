#pragma once

#include "widgets/accessible_control.h"

#include <QColor>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class CardPartButton;
class QAbstractButton;

// The roles a card list reads from its model beyond the texts it shows:
//   Qt::AccessibleTextRole         what the card is named by (else Qt::DisplayRole)
//   Qt::AccessibleDescriptionRole  what describes it further, optional
//   CardListRole::key              what identifies the card across a new list (an id, an order number), so
//                                  that the keyboard stays on it when the list is read again
//   CardListRole::tappable         a tap on the card does something itself (opens it): Enter and Space do it
namespace CardListRole {
enum : int {
    key = Qt::UserRole + 0x200,
    tappable,
};
} // namespace CardListRole

// A list of cards a delegate paints (tickets, orders, invitation codes), so that thousands cost no more
// than the cards on screen, and every card is still used from the keyboard as under the pointer:
// - the list is one Tab stop whose current card the arrows move, ringed while the keyboard is on it; Enter
//   and Space do what a tap on the card does (cardActivated);
// - the buttons a card paints (Close, Cancel, Pay, Copy, QR code) are controls of their own: on the current
//   card real buttons lie over the painted ones, in their place and look, and Tab goes on from the list to
//   them, in reading order, before it leaves the list; the pointer presses the painted ones of every card;
// - when the list is read again, the keyboard stays on the card it was on (by CardListRole::key), and on
//   the same button of it while the card still has that button, also when the list was out of sight
//   meanwhile (a spinner in its place while it was read) and nothing else took the keyboard then;
// - the accessibility bus sees each card as a list item named by its text, pressed by its tap and by the
//   labels of its buttons, with the keys that do the same.
class CardListView : public QListView, public AccessibleControl
{
    Q_OBJECT

  public:
    // A button painted on a card.
    struct CardButton
    {
        // The caller's own name for it (the part of the card).
        int id = 0;
        // What it says; for a button that shows only an icon, its tooltip.
        QString label;
        bool iconOnly = false;
        // Where it is painted, in viewport coordinates, and the corners of its shape.
        QRect rect;
        qreal radius = 0;
        // The fill it is painted with (none for an outlined or bare button), which its focus ring must
        // stand out from.
        QColor fill;
        // Working (a spinner in place of its icon): it keeps the focus, a press does nothing, and the bus
        // hears it is busy and is offered no press of it.
        bool busy = false;
        // The keys that do the same on the current card, for the bus.
        QStringList keys;
        // A check box's state (none for a push button).
        std::optional<bool> checked;
    };

    explicit CardListView(QWidget *parent = nullptr);
    ~CardListView() override;

    // Room above the first card and below the last, inside the list's frame.
    void setRoom(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }
    // The card's painted shape inside its row (the ring follows it) and its corners. A list whose rows
    // paint their own focus look sets none.
    void setCardShape(std::function<QRect(const QRect &row)> card, qreal radius);
    // The buttons the card at `index` paints when its row lies at `row` (viewport coordinates).
    void setCardButtons(std::function<QList<CardButton>(const QModelIndex &index, const QRect &row)> buttons);
    // Lays the real buttons over the current card again, for a change the model does not tell (a button
    // turned busy).
    void refreshCardButtons();
    // The real buttons on the current card, in reading order.
    QList<QAbstractButton *> cardButtons() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    QString accessibleText() const override { return accessibleName(); }
    int accessibleItemCount() const override;
    AccessibleItem accessibleItem(int index) const override;
    int accessibleItemAt(const QPoint &position) const override;
    int accessibleCurrentItem() const override { return currentIndex().row(); }
    void doAccessibleItemAction(int index, const QString &action) override;

    void setModel(QAbstractItemModel *model) override;
    void reset() override;

  Q_SIGNALS:
    // Enter or Space on the current card, or the bus's press of a card.
    void cardActivated(const QModelIndex &index);
    // One of a card's buttons pressed: a real one, or by the bus.
    void cardButtonPressed(const QModelIndex &index, int id);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    QList<CardButton> buttonsOf(const QModelIndex &index) const;
    void placeButtons();
    // Before the model is read again: the card and button the keyboard is on.
    void rememberPlace();
    void restorePlace();
    // The keyboard back on the remembered button of the current card, else on the list.
    void refocus(int button);

    std::function<QRect(const QRect &)> m_card;
    qreal m_radius = 0;
    std::function<QList<CardButton>(const QModelIndex &, const QRect &)> m_buttons;
    QList<CardPartButton *> m_pool;
    // The card the real buttons lie on.
    QPersistentModelIndex m_buttonsOn;
    struct Place
    {
        QVariant key;
        // The button that held the focus (-1: the list itself, or nothing of it).
        int button = -1;
    };
    std::optional<Place> m_place;
    // The button the keyboard was on (-1: the list) when the list went out of sight with the focus, and
    // where the focus went then: it comes back if it is still there when the list shows again.
    std::optional<int> m_hiddenWith;
    QPointer<QWidget> m_focusWhileHidden;
};
