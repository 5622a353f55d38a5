#pragma once

#include "widgets/accessible_control.h"

#include <QAccessibleActionInterface>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <type_traits>

namespace choice_button_detail {
struct NoControl
{
};
} // namespace choice_button_detail

// A button that stands for one of several choices (a period, a payment method, an outbound mode): checked
// while it is the chosen one. A click does not check or uncheck it; whoever holds the choice does, through
// setChosen. Assistive technology reads it as a radio button, checked while chosen, named by its text
// (else by the texts it frames); put the choices of one set in a ChoiceGroup.
template <class Base>
class ChoiceButton : public Base,
                     public std::conditional_t<std::is_base_of_v<AccessibleControl, Base>,
                                               choice_button_detail::NoControl, AccessibleControl>
{
  public:
    using Base::Base;

    void setChosen(bool chosen)
    {
        this->setCheckable(true);
        this->setChecked(chosen);
    }

    // A button that was never made a choice stays a plain button.
    QAccessible::Role accessibleRole() const override
    {
        return this->isCheckable() ? QAccessible::RadioButton : QAccessible::Button;
    }
    QString accessibleText() const override
    {
        const QString text = this->text();
        return text.isEmpty() ? AccessibleControl::contentText(this) : text;
    }
    void addAccessibleState(QAccessible::State &state) const override
    {
        if constexpr (std::is_base_of_v<AccessibleControl, Base>)
            Base::addAccessibleState(state);
        state.pressed = this->isDown();
        state.checkable = this->isCheckable();
        state.checked = this->isChecked();
    }
    QStringList accessibleActions() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAccessibleAction(const QString &action) override
    {
        if constexpr (std::is_base_of_v<AccessibleControl, Base>)
            Base::doAccessibleAction(action);
        else if (this->isEnabled())
            this->click();
    }

  protected:
    void nextCheckState() override {}
};

// The box that holds the choices of one set, of which one is made (the periods of a plan, the payment
// methods, the outbound modes, the theme modes, the colours): assistive technology reads it as a group
// around them, named by `name` when it is given (the heading shown above it), so that a reader tells the
// choices as one set, and which of them it is on. Hold nothing but the choices in it: a reader counts
// what the group holds.
class ChoiceGroup : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit ChoiceGroup(QWidget *parent = nullptr);
    // `name` is asked whenever the bus reads the group, so it follows the window's language.
    void setAccessibleGroupName(std::function<QString()> name);

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleText() const override { return name_ ? name_() : QString(); }

  private:
    std::function<QString()> name_;
};
