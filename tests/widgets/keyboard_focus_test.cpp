#include "widget_fixture.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <functional>

namespace {

class FocusButton : public KeyboardFocusShown<QAbstractButton>
{
  public:
    using KeyboardFocusShown::KeyboardFocusShown;
    using KeyboardFocusShown::focusShown;

  protected:
    void paintEvent(QPaintEvent *) override {}
};

using KeyboardFocusTest = WidgetTest;

// The focus shows where the keyboard moved it, and not where the toolkit handed it on because the
// control that held it went away (hidden, or disabled while it works): the toolkit gives that reason
// as a Tab too.
TEST_F(KeyboardFocusTest, FocusHandedOnByTheToolkitShowsNoRing)
{
    struct Case
    {
        const char *name;
        std::function<void(QWidget *holder)> move;
        bool shown;
    };
    const Case cases[] = {
        {"Tab pressed", [](QWidget *holder) {
             QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
             QApplication::sendEvent(holder, &tab);
         }, true},
        {"holder hidden", [](QWidget *holder) { holder->hide(); }, false},
        {"holder disabled", [](QWidget *holder) { holder->setEnabled(false); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *holder = new FocusButton(&window);
        auto *next = new FocusButton(&window);
        for (FocusButton *button : {holder, next}) {
            button->setFocusPolicy(Qt::StrongFocus);
            button->setFixedSize(40, 40);
            row->addWidget(button);
        }
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        holder->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(holder->hasFocus());
        EXPECT_FALSE(holder->focusShown());

        c.move(holder);
        QApplication::processEvents();
        ASSERT_TRUE(next->hasFocus());
        EXPECT_EQ(next->focusShown(), c.shown);
    }
}

} // namespace
