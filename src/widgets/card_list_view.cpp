/*
 * Shows a list of painted cards and lays real, focusable buttons over the current one.
 * placeButtons() is the hub: moving, scrolling, resizing and model changes lead to it, and it fits
 * a pool of reusable buttons to the parts the current card has now. A model reset runs in two
 * halves, with rememberPlace() noting the card's key and the focused part beforehand and reset()
 * finding them again; hiding and showing the list keeps the focus in a similar way. Presses leave
 * as cardActivated or cardButtonPressed, whether they come from the keyboard, a part button or
 * assistive technology.
 */
#include "widgets/card_list_view.h"

#include "widgets/busy_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <algorithm>
#include <utility>

// A real button over a painted one: the card's delegate draws its look, this draws the focus ring on it
// and is what the keyboard, the pointer and the bus press.
class CardPartButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
  public:
    explicit CardPartButton(QWidget *parent) : BusyButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Gives a pooled button the part it stands for now, which may differ from its last one. It
    // takes the place of QWidget's show() for this class and makes the button visible itself. Name
    // and checked state are announced only when they differ, so scrolling doesn't set off a stream
    // of events.
    void show(const CardListView::CardButton &button)
    {
        id = button.id;
        m_radius = button.radius;
        m_fill = button.fill;
        if (text() != button.label) {
            setText(button.label);
            accessibleNameChanged();
        }
        setToolTip(button.iconOnly ? button.label : QString());
        setCheckable(button.checked.has_value());
        if (button.checked && isChecked() != *button.checked) {
            // setChecked() doesn't emit clicked, so bringing the state in line isn't mistaken for
            // a press.
            setChecked(*button.checked);
            QAccessible::State changed;
            changed.checked = true;
            accessibleStateChanged(changed);
        }
        setGeometry(button.rect);
        setWorking(button.busy);
        setVisible(true);
        update();
    }

    int id = 0;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!focusShown())
            return;
        QPainter painter(this);
        // The radius is capped at half the height: a button 32 high with a radius of 100 gets 16,
        // one with a radius of 12 keeps 12.
        paintFocusRing(painter, QRectF(rect()), std::min(m_radius, height() / 2.0), m_fill);
    }

  private:
    qreal m_radius = 0;
    QColor m_fill;
};

CardListView::CardListView(QWidget *parent) : QListView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // With no selection, the current index alone marks the card the keyboard is on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
}

CardListView::~CardListView() = default;

// The function maps a row's rectangle to the card drawn inside it; paintEvent() uses it, with the
// radius, to lay the focus ring on the card and not on the whole row.
void CardListView::setCardShape(std::function<QRect(const QRect &row)> card, qreal radius)
{
    m_card = std::move(card);
    m_radius = radius;
    viewport()->update();
}

void CardListView::setCardButtons(std::function<QList<CardButton>(const QModelIndex &, const QRect &)> buttons)
{
    m_buttons = std::move(buttons);
    placeButtons();
}

void CardListView::refreshCardButtons()
{
    placeButtons();
}

QList<QAbstractButton *> CardListView::cardButtons() const
{
    QList<QAbstractButton *> shown;
    for (CardPartButton *button : m_pool) {
        // isHidden() tells whether the button itself was put away, so the answer holds even while
        // the list is not on screen. The order is that of the pool, not the reading order.
        if (!button->isHidden())
            shown << button;
    }
    return shown;
}

QList<CardListView::CardButton> CardListView::buttonsOf(const QModelIndex &index) const
{
    if (!m_buttons || !index.isValid())
        return {};
    // visualRect() is in viewport coordinates, and the part buttons are children of the viewport,
    // so rectangles worked out from it fit setGeometry() unchanged.
    return m_buttons(index, visualRect(index));
}

void CardListView::placeButtons()
{
    // While the model is read again the buttons stay as they are: the keyboard's place is put back first.
    if (m_place)
        return;
    const QModelIndex current = currentIndex();
    const QList<CardButton> wanted = buttonsOf(current);
    // The button that holds the focus stays the one of its part, wherever that now lies; when the card
    // has that part no more, the keyboard goes back to the list.
    auto *focused = dynamic_cast<CardPartButton *>(QApplication::focusWidget());
    // The focus may be on a part button of another list; only one from this pool counts.
    if (!m_pool.contains(focused))
        focused = nullptr;
    if (focused && std::none_of(wanted.begin(), wanted.end(),
                                [focused](const CardButton &b) { return b.id == focused->id; })) {
        // Done before the button is hidden, since hiding a focused widget would pass the focus to
        // some other one. It can come back here through focusInEvent(); that inner run finds no
        // focused button, and the pool is copied only afterwards, so it includes what the inner
        // run added.
        setFocus(Qt::OtherFocusReason);
        focused = nullptr;
    }
    QList<CardPartButton *> free = m_pool;
    free.removeOne(focused);
    QList<CardPartButton *> used;
    // Say the pool is A and B, the focus is on B with id 2, and parts 3 and 2 are wanted: A is
    // taken for 3, and B keeps 2 and the focus.
    for (const CardButton &button : wanted) {
        CardPartButton *taken = nullptr;
        if (focused && button.id == focused->id) {
            taken = std::exchange(focused, nullptr);
        } else if (!free.isEmpty()) {
            taken = free.takeFirst();
        } else {
            taken = new CardPartButton(viewport());
            // The id is read at the moment of the press, because the same button may stand for
            // another part by then.
            connect(taken, &QAbstractButton::clicked, this, [this, taken] {
                if (m_buttonsOn.isValid())
                    Q_EMIT cardButtonPressed(m_buttonsOn, taken->id);
            });
            taken->installEventFilter(this);
            m_pool << taken;
        }
        taken->show(button);
        used << taken;
    }
    // Buttons left over stay in the pool, hidden, for a card with more parts. They keep their old
    // id, so a search by id has to skip hidden ones.
    for (CardPartButton *button : free)
        button->hide();
    m_buttonsOn = current;
    // Tab goes on from the list to the card's buttons in reading order, then out of the list.
    QWidget *previous = this;
    for (CardPartButton *button : used) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

bool CardListView::eventFilter(QObject *watched, QEvent *event)
{
    // A button the keyboard goes to brings its card into sight.
    if (event->type() == QEvent::FocusIn && m_buttonsOn.isValid() &&
        m_pool.contains(static_cast<CardPartButton *>(watched)))
        scrollTo(m_buttonsOn);
    return QListView::eventFilter(watched, event);
}

int CardListView::accessibleItemCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

AccessibleItem CardListView::accessibleItem(int index) const
{
    const QModelIndex at = model()->index(index, 0, rootIndex());
    AccessibleItem item;
    item.role = QAccessible::ListItem;
    item.text = at.data(Qt::AccessibleTextRole).toString();
    if (item.text.isEmpty())
        item.text = at.data(Qt::DisplayRole).toString();
    item.detail = at.data(Qt::AccessibleDescriptionRole).toString();
    // Moves the rectangle from viewport to list coordinates; accessibleItemAt() goes the other
    // way. With the viewport at (1, 1), a card at (0, 40) is reported at (1, 41), and that point
    // leads back to (0, 40).
    item.rect = visualRect(at).translated(viewport()->geometry().topLeft());
    const QStringList activation{QKeySequence(Qt::Key_Return).toString(), QKeySequence(Qt::Key_Space).toString()};
    if (at.data(CardListRole::tappable).toBool()) {
        item.actions << QAccessibleActionInterface::pressAction();
        item.keys.insert(QAccessibleActionInterface::pressAction(), activation);
    }
    for (const CardButton &button : buttonsOf(at)) {
        if (button.busy)
            continue;
        // The label serves as the action's name, and doAccessibleItemAction() takes the first part
        // that matches, so the labels within one card need to differ.
        item.actions << button.label;
        if (!button.keys.isEmpty())
            item.keys.insert(button.label, button.keys);
    }
    return item;
}

int CardListView::accessibleItemAt(const QPoint &position) const
{
    // Where there is no card, indexAt() gives an invalid index, whose row is -1.
    return indexAt(position - viewport()->geometry().topLeft()).row();
}

void CardListView::doAccessibleItemAction(int index, const QString &action)
{
    const QModelIndex at = model()->index(index, 0, rootIndex());
    if (action == QAccessibleActionInterface::pressAction()) {
        if (at.data(CardListRole::tappable).toBool())
            Q_EMIT cardActivated(at);
        return;
    }
    // The parts are asked for again here, so one that turned busy or went away since the action
    // was offered does nothing.
    for (const CardButton &button : buttonsOf(at)) {
        if (!button.busy && button.label == action) {
            Q_EMIT cardButtonPressed(at, button.id);
            return;
        }
    }
}

void CardListView::setModel(QAbstractItemModel *model)
{
    // Setting the same model twice would otherwise connect the lambdas below a second time.
    if (model == this->model())
        return;
    if (QAbstractItemModel *old = this->model()) {
        // A lambda can't be named in disconnect(), so whatever this view has on the signal is
        // dropped. It has to happen before the base call, after which model() returns the new one.
        disconnect(old, &QAbstractItemModel::modelAboutToBeReset, this, nullptr);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, nullptr);
    }
    QListView::setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rememberPlace(); });
        // QListView has virtual methods for inserted rows and changed data but none for rows
        // already removed, so the signal is used.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            placeButtons();
            accessibleItemsChanged();
        });
    }
    placeButtons();
}

void CardListView::rememberPlace()
{
    const QModelIndex current = currentIndex();
    Place place;
    // The key and not the row is kept, because after the reset the same card may be in another
    // row.
    place.key = current.isValid() ? current.data(CardListRole::key) : QVariant();
    const auto *focused = dynamic_cast<CardPartButton *>(QApplication::focusWidget());
    if (focused && m_pool.contains(focused))
        place.button = focused->id;
    m_place = place;
}

void CardListView::restorePlace()
{
    if (!m_place)
        return;
    // Emptied first: while m_place is set, placeButtons() returns at once, and both the change of
    // the current index and the call below rely on it. A card that was in row 2 and is now in row
    // 5 is found by its key, and row 5 becomes current.
    const Place place = *std::exchange(m_place, std::nullopt);
    QModelIndex found;
    if (place.key.isValid() && model()) {
        for (int row = 0, rows = model()->rowCount(rootIndex()); row < rows; ++row) {
            const QModelIndex at = model()->index(row, 0, rootIndex());
            if (at.data(CardListRole::key) == place.key) {
                found = at;
                break;
            }
        }
    }
    if (found.isValid())
        selectionModel()->setCurrentIndex(found, QItemSelectionModel::NoUpdate);
    placeButtons();
    if (place.button >= 0)
        refocus(place.button);
}

void CardListView::refocus(int button)
{
    for (CardPartButton *candidate : m_pool) {
        if (!candidate->isHidden() && candidate->id == button) {
            if (!candidate->hasFocus())
                candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The card lost that button (an order cancelled has no Cancel): the keyboard is back on the card.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void CardListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // (The focus leaves a hidden widget only once its hiding is over.)
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != this && !viewport()->isAncestorOf(focus)))
        return;
    const auto *button = dynamic_cast<CardPartButton *>(focus);
    // A part's id, or -1 when the focus was on the list itself; an empty m_hiddenWith means the
    // list was hidden without the focus.
    m_hiddenWith = button && m_pool.contains(button) ? button->id : -1;
    // Queued so that it runs after Qt has moved the focus off the hidden widget; what is noted is
    // where the focus ended up by itself. If the list is shown again before that, m_hiddenWith is
    // already empty and null is noted.
    QMetaObject::invokeMethod(
        this, [this] { m_focusWhileHidden = m_hiddenWith ? QApplication::focusWidget() : nullptr; },
        Qt::QueuedConnection);
}

void CardListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (!m_hiddenWith)
        return;
    const int button = *std::exchange(m_hiddenWith, std::nullopt);
    QWidget *focus = QApplication::focusWidget();
    // Somebody moved the keyboard meanwhile: it stays where they put it.
    if (focus && focus != m_focusWhileHidden.data())
        return;
    // The button has to be in place before refocus() can look for it.
    placeButtons();
    if (button >= 0)
        refocus(button);
    else
        setFocus(Qt::OtherFocusReason);
}

void CardListView::reset()
{
    QListView::reset();
    // Comes after the base reset, which clears the current index. The placeButtons() that follows
    // covers a reset with no remembered place, where restorePlace() returns early.
    restorePlace();
    placeButtons();
    accessibleItemsChanged();
}

void CardListView::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries a modifier of its own; masking it out makes it count like Return,
    // while Ctrl or Shift still passes the key to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isActivationKey(event) && modifiers == Qt::NoModifier && currentIndex().isValid()) {
        event->accept();
        // Repeats of a held key are accepted but dropped, so a card is activated once per press
        // and the base class doesn't see the repeats.
        if (!event->isAutoRepeat())
            Q_EMIT cardActivated(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void CardListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    accessibleFocusEntered();
    placeButtons();
    viewport()->update();
}

void CardListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void CardListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // The current card is ringed while the keyboard is on the list.
    const QModelIndex current = currentIndex();
    if (!m_card || !current.isValid() || !showsKeyboardFocus(this))
        return;
    const QRect row = visualRect(current);
    QPainter painter(viewport());
    // Drawn after the base class has painted the rows, so the ring lies over the card.
    paintFocusRing(painter, QRectF(m_card(row)), m_radius);
}

void CardListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    placeButtons();
    // The ring leaves one card and appears on another, so the whole viewport is repainted.
    viewport()->update();
    accessibleCurrentItemChanged();
}

void CardListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    placeButtons();
    accessibleItemsChanged();
}

void CardListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    placeButtons();
    accessibleItemsChanged();
}

void CardListView::updateGeometries()
{
    QListView::updateGeometries();
    placeButtons();
}

void CardListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The scroll shifts the card's visualRect(), and the buttons are laid out anew from it.
    placeButtons();
}

void CardListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeButtons();
}
