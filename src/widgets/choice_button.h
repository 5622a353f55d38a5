#pragma once

// A button that stands for one of several choices (a period, a payment method): checked while it is the
// chosen one, which is what assistive technology reads. A click does not check or uncheck it; whoever
// holds the choice does, through setChosen.
template <class Base> class ChoiceButton : public Base
{
  public:
    using Base::Base;

    void setChosen(bool chosen)
    {
        this->setCheckable(true);
        this->setChecked(chosen);
    }

  protected:
    void nextCheckState() override {}
};
