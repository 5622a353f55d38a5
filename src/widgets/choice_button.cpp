/*
 * Stores the group's naming callback before reporting that the name changed.
 */
#include "widgets/choice_button.h"

ChoiceGroup::ChoiceGroup(QWidget *parent) : QWidget(parent) {}

void ChoiceGroup::setAccessibleGroupName(std::function<QString()> name)
{
    name_ = std::move(name);
    accessibleNameChanged();
}
