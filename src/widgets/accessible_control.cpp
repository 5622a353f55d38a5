#include "widgets/accessible_control.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

class ControlInterface : public QAccessibleWidget
{
  public:
    explicit ControlInterface(QWidget *widget) : QAccessibleWidget(widget) {}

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
                name = w->toolTip();
            return name;
        }
        case QAccessible::Description: {
            QString detail = w->accessibleDescription();
            if (detail.isEmpty())
                detail = c->accessibleDetail();
            // The tooltip describes a control named by its own text; one named by the tooltip is not
            // described by it again.
            const bool namedByTooltip = w->accessibleName().isEmpty() && c->accessibleText().isEmpty();
            if (detail.isEmpty() && !namedByTooltip)
                detail = w->toolTip();
            return detail;
        }
        case QAccessible::Value:
            return c->accessibleValue();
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

  private:
    // Asked afresh each time: while the widget is being destroyed its control part is gone already, and
    // the interface then answers as a plain widget.
    AccessibleControl *control() const { return dynamic_cast<AccessibleControl *>(widget()); }
};

QAccessibleInterface *controlInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !dynamic_cast<AccessibleControl *>(object))
        return nullptr;
    return new ControlInterface(widget);
}

} // namespace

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
    return dynamic_cast<QWidget *>(this);
}

void AccessibleControl::accessibleNameChanged()
{
    if (QWidget *w = asWidget(); w && QAccessible::isActive()) {
        QAccessibleEvent event(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleControl::accessibleValueChanged()
{
    if (QWidget *w = asWidget(); w && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(w, accessibleValue());
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleControl::accessibleStateChanged(QAccessible::State changed)
{
    if (QWidget *w = asWidget(); w && QAccessible::isActive()) {
        QAccessibleStateChangeEvent event(w, changed);
        QAccessible::updateAccessibility(&event);
    }
}
