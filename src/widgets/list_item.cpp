/*
 * Implements a settings row whose delegate decides what a tap does and which controls stand at its
 * ends. Mouse release, activation key and accessible action all meet in one tap path, which runs a
 * callback at once or starts a coroutine that waits for a dialog or view and then reports its
 * result. Changing the delegate, an end or the tap callback rebuilds the child controls first and
 * then lays out the row, since the layout measures whichever controls exist. Layout results are
 * cached for one width, so a change to anything measured has to drop the cache. Values stay with
 * the caller: the row shows a new one when it is given a new delegate or when its radio group
 * changes.
 */
#include "widgets/list_item.h"

#include "common/store/store.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/ink.h"
#include "widgets/input_dialog.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/modal_route.h"
#include "widgets/options_dialog.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <exception>
#include <utility>

namespace {

constexpr int kFocusRadius = 4;

// Stands in when the presenter has no isMobileView hook. Without a container the provider is not
// read and the answer is false.
bool defaultIsMobileView()
{
    GlobalState &state = globalState();
    return state.hasContainer() && state.container().read(isMobileViewProvider);
}

QCoro::Task<std::optional<QString>> programInputDialog(QWidget *origin, InputDialogRequest request)
{
    InputDialogProps props;
    props.title = request.title;
    props.value = request.value;
    props.suffixText = request.suffixText;
    props.resetValue = request.resetValue;
    props.validator = request.validator;
    props.maxLength = request.maxLength;
    auto shown = showInputDialog(origin, std::move(props));
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<int>> programOptionsDialog(QWidget *origin, OptionsDialogRequest request)
{
    QList<int> selected;
    // At most one index goes in; a request without a value opens the dialog with nothing selected.
    if (request.value)
        selected.append(*request.value);
    auto *dialog = new OptionsDialog(request.title, request.options, selected);
    auto shown = showCommonDialog<int>(origin, dialog);
    co_return co_await std::move(shown);
}

} // namespace

// ---- radio groups ----

RadioGroupBase::RadioGroupBase(QWidget *host) : QObject(host) {}

// Looks at the widget itself first, then at each parent, and checks direct children only, because
// a group is a child object of its host. With groups on both a page and a card inside it, a row in
// the card gets the card's group.
RadioGroupBase *RadioGroupBase::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *group = w->findChild<RadioGroupBase *>(QString(), Qt::FindDirectChildrenOnly))
            return group;
    }
    return nullptr;
}

// ---- presenter ----

ListItemPresenter &listItemPresenter()
{
    // Created on the first call and shared by every row. Callers get a reference, so a hook filled
    // in later counts from the next tap on, even for rows that exist already.
    static ListItemPresenter presenter;
    return presenter;
}

// ---- the row ----

ListItem::ListItem(ListItemOptions options, QWidget *parent) : KeyboardFocusShown(parent)
{
    // The ink has to exist before rebuildControls() runs below, which clears its hover on a row
    // that does not act.
    ink_ = new Ink(this);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Both ends are taken out of the options before these are stored, so adoptSlot() meets empty
    // slots and goes through its normal path of reparenting and showing the widgets.
    TileSlot leading = std::exchange(options.leading, {});
    TileSlot trailing = std::exchange(options.trailing, {});
    options_ = std::move(options);
    adoptSlot(options_.leading, std::move(leading));
    adoptSlot(options_.trailing, std::move(trailing));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { relayout(); });
    // The delegate is still the variant's first alternative here, so the row starts plain. The
    // constructor that takes a delegate applies it afterwards, which rebuilds the controls a
    // second time.
    rebuildControls();
}

ListItem::~ListItem() = default;

void ListItem::setDelegate(Delegate delegate)
{
    applyDelegate(delegate);
}

void ListItem::setDelegate(InputDelegate delegate)
{
    applyDelegate(std::move(delegate));
}

void ListItem::setDelegate(SwitchDelegate delegate)
{
    applyDelegate(std::move(delegate));
}

// Every setDelegate() overload ends here, the templated ones after turning their T into an index,
// a QVariant or a std::any. A dialog already open is not affected, as its coroutine works on its
// own copy of the old delegate.
void ListItem::applyDelegate(list_item_detail::AnyDelegate delegate)
{
    delegate_ = std::move(delegate);
    rebuildControls();
}

ListItem::Kind ListItem::kind() const
{
    // The numbers are positions in list_item_detail::AnyDelegate, so reordering or inserting an
    // alternative there means changing these cases too. Index 0, the plain Delegate, falls to the
    // default.
    switch (delegate_.index()) {
    case 1:
        return Kind::input;
    case 2:
        return Kind::options;
    case 3:
        return Kind::open;
    case 4:
        return Kind::toggle;
    case 5:
        return Kind::radio;
    default:
        return Kind::plain;
    }
}

// Brings the child controls in line with the delegate: a control is kept while the kind stays the
// same, created when it becomes needed and deleted when it no longer is.
void ListItem::rebuildControls()
{
    // What the switch showed before: the delegate is the new one already. (A radio tells of its own
    // changes as it follows its group.)
    const bool wasOn = switch_ && switch_->value();
    const Kind current = kind();
    if (current == Kind::toggle) {
        const auto &toggle = std::get<SwitchDelegate>(delegate_);
        if (!switch_) {
            switch_ = new CommonSwitch(toggle.value, this);
            // The row is the one stop for the keyboard and the bus: Space on it flips the switch too, and
            // the row tells the switch's state.
            switch_->setFocusPolicy(Qt::NoFocus);
            makeAccessiblePart(switch_);
            // The handler reads delegate_ when the signal arrives, so this one connection also
            // serves later switch delegates given to the same row.
            connect(switch_, &CommonSwitch::toggled, this, [this](bool requested) {
                if (const auto *d = std::get_if<SwitchDelegate>(&delegate_); d && d->onChanged) {
                    // Called through a copy because the callback may well give the row a new
                    // delegate, which would destroy the stored function while it is running.
                    auto onChanged = d->onChanged;
                    onChanged(requested);
                }
            });
            switch_->show();
        }
        switch_->setValue(toggle.value);
    } else if (switch_) {
        delete switch_;
        switch_ = nullptr;
    }

    if (current == Kind::radio) {
        if (!radio_) {
            radio_ = new CommonRadio(this);
            connect(radio_, &CommonRadio::clicked, this, [this] {
                // Looks the group up again before using it, in case one was added to an ancestor
                // or removed since the last look.
                syncRadio();
                const auto *d = std::get_if<list_item_detail::Radio>(&delegate_);
                if (d && radioGroup_)
                    radioGroup_->select(d->value);
            });
            radio_->show();
        }
        syncRadio();
    } else if (radio_) {
        delete radio_;
        radio_ = nullptr;
    }

    // The row's own ends give way to the switch and the radio.
    if (options_.trailing.widget)
        options_.trailing.widget->setVisible(!switch_);
    // The widget is only hidden, not dropped, so it comes back when the row stops being a radio
    // row.
    if (options_.leading.widget)
        options_.leading.widget->setVisible(!radio_);

    const bool interactive = isInteractive();
    // Tab reaches an acting row, but a mouse click does not move the focus to it.
    setFocusPolicy(interactive ? Qt::TabFocus : Qt::NoFocus);
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!interactive)
        ink_->setHovered(false);
    relayout();
    // A missing switch counts as off. A row that goes from a switch that is on to a plain delegate
    // therefore compares false with true and reports a change.
    if ((switch_ && switch_->value()) != wasOn) {
        QAccessible::State changed;
        changed.checked = true;
        accessibleStateChanged(changed);
    }
}

// Finds the enclosing group, follows its signal and copies its selection to the radio. It runs on
// rebuild, show, parent change, radio click and group change, and does nothing on a row without a
// radio.
void ListItem::syncRadio()
{
    if (!radio_)
        return;
    RadioGroupBase *group = RadioGroupBase::of(this);
    if (group != radioGroup_) {
        // The old group must be let go first, or its changes would go on calling this row. On the
        // first pass the connection is still empty and disconnecting it has no effect.
        disconnect(radioGroupConnection_);
        radioGroup_ = group;
        if (group)
            radioGroupConnection_ =
                connect(group, &RadioGroupBase::groupValueChanged, this, [this] { syncRadio(); });
    }
    const auto *d = std::get_if<list_item_detail::Radio>(&delegate_);
    // Without a group, or with a group whose value type differs from the delegate's, the radio
    // reads as not selected.
    const bool selected = d && radioGroup_ && radioGroup_->isSelected(d->value);
    // Stopping here when nothing changed keeps repeated syncs from announcing the same state
    // again.
    if (selected == radio_->isSelected())
        return;
    radio_->setSelected(selected);
    QAccessible::State changed;
    changed.checked = true;
    accessibleStateChanged(changed);
}

// Replaces the content of one end and takes over its widget. Passing the widget that is already
// there keeps it; a different one sends the old widget to deleteLater(), so it lives until control
// returns to the event loop.
void ListItem::adoptSlot(TileSlot &slot, TileSlot next)
{
    if (slot.widget && slot.widget != next.widget)
        slot.widget->deleteLater();
    slot = std::move(next);
    if (slot.widget) {
        slot.widget->setParent(this);
        // Changing the parent hides a widget, so it has to be shown again. Callers run
        // rebuildControls() afterwards, which hides it once more if a switch or radio holds that
        // end.
        slot.widget->show();
    }
}

void ListItem::setTitle(const QString &title)
{
    // Compared before the assignment, so that setting the same title again is not announced as a
    // new name.
    const bool renamed = title != options_.title;
    options_.title = title;
    relayout();
    if (renamed)
        accessibleNameChanged();
}

void ListItem::setSubtitle(const std::optional<QString> &subtitle)
{
    const bool changed = subtitle != options_.subtitle;
    options_.subtitle = subtitle;
    relayout();
    if (changed)
        accessibleDescriptionChanged();
}

void ListItem::setLeading(TileSlot leading)
{
    adoptSlot(options_.leading, std::move(leading));
    // A relayout alone would not do: adoptSlot() has just shown the widget, and on a radio row it
    // must be hidden again.
    rebuildControls();
}

void ListItem::setTrailing(TileSlot trailing)
{
    adoptSlot(options_.trailing, std::move(trailing));
    rebuildControls();
}

void ListItem::setOnTap(std::function<void()> onTap)
{
    options_.onTap = std::move(onTap);
    // On a plain row the callback decides whether the row acts, so focus policy and cursor have to
    // be worked out again.
    rebuildControls();
}

void ListItem::setPadding(const QMarginsF &padding)
{
    options_.padding = padding;
    relayout();
}

void ListItem::setTitleColor(std::optional<QColor> color)
{
    titleColor_ = color;
    // Colour does not enter the layout, so a repaint is enough and the cached geometry stays.
    update();
}

// Plain and radio rows act only with a callback. The other kinds count as interactive even when
// their onChanged is not set.
bool ListItem::isInteractive() const
{
    switch (kind()) {
    case Kind::plain:
        return bool(options_.onTap);
    case Kind::radio:
        return bool(std::get<list_item_detail::Radio>(delegate_).onTap);
    default:
        return true;
    }
}

void ListItem::tap()
{
    // One dialog or view per row at a time: a second click or key press while it shows does nothing.
    if (pending_)
        return;
    switch (kind()) {
    case Kind::plain:
        if (options_.onTap) {
            auto onTap = options_.onTap;
            onTap();
        }
        return;
    case Kind::input:
        // The coroutine takes the delegate by value. Its frame keeps title and callbacks alive
        // while the dialog shows, even if the row gets another delegate meanwhile.
        runInput(std::get<InputDelegate>(delegate_));
        return;
    case Kind::options:
        runOptions(std::get<list_item_detail::Options>(delegate_));
        return;
    case Kind::open:
        runOpen(std::get<list_item_detail::Open>(delegate_));
        return;
    case Kind::toggle: {
        const auto &toggle = std::get<SwitchDelegate>(delegate_);
        if (toggle.onChanged) {
            auto onChanged = toggle.onChanged;
            // Reports the opposite of the delegate's value without storing it: with value false
            // the callback gets true, and the row goes on reading as off until the caller sets a
            // delegate with value true.
            onChanged(!toggle.value);
        }
        return;
    }
    case Kind::radio:
        if (const auto &onTap = std::get<list_item_detail::Radio>(delegate_).onTap) {
            auto copy = onTap;
            copy();
        }
        return;
    }
}

QCoro::Task<> ListItem::runInput(InputDelegate delegate)
{
    auto show = listItemPresenter().showInputDialog;
    if (!show)
        show = programInputDialog;
    // The row can be destroyed while the coroutine is suspended. This pointer then turns null and
    // is checked before any member is touched again.
    QPointer<ListItem> self(this);
    pending_ = true;
    InputDialogRequest request{delegate.title,     delegate.value,     delegate.suffixText,
                               delegate.validator, delegate.maxLength, delegate.resetValue};
    std::optional<QString> result;
    try {
        auto dialog = show(this, std::move(request));
        result = co_await std::move(dialog);
    } catch (const std::exception &) {
        // A dialog that failed to show is treated like one that was dismissed.
        result.reset();
    }
    // A row that went away took its page with it: nobody is left to take the value.
    if (!self)
        co_return;
    // Cleared before the callback, so the callback can already open the next dialog from this row.
    // The callback comes last because it may delete the row.
    pending_ = false;
    if (delegate.onChanged)
        delegate.onChanged(result);
}

// Works like runInput() but deals in indexes. For options 10, 20, 30 with value 20, the dialog
// gets selected index 1; if it returns 2, the wrapper made in setDelegate() passes 30 to the
// caller.
QCoro::Task<> ListItem::runOptions(list_item_detail::Options delegate)
{
    auto show = listItemPresenter().showOptionsDialog;
    if (!show)
        show = programOptionsDialog;
    QPointer<ListItem> self(this);
    pending_ = true;
    std::optional<int> result;
    try {
        auto dialog = show(this, OptionsDialogRequest{delegate.title, delegate.labels, delegate.selected});
        result = co_await std::move(dialog);
    } catch (const std::exception &) {
        result.reset();
    }
    if (!self)
        co_return;
    pending_ = false;
    if (delegate.onChanged)
        delegate.onChanged(result);
}

QCoro::Task<> ListItem::runOpen(list_item_detail::Open delegate)
{
    const ListItemPresenter &presenter = listItemPresenter();
    // The view mode counts as it is at the tap, not as it was when the row was made; a row inside a
    // sheet has no page stack to grow into.
    const bool mobile = presenter.isMobileView ? presenter.isMobileView() : defaultIsMobileView();
    const bool grow = extendType(this, mobile) == SheetType::page;
    // The chosen hook is copied, so replacing it in the presenter while the view is open does not
    // disturb this call. Any sheet type other than page goes to showExtend.
    const auto open = grow ? presenter.openContainer : presenter.showExtend;
    // Leaves before pending_ is set, so the row answers a later tap once the hook has been filled
    // in.
    if (!open)
        co_return;
    QPointer<ListItem> self(this);
    pending_ = true;
    std::optional<QVariant> result;
    try {
        auto shown = open(this, delegate.request);
        result = co_await std::move(shown);
    } catch (const std::exception &) {
        result.reset();
    }
    if (!self)
        co_return;
    pending_ = false;
    if (delegate.onChanged)
        delegate.onChanged(result);
}

bool ListItem::isChecked() const
{
    // A switch row answers from its delegate, the value the caller last gave, and not from the
    // switch widget. A radio row answers from its radio, which syncRadio() keeps in step with the
    // group.
    if (const auto *toggle = std::get_if<SwitchDelegate>(&delegate_))
        return toggle->value;
    return radio_ && radio_->isSelected();
}

QAccessible::Role ListItem::accessibleRole() const
{
    switch (kind()) {
    case Kind::toggle:
        return QAccessible::CheckBox;
    case Kind::radio:
        return QAccessible::RadioButton;
    case Kind::plain:
        return isInteractive() ? QAccessible::Button : QAccessible::StaticText;
    default:
        return QAccessible::Button;
    }
}

void ListItem::addAccessibleState(QAccessible::State &state) const
{
    switch (kind()) {
    case Kind::toggle:
    case Kind::radio:
        state.checkable = true;
        state.checked = isChecked();
        break;
    case Kind::input:
    case Kind::options:
        // A tap opens a dialog.
        state.hasPopup = true;
        break;
    default:
        break;
    }
}

QStringList ListItem::accessibleActions() const
{
    if (!isInteractive())
        return {};
    if (kind() == Kind::toggle)
        return {QAccessibleActionInterface::toggleAction()};
    return {QAccessibleActionInterface::pressAction()};
}

// The action name can be ignored: accessibleActions() offers one action at most, and toggle and
// press both mean a tap.
void ListItem::doAccessibleAction(const QString &)
{
    tap();
}

ListTileMetrics ListItem::metrics() const
{
    ListTileMetrics m;
    m.padding = options_.padding;
    m.horizontalTitleGap = options_.horizontalTitleGap;
    m.minVerticalPadding = options_.minVerticalPadding;
    m.minTileHeight = options_.minTileHeight;
    m.titleAlignment = options_.tileTitleAlignment;
    m.titleMaxLines = options_.titleMaxLines;
    m.subtitleMaxLines = options_.subtitleMaxLines;
    return m;
}

// Measures one end in a fixed order of precedence: the switch or radio, then the slot's widget,
// then its icon, else 0 × 0. paintEvent() and placeChildren() follow the same order, and the three
// have to agree.
QSizeF ListItem::slotSize(const TileSlot &slot, QWidget *control) const
{
    // A widget's own size limits win over its hint (a check box boxed to 24 × 24).
    auto bounded = [](const QWidget *widget) {
        // The minimum is applied after the maximum and so wins over it. A hint of 40 × 40 with a
        // maximum of 24 × 24 gives 24 × 24, and a widget without a hint (-1 × -1) or minimum
        // counts as 0 × 0.
        return widget->sizeHint()
            .boundedTo(widget->maximumSize())
            .expandedTo(widget->minimumSize())
            .expandedTo(QSize(0, 0));
    };
    if (control)
        return bounded(control);
    if (slot.widget)
        return bounded(slot.widget);
    if (hasIcon(slot.icon))
        return {listTile::iconSize, listTile::iconSize};
    return {0, 0};
}

ListTileLayout ListItem::layoutFor(int width) const
{
    // Width is the only key. A change to texts, metrics, ends or theme must go through relayout(),
    // or the old geometry would be returned here.
    if (layoutCache_ && layoutCache_->first == width)
        return layoutCache_->second;
    ListTileLayout layout =
        layoutListTile(metrics(), width, slotSize(options_.leading, radio_),
                       slotSize(options_.trailing, switch_), options_.title, options_.subtitle);
    layoutCache_ = std::make_pair(width, layout);
    return layout;
}

void ListItem::relayout()
{
    // Has to come first: placeChildren() below calls layoutFor() and would otherwise place the
    // children by the old layout.
    layoutCache_.reset();
    updateGeometry();
    placeChildren();
    update();
}

void ListItem::placeChildren()
{
    const ListTileLayout layout = layoutFor(width());
    QWidget *leading = radio_ ? radio_ : options_.leading.widget;
    QWidget *trailing = switch_ ? switch_ : options_.trailing.widget;
    if (leading)
        leading->setGeometry(layout.leading.toAlignedRect());
    if (trailing)
        trailing->setGeometry(layout.trailing.toAlignedRect());
}

QSize ListItem::sizeHint() const
{
    // This natural width also sets the height until the row is first resized. Before that, width()
    // holds only Qt's default, hence the WA_Resized test below.
    const int width =
        int(naturalListTileWidth(metrics(), slotSize(options_.leading, radio_),
                                 slotSize(options_.trailing, switch_), options_.title, options_.subtitle));
    // The row's height is fixed for the width it has: once placed, a subtitle that wraps there takes
    // its lines instead of being cut to the height of its natural, unwrapped width.
    return {width, heightForWidth(this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : width)};
}

QSize ListItem::minimumSizeHint() const
{
    // A width of 0 lets a layout make the row as narrow as it likes. The height is taken at the
    // current width, with at least 1 so that the layout is never asked for a width of 0.
    return {0, heightForWidth(std::max(width(), 1))};
}

int ListItem::heightForWidth(int width) const
{
    return int(layoutFor(width).height);
}

void ListItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const ListTileLayout layout = layoutFor(width());

    if (isInteractive()) {
        QPainterPath shape;
        shape.addRect(rect());
        // Ink and focus marks are painted first so that icons and text lie on top of them.
        ink_->paint(painter, shape, colors.onSurface);
        if (focusShown()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape, style::withOpacity(colors.onSurface, style::stateLayer::focus));
            painter.setPen(QPen(colors.secondary, 2));
            painter.setBrush(Qt::NoBrush);
            // A pen 2 wide reaches 1 to either side of its path, so the path is moved in by 1 to
            // keep the ring inside the row: a 200 × 48 row gets a 198 × 46 outline.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kFocusRadius, kFocusRadius);
        }
    }
    if (!radio_ && !options_.leading.widget && hasIcon(options_.leading.icon))
        paintIconSource(painter, options_.leading.icon, layout.leading, colors.onSurfaceVariant);
    if (!switch_ && !options_.trailing.widget && hasIcon(options_.trailing.icon))
        paintIconSource(painter, options_.trailing.icon, layout.trailing, colors.onSurfaceVariant);
    paintListTileText(painter, layout, titleColor_.value_or(colors.onSurface), colors.onSurfaceVariant);
}

void ListItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height the layout was given came from the width the row had then.
    if (event->oldSize().width() != width())
        updateGeometry();
    placeChildren();
}

void ListItem::mousePressEvent(QMouseEvent *event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, so a row that does not act leaves clicks
        // to whatever holds it.
        event->ignore();
        return;
    }
    ink_->press(event->position());
}

void ListItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The ink doubles as the record of the press: a release counts only while the ink still reads
    // as pressed.
    if (!isInteractive() || event->button() != Qt::LeftButton || !ink_->isPressed()) {
        event->ignore();
        return;
    }
    // The ink is released before the tap, as the tap can run a callback that deletes the row. A
    // press dragged off the row and released there ends the ink without a tap.
    ink_->release();
    if (rect().contains(event->position().toPoint()))
        tap();
}

void ListItem::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is left out so that holding the key down taps once. Such repeats and all other
    // keys go to QWidget.
    if (isInteractive() && isActivationKey(event) && !event->isAutoRepeat())
        tap();
    else
        QWidget::keyPressEvent(event);
}

void ListItem::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(isInteractive());
    QWidget::enterEvent(event);
}

void ListItem::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    if (ink_->isPressed())
        ink_->cancel();
    QWidget::leaveEvent(event);
}

void ListItem::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A row can be built before its host has a group, and adding one sends the row no signal.
    // Looking again on show picks it up.
    syncRadio();
}

bool ListItem::event(QEvent *event)
{
    // A radio row looks its group up again whenever it moves to another parent.
    if (event->type() == QEvent::ParentChange)
        syncRadio();
    return QWidget::event(event);
}
