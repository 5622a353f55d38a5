#include "widgets/accessible_control.h"

#include <QAbstractScrollArea>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMovie>
#include <QPicture>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <functional>
#include <map>

namespace {

// What the bus reads is plain text. A tooltip that the toolkit shows as markup (a paragraph around the
// text, so that the tip shows it as written) is read without it; a control's own text is plain already,
// whatever it holds.
QString plainToolTipText(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText().trimmed();
}

void addStates(QAccessible::State &into, const QAccessible::State &extra)
{
    // The states are one word of flags.
    static_assert(sizeof(QAccessible::State) == sizeof(quint64));
    into = std::bit_cast<QAccessible::State>(std::bit_cast<quint64>(into) | std::bit_cast<quint64>(extra));
}

std::function<void(QAccessibleEvent *)> &changeObserver()
{
    static std::function<void(QAccessibleEvent *)> observer;
    return observer;
}

// Whether anyone hears of a change: assistive technology, or the observer. Nobody listening, a change
// costs nothing.
bool heard()
{
    return QAccessible::isActive() || bool(changeObserver());
}

void tell(QAccessibleEvent &event)
{
    if (const auto &observer = changeObserver())
        observer(&event);
    QAccessible::updateAccessibility(&event);
}

void tellState(QAccessibleInterface *face, QAccessible::State changed)
{
    QAccessibleStateChangeEvent event(face, changed);
    tell(event);
    // A selection that comes or goes is told as such too: the bus reads the selected state from these.
    if (changed.selected) {
        QAccessibleEvent selection(face, face->state().selected ? QAccessible::Selection
                                                                : QAccessible::SelectionRemove);
        tell(selection);
    }
}

AccessibleControl *controlOf(QObject *object)
{
    return dynamic_cast<AccessibleControl *>(object);
}

// The dynamic property that marks a part of a control (makeAccessiblePart).
constexpr const char *partProperty = "accessiblePart";

// The choice `box` does nothing but wrap, when `box` stands in a group of choices: a plain widget that is
// no control, holding one widget, a radio button. Null otherwise.
QWidget *wrappedChoice(QWidget *box)
{
    if (!box || controlOf(box) || !box->parentWidget())
        return nullptr;
    const AccessibleControl *group = controlOf(box->parentWidget());
    if (!group || group->accessibleRole() != QAccessible::Grouping)
        return nullptr;
    QWidget *only = nullptr;
    for (QObject *object : box->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        if (only)
            return nullptr;
        only = child;
    }
    const AccessibleControl *choice = controlOf(only);
    return choice && choice->accessibleRole() == QAccessible::RadioButton ? only : nullptr;
}

// Where a control's items can be seen, in its coordinates: a scroll area shows them through its viewport.
QRegion shownRegion(const QWidget *widget)
{
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
        return area->viewport()->visibleRegion().translated(area->viewport()->pos());
    return widget->visibleRegion();
}

// One painted item of a control. It asks the control afresh each time, so it never holds a stale answer;
// it only remembers the name it last reported, to tell the bus when that changes.
class ItemInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
  public:
    ItemInterface(QWidget *widget, int index) : widget_(widget), index_(index)
    {
        lastName_ = text(QAccessible::Name);
    }

    bool isValid() const override
    {
        const AccessibleControl *c = control();
        return c && index_ < c->accessibleItemCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override
    {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return accessibleShownName(item().text);
        case QAccessible::Description:
            return accessibleShownText(item().detail);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = item().rect;
        return {widget_->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override { return isValid() ? item().role : QAccessible::NoRole; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const AccessibleControl *c = control();
        const AccessibleItem item = this->item();
        addStates(s, item.state);
        s.disabled = !widget_->isEnabled();
        s.focusable = widget_->focusPolicy() != Qt::NoFocus;
        s.focused = widget_->hasFocus() && c->accessibleCurrentItem() == index_;
        if (!widget_->isVisible())
            s.invisible = true;
        else if (!shownRegion(widget_).intersects(item.rect))
            s.offscreen = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return isValid() ? item().actions : QStringList(); }
    void doAction(const QString &action) override
    {
        if (isValid() && actionNames().contains(action))
            control()->doAccessibleItemAction(index_, action);
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        return isValid() ? item().keys.value(action) : QStringList();
    }

    const QWidget *widget() const { return widget_.data(); }
    int index() const { return index_; }

    // Whether the name differs from the one last reported; it is the one reported from now on.
    bool takeRename()
    {
        const QString name = text(QAccessible::Name);
        if (name == lastName_)
            return false;
        lastName_ = name;
        return true;
    }

  private:
    AccessibleControl *control() const { return widget_ ? controlOf(widget_.data()) : nullptr; }
    AccessibleItem item() const { return control()->accessibleItem(index_); }

    QPointer<QWidget> widget_;
    int index_;
    QString lastName_;
};

class ControlInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
  public:
    explicit ControlInterface(QWidget *widget) : QAccessibleWidget(widget) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            const AccessibleControl *c = control();
            return c && c->accessibleRange() ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return range().current; }
    void setCurrentValue(const QVariant &value) override
    {
        if (AccessibleControl *c = control(); c && c->accessibleRange() && value.canConvert<double>())
            c->setAccessibleCurrent(value.toDouble());
    }
    QVariant maximumValue() const override { return range().maximum; }
    QVariant minimumValue() const override { return range().minimum; }
    QVariant minimumStepSize() const override { return range().step; }
    ~ControlInterface() override
    {
        for (const auto &made : items_)
            dropItem(made.second);
    }

    QAccessible::Role role() const override
    {
        const AccessibleControl *c = control();
        return c ? c->accessibleRole() : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text kind) const override
    {
        const AccessibleControl *c = control();
        if (!c)
            return QAccessibleWidget::text(kind);
        const QWidget *w = widget();
        switch (kind) {
        case QAccessible::Name: {
            QString name = w->accessibleName();
            if (name.isEmpty())
                name = c->accessibleText();
            if (name.isEmpty())
                name = plainToolTipText(w->toolTip());
            return accessibleShownName(name);
        }
        case QAccessible::Description: {
            QString detail = w->accessibleDescription();
            if (detail.isEmpty())
                detail = c->accessibleDetail();
            // The tooltip describes a control named by its own text; one named by the tooltip is not
            // described by it again, nor is one whose tooltip only repeats its name (a cut label's).
            const bool namedByTooltip = w->accessibleName().isEmpty() && c->accessibleText().isEmpty();
            const QString tip = plainToolTipText(w->toolTip());
            if (detail.isEmpty() && !namedByTooltip)
                detail = tip;
            // Nor is a control described by its own name again (a cut chip's tooltip).
            detail = accessibleShownText(detail);
            return detail.trimmed() == text(QAccessible::Name) ? QString() : detail;
        }
        case QAccessible::Value:
            return accessibleShownText(c->accessibleValue());
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const AccessibleControl *c = control())
            c->addAccessibleState(s);
        return s;
    }

    QStringList actionNames() const override
    {
        const AccessibleControl *c = control();
        QStringList names = c ? c->accessibleActions() : QStringList();
        for (const QString &name : QAccessibleWidget::actionNames())
            if (!names.contains(name))
                names << name;
        return names;
    }

    void doAction(const QString &action) override
    {
        AccessibleControl *c = control();
        if (c && c->accessibleActions().contains(action))
            c->doAccessibleAction(action);
        else
            QAccessibleWidget::doAction(action);
    }

    int childCount() const override { return widgetCount() + itemCount(); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> widgets = widgetChildren();
        if (index < 0)
            return nullptr;
        if (index < widgets.size())
            return widgets.at(index);
        return item(index - int(widgets.size()));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const auto *item = dynamic_cast<const ItemInterface *>(child))
            return item->widget() == widget() && item->isValid() ? widgetCount() + item->index() : -1;
        return int(widgetChildren().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (const AccessibleControl *c = control(); c && itemCount() > 0) {
            if (QAccessibleInterface *hit = item(c->accessibleItemAt(widget()->mapFromGlobal(QPoint(x, y)))))
                return hit;
        }
        return itemsAlone() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface *focusChild() const override
    {
        const AccessibleControl *c = control();
        if (c && widget()->hasFocus()) {
            if (QAccessibleInterface *current = item(c->accessibleCurrentItem()))
                return current;
        }
        return itemsAlone() ? nullptr : QAccessibleWidget::focusChild();
    }

    // The interface of item `index`, made on first use; null out of range.
    QAccessibleInterface *item(int index) const
    {
        if (index < 0 || index >= itemCount())
            return nullptr;
        QAccessible::Id &id = items_[index];
        if (!id || !QAccessible::accessibleInterface(id))
            id = QAccessible::registerAccessibleInterface(new ItemInterface(widget(), index));
        return QAccessible::accessibleInterface(id);
    }

    // Follows a change of the items: those made beyond the count go, and with `announce` the bus hears of
    // them and of the new names of the others made. The items never asked for cost nothing.
    void syncItems(bool announce)
    {
        const int count = itemCount();
        for (auto it = items_.begin(); it != items_.end();) {
            auto *face = static_cast<ItemInterface *>(QAccessible::accessibleInterface(it->second));
            if (it->first >= count) {
                if (face && announce) {
                    QAccessibleEvent gone(face, QAccessible::ObjectDestroyed);
                    tell(gone);
                }
                dropItem(it->second);
                it = items_.erase(it);
                continue;
            }
            if (face && announce && face->takeRename()) {
                QAccessibleEvent renamed(face, QAccessible::NameChanged);
                tell(renamed);
            }
            ++it;
        }
    }

  private:
    static void dropItem(QAccessible::Id id)
    {
        if (id && QAccessible::accessibleInterface(id))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool itemsAlone() const { return qobject_cast<const QAbstractScrollArea *>(widget()); }
    // The child widgets the bus sees, in their order: the parts of this control are left out, and so is
    // what a choice frames only to show it (a payment method's icon and texts), which the choice reads as
    // its name and description; a control inside it stays. A group of choices holds each choice itself,
    // through the box a choice may be wrapped in (a colour tile's gesture box), so that a reader counts
    // the choices of the set.
    QList<QAccessibleInterface *> widgetChildren() const
    {
        QList<QAccessibleInterface *> children;
        if (itemsAlone())
            return children;
        const QAccessible::Role own = role();
        const bool choice = own == QAccessible::RadioButton || own == QAccessible::CheckBox;
        for (int i = 0, count = QAccessibleWidget::childCount(); i < count; ++i) {
            QAccessibleInterface *child = QAccessibleWidget::child(i);
            if (!child || AccessibleControl::isAccessiblePart(child->object()))
                continue;
            if (choice && !holdsControl(qobject_cast<const QWidget *>(child->object())))
                continue;
            if (own == QAccessible::Grouping) {
                if (QWidget *wrapped = wrappedChoice(qobject_cast<QWidget *>(child->object())))
                    child = QAccessible::queryAccessibleInterface(wrapped);
            }
            children << child;
        }
        return children;
    }

    QAccessibleInterface *parent() const override
    {
        // A wrapped choice belongs to the group around its box.
        QWidget *box = widget()->parentWidget();
        if (box && box->parentWidget() && wrappedChoice(box) == widget())
            return QAccessible::queryAccessibleInterface(box->parentWidget());
        return QAccessibleWidget::parent();
    }

    // Whether `widget`, or a widget inside it, takes the focus.
    static bool holdsControl(const QWidget *widget)
    {
        if (!widget)
            return false;
        if (widget->focusPolicy() != Qt::NoFocus)
            return true;
        const QList<QWidget *> inside = widget->findChildren<QWidget *>();
        return std::any_of(inside.cbegin(), inside.cend(),
                           [](const QWidget *w) { return w->focusPolicy() != Qt::NoFocus; });
    }
    int widgetCount() const { return int(widgetChildren().size()); }
    int itemCount() const
    {
        const AccessibleControl *c = control();
        return c ? c->accessibleItemCount() : 0;
    }

    // Asked afresh each time: while the widget is being destroyed its control part is gone already, and
    // the interface then answers as a plain widget.
    AccessibleControl *control() const { return controlOf(widget()); }
    AccessibleRange range() const
    {
        const AccessibleControl *c = control();
        return c ? c->accessibleRange().value_or(AccessibleRange{}) : AccessibleRange{};
    }

    // The items made so far, by index.
    mutable std::map<int, QAccessible::Id> items_;
};

// The mark of a page, held by the page: it goes with it.
class PageMark : public QObject
{
  public:
    using QObject::QObject;
    std::function<QString()> title;
};

PageMark *pageMarkOf(const QObject *object)
{
    for (QObject *child : object->children()) {
        if (auto *mark = dynamic_cast<PageMark *>(child))
            return mark;
    }
    return nullptr;
}

class PageInterface : public QAccessibleWidget
{
  public:
    explicit PageInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Pane) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        const PageMark *mark = pageMarkOf(widget());
        return accessibleShownName(mark && mark->title ? mark->title() : shownTitle(widget()));
    }
};

// A label as the toolkit shows it to the bus (its text, or its picture), with the text as the window
// shows it: a label is where most texts from outside are drawn.
class LabelInterface : public QAccessibleWidget, public QAccessibleImageInterface
{
  public:
    explicit LabelInterface(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        const QLabel *l = label();
        if (!l->pixmap().isNull() || !l->picture().isNull())
            return QAccessible::Graphic;
        return l->movie() ? QAccessible::Animation : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return accessibleShownText(QAccessibleWidget::text(kind));
        QString name = widget()->accessibleName();
        if (name.isEmpty()) {
            name = label()->text();
            if (label()->textFormat() == Qt::RichText ||
                (label()->textFormat() == Qt::AutoText && Qt::mightBeRichText(name)))
                name = QTextDocumentFragment::fromHtml(name).toPlainText();
        }
        if (name.isEmpty())
            name = QAccessibleWidget::text(kind);
        return accessibleShownName(name);
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QAccessibleInterface *buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
                relations.append({buddy, QAccessible::Labelled});
        }
        return relations;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override
    {
        return accessibleShownText(plainToolTipText(widget()->toolTip()));
    }
    QSize imageSize() const override { return label()->pixmap().deviceIndependentSize().toSize(); }
    QPoint imagePosition() const override { return rect().topLeft(); }

  private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
};

QAccessibleInterface *controlInterface(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (controlOf(object))
        return new ControlInterface(widget);
    if (pageMarkOf(object))
        return new PageInterface(widget);
    // The toolkit's own classes are answered at their own level of the class walk, so that an interface
    // made for a class derived from them still wins.
    if (className == QLatin1String(QLabel::staticMetaObject.className()))
        return new LabelInterface(static_cast<QLabel *>(widget));
    // A stack of pages only shows one of them: a plain container, which a reader passes over (the
    // toolkit's own "layered pane" is spoken on every focus move into a page).
    if (className == QLatin1String(QStackedWidget::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Client);
    return nullptr;
}

ControlInterface *interfaceOf(QWidget *widget)
{
    return widget ? dynamic_cast<ControlInterface *>(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

} // namespace

AccessibleItem AccessibleItem::pageTab(const QString &text, const QRect &rect, bool selected)
{
    AccessibleItem item;
    item.role = QAccessible::PageTab;
    item.text = text;
    item.rect = rect;
    item.state.selectable = true;
    item.state.selected = selected;
    item.actions = {QAccessibleActionInterface::pressAction()};
    return item;
}

void observeAccessibleChanges(std::function<void(QAccessibleEvent *)> observer)
{
    changeObserver() = std::move(observer);
}

QString shownTitle(const QWidget *widget)
{
    if (!widget)
        return {};
    // Breadth first: the outermost titled part names it.
    QList<const QWidget *> level{widget};
    while (!level.isEmpty()) {
        QList<const QWidget *> next;
        for (const QWidget *part : std::as_const(level)) {
            if (part != widget && !part->isVisibleTo(widget))
                continue;
            if (!part->windowTitle().isEmpty())
                return part->windowTitle();
            for (QObject *child : part->children()) {
                if (child->isWidgetType())
                    next.append(static_cast<const QWidget *>(child));
            }
        }
        level = std::move(next);
    }
    return {};
}

void markAccessiblePage(QWidget *page, std::function<QString()> title)
{
    if (!page)
        return;
    installAccessibleControls();
    PageMark *mark = pageMarkOf(page);
    if (!mark) {
        mark = new PageMark(page);
        // An interface made before the mark (the bus asks for a widget as soon as it has a parent) answers
        // as a plain widget: it goes, and the next question makes the page's.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(page);
        if (face && !dynamic_cast<PageInterface *>(face))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    }
    mark->title = std::move(title);
}

void installAccessibleControls()
{
    static const bool installed = [] {
        QAccessible::installFactory(&controlInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

AccessibleControl::AccessibleControl()
{
    installAccessibleControls();
}

QWidget *AccessibleControl::asWidget()
{
    // A part tells the bus nothing: its control tells what changes.
    auto *widget = dynamic_cast<QWidget *>(this);
    return widget && !isAccessiblePart(widget) ? widget : nullptr;
}

void AccessibleControl::makeAccessiblePart(QWidget *part)
{
    part->setProperty(partProperty, true);
}

bool AccessibleControl::isAccessiblePart(const QObject *object)
{
    return object && object->property(partProperty).toBool();
}

namespace {

// What accessibleShownText makes of `text`, stopped once it holds more than `enough` characters: a name
// of a megabyte costs what the bus is told of it.
QString shownPrefix(QStringView text, qsizetype enough)
{
    QString shown;
    shown.reserve(std::min(text.size(), enough + 1));
    for (const QChar c : text) {
        if (shown.size() > enough)
            break;
        const char16_t u = c.unicode();
        // Line and paragraph breaks and tabs part words, as on the screen.
        if (u == u'\t' || u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 ||
            u == 0x2029) {
            shown += u' ';
            continue;
        }
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        // Embeddings, overrides and isolates of a direction, and the direction marks: they order what is
        // drawn and draw nothing. So do the zero-width space and the byte-order mark.
        const bool direction = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
                               u == 0x200F || u == 0x061C;
        if (!control && !direction && u != 0x200B && u != 0xFEFF)
            shown += c;
    }
    return shown;
}

} // namespace

QString accessibleShownText(const QString &text)
{
    return shownPrefix(text, text.size());
}

QString accessibleShownName(const QString &text)
{
    // Blanks at the start are dropped: a name of a megabyte of them and then words still reads its words.
    qsizetype start = 0;
    while (start < text.size() &&
           (text.at(start).isSpace() || text.at(start).category() == QChar::Other_Control))
        ++start;
    QString name = shownPrefix(QStringView(text).mid(start), accessibleNameLimit).trimmed();
    if (name.size() <= accessibleNameLimit)
        return name;
    qsizetype cut = accessibleNameLimit;
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    name.truncate(cut);
    return name + u'…';
}

int AccessibleControl::accessibleItemAt(const QPoint &position) const
{
    for (int i = 0, count = accessibleItemCount(); i < count; ++i) {
        if (accessibleItem(i).rect.contains(position))
            return i;
    }
    return -1;
}

bool AccessibleControl::accessibleChangesHeard()
{
    return heard();
}

QString AccessibleControl::enclosingText(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *c = dynamic_cast<const AccessibleControl *>(w)) {
            const QString text = w->accessibleName().isEmpty() ? c->accessibleText() : w->accessibleName();
            if (!text.isEmpty())
                return text;
        }
        if (w->isWindow())
            break;
    }
    return {};
}

QString AccessibleControl::contentText(const QWidget *widget)
{
    QStringList texts;
    const std::function<void(QWidget *, bool)> collect = [&](QWidget *w, bool root) {
        // A control of its own is read on its own; a scroll area that takes the focus only frames what
        // it shows (a dialog's question).
        const bool control =
            w->focusPolicy() != Qt::NoFocus && w->isEnabled() && !qobject_cast<QScrollArea *>(w);
        if (!root && (w->isWindow() || w->isHidden() || control))
            return;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        if (!face)
            return;
        const QAccessible::Role role = face->role();
        if (role == QAccessible::StaticText || role == QAccessible::Heading) {
            const QString text = face->text(QAccessible::Name).trimmed();
            if (!text.isEmpty())
                texts << text;
            return;
        }
        for (QObject *object : w->children()) {
            if (auto *child = qobject_cast<QWidget *>(object))
                collect(child, false);
        }
    };
    if (widget)
        collect(const_cast<QWidget *>(widget), true);
    return texts.join(QStringLiteral(", "));
}

void AccessibleControl::accessibleNameChanged()
{
    if (QWidget *w = asWidget(); w && heard()) {
        QAccessibleEvent event(w, QAccessible::NameChanged);
        tell(event);
    }
}

void AccessibleControl::accessibleDescriptionChanged()
{
    if (QWidget *w = asWidget(); w && heard()) {
        QAccessibleEvent event(w, QAccessible::DescriptionChanged);
        tell(event);
    }
}

void AccessibleControl::accessibleValueChanged()
{
    if (QWidget *w = asWidget(); w && heard()) {
        // A figure within bounds is told as the figure, which the bus reads through its value.
        const std::optional<AccessibleRange> range = accessibleRange();
        QAccessibleValueChangeEvent event(w, range ? QVariant(range->current) : QVariant(accessibleValue()));
        tell(event);
    }
}

void AccessibleControl::accessibleStateChanged(QAccessible::State changed)
{
    // A hidden control's changes reach nobody (the narrow tab bar under the wide layout's rail).
    if (QWidget *w = asWidget(); w && w->isVisible() && heard()) {
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w))
            tellState(face, changed);
    }
}

void AccessibleControl::accessibleItemsChanged()
{
    if (ControlInterface *face = interfaceOf(asWidget()))
        face->syncItems(heard());
}

void AccessibleControl::accessibleCurrentItemChanged()
{
    QWidget *w = asWidget();
    if (!w || !w->hasFocus() || !heard())
        return;
    if (ControlInterface *face = interfaceOf(w)) {
        if (QAccessibleInterface *current = face->item(accessibleCurrentItem())) {
            QAccessibleEvent event(current, QAccessible::Focus);
            tell(event);
        }
    }
}

void AccessibleControl::accessibleFocusEntered()
{
    // The toolkit tells the bus of the control's own focus once its focus-in is over: the item follows it.
    QPointer<QWidget> w = asWidget();
    if (!w || !heard())
        return;
    QMetaObject::invokeMethod(
        w,
        [w] {
            if (AccessibleControl *c = w ? controlOf(w.data()) : nullptr)
                c->accessibleCurrentItemChanged();
        },
        Qt::QueuedConnection);
}

void AccessibleControl::accessibleItemNameChanged(int index)
{
    if (!heard())
        return;
    if (ControlInterface *face = interfaceOf(asWidget())) {
        if (auto *item = static_cast<ItemInterface *>(face->item(index))) {
            item->takeRename();
            QAccessibleEvent event(item, QAccessible::NameChanged);
            tell(event);
        }
    }
}

void AccessibleControl::accessibleItemStateChanged(int index, QAccessible::State changed)
{
    if (QWidget *w = asWidget(); !w || !w->isVisible() || !heard())
        return;
    if (ControlInterface *face = interfaceOf(asWidget())) {
        if (QAccessibleInterface *item = face->item(index)) {
            tellState(item, changed);
        }
    }
}
