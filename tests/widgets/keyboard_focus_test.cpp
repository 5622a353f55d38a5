#include "pages/account/support_entry_row.h"
#include "pages/home/checkin_dialog.h"
#include "pages/views/view_controls.h"
#include "widget_fixture.h"
#include "widgets/card.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_view.h"
#include "widgets/modal_route.h"
#include "widgets/side_bar.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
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
// control that held it went away (hidden, disabled while it works, or deleted): the toolkit gives that
// reason as a Tab too.
TEST_F(KeyboardFocusTest, FocusHandedOnByTheToolkitShowsNoRing)
{
    struct Case
    {
        const char *name;
        std::function<void(QWidget *holder)> move;
        bool shown;
    };
    const Case cases[] = {
        {"Tab pressed",
         [](QWidget *holder) {
             QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
             QApplication::sendEvent(holder, &tab);
         },
         true},
        {"holder hidden", [](QWidget *holder) { holder->hide(); }, false},
        {"holder disabled", [](QWidget *holder) { holder->setEnabled(false); }, false},
        // A list rebuilt under the pointer deletes the pressed control and hands the focus on.
        {"holder deleted",
         [](QWidget *holder) {
             QWidget *next = holder->nextInFocusChain();
             delete holder;
             next->setFocus(Qt::TabFocusReason);
         },
         false},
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

// Moves the fake clock and the event loop on until `done` holds (at most ten seconds of real time).
bool waitFor(const std::function<bool()> &done, FakeClock &clock)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 10000)
            return false;
        clock.advance(16ms);
        QApplication::processEvents();
    }
    return true;
}

QImage drawn(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

void pressTab(QWidget *from)
{
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(from, &tab);
}

// Shows `window` active, with a control of its own in its bottom right corner (Tab goes from there to
// the window's first control) given the focus as a click gives it; the focus arrives with the event loop.
QWidget *showWithAClickedStart(QWidget &window)
{
    auto *start = new QWidget(&window);
    start->setFocusPolicy(Qt::StrongFocus);
    start->setGeometry(window.width() - 50, window.height() - 50, 20, 20);
    window.show();
    QApplication::setActiveWindow(&window);
    start->setFocus(Qt::MouseFocusReason);
    return start;
}

struct Control
{
    const char *name;
    std::function<QWidget *(QWidget *window)> make;
};

const Control controls[] = {
    {"button",
     [](QWidget *window) { return new IconButton(Icons::refresh, &AppLocalizations::refresh, window); }},
    {"rail",
     [](QWidget *window) {
         auto *rail = new NavigationRail(window);
         rail->setItems({SideBarItem{QStringLiteral("Dashboard"), QIcon(), true},
                         SideBarItem{QStringLiteral("Logs"), QIcon(), false}});
         rail->resize(rail->sizeHint().width(), 240);
         return rail;
     }},
    {"card",
     [](QWidget *window) {
         auto *card = new CommonCard(
             CommonCardOptions{.onPressed = [] {}, .child = new QLabel(QStringLiteral("Card"))}, window);
         card->resize(160, 60);
         return card;
     }},
    {"list row",
     [](QWidget *window) {
         auto *view =
             new ListItemView(new ListItemViewDelegate(ListItemViewDelegate::RowStyle::decoration), window);
         auto *model = new QStandardItemModel(view);
         model->appendRow(new QStandardItem(QStringLiteral("Row")));
         view->setModel(model);
         view->setCurrentIndex(model->index(0, 0));
         view->resize(200, 120);
         return view;
     }},
};

// A control the keyboard put the focus on shows it again when the focus comes back to it, whatever
// brought it back (a dialog closed over it, its window in front again), and stops showing it once the
// pointer is pressed in the window.
TEST_F(KeyboardFocusTest, TheFocusStaysShownWhenItComesBackUntilThePointerIsUsed)
{
    struct Away
    {
        const char *name;
        std::function<void(QWidget *window)> goAndComeBack;
    };
    const Away aways[] = {
        {"a dialog closed",
         [this](QWidget *window) {
             auto *ok = new DialogTextButton(QStringLiteral("OK"));
             auto shown = showCommonDialog(window, ok);
             ASSERT_TRUE(waitFor([ok] { return ok->hasFocus(); }, clock));
             ModalRoute::topmost(window)->pop();
             ASSERT_TRUE(waitFor([&shown] { return shown.isReady(); }, clock));
         }},
        {"another window in front and back",
         [this](QWidget *window) {
             QWidget other;
             other.resize(100, 100);
             other.show();
             QApplication::setActiveWindow(&other);
             ASSERT_TRUE(waitFor([window] { return !window->isActiveWindow(); }, clock));
             QApplication::setActiveWindow(window);
             ASSERT_TRUE(waitFor([window] { return window->isActiveWindow(); }, clock));
         }},
    };
    for (const Control &control : controls) {
        for (const Away &away : aways) {
            SCOPED_TRACE(testing::Message() << control.name << ", " << away.name);
            QWidget window;
            window.resize(480, 320);
            QWidget *widget = control.make(&window);
            widget->move(10, 10);
            QWidget *start = showWithAClickedStart(window);
            ASSERT_TRUE(waitFor([start] { return start->hasFocus(); }, clock));
            const QImage plain = drawn(widget);

            pressTab(start);
            ASSERT_TRUE(widget->hasFocus());
            EXPECT_NE(drawn(widget), plain);

            away.goAndComeBack(&window);
            ASSERT_TRUE(waitFor([widget] { return widget->hasFocus(); }, clock));
            EXPECT_NE(drawn(widget), plain);

            input::click(&window, QPoint(300, 200));
            ASSERT_TRUE(widget->hasFocus());
            EXPECT_EQ(drawn(widget), plain);
        }
    }
}

// Clicks on the rail's destinations, once the keyboard put the focus on it, leave no ring: the rail
// keeps the focus (a click does not take it), the keyboard does not.
TEST_F(KeyboardFocusTest, ClicksOnTheRailHideItsRing)
{
    QWidget window;
    window.resize(300, 300);
    QWidget *rail = controls[1].make(&window);
    QWidget *start = showWithAClickedStart(window);
    ASSERT_TRUE(waitFor([start] { return start->hasFocus(); }, clock));
    const QImage plain = drawn(rail);
    pressTab(start);
    ASSERT_TRUE(rail->hasFocus());
    ASSERT_NE(drawn(rail), plain);

    input::click(rail, QPoint(rail->width() / 2, 30));
    ASSERT_TRUE(rail->hasFocus());
    EXPECT_EQ(drawn(rail), plain);
}

// Enter, Return and the keypad's Enter press every focused button, whichever class draws it, as Space
// does: a row, an icon button (a notice's close), the check-in dialog's buttons, a tool page's button.
TEST_F(KeyboardFocusTest, EnterPressesAFocusedButtonAsSpaceDoes)
{
    const struct
    {
        const char *name;
        std::function<QAbstractButton *(QWidget *window)> make;
    } buttons[] = {
        {"support row",
         [](QWidget *window) {
             return new SupportEntryRow(SupportEntry::orders, QStringLiteral("Orders"), window);
         }},
        {"icon button",
         [](QWidget *window) { return new IconButton(Icons::close, &AppLocalizations::close, window); }},
        {"check-in button",
         [](QWidget *window) { return new CheckinButton(false, QStringLiteral("Later"), window); }},
        {"tool button",
         [](QWidget *window) {
             return new ViewButton(ViewButton::Kind::tonal, QStringLiteral("Export"), {}, window);
         }},
    };
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto &button : buttons) {
        for (const auto &key : keys) {
            SCOPED_TRACE(testing::Message() << button.name << ", " << key.name);
            QWidget window;
            window.resize(300, 120);
            QAbstractButton *control = button.make(&window);
            control->resize(200, 48);
            int pressed = 0;
            QObject::connect(control, &QAbstractButton::clicked, [&pressed] { ++pressed; });
            QWidget *start = showWithAClickedStart(window);
            ASSERT_TRUE(waitFor([start] { return start->hasFocus(); }, clock));
            pressTab(start);
            ASSERT_TRUE(control->hasFocus());
            QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers);
            QApplication::sendEvent(control, &press);
            QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers);
            QApplication::sendEvent(control, &release);
            EXPECT_EQ(pressed, 1);
        }
    }
}

// Keys used within a list are the keyboard's: after a click, the arrows move the current row and the
// row shows the focus mark, as after Tab.
TEST_F(KeyboardFocusTest, TheArrowsMarkTheCurrentRowOfAClickedList)
{
    QWidget window;
    window.resize(300, 300);
    auto *view =
        new ListItemView(new ListItemViewDelegate(ListItemViewDelegate::RowStyle::decoration), &window);
    auto *model = new QStandardItemModel(view);
    for (const char *title : {"First", "Second", "Third"})
        model->appendRow(new QStandardItem(QString::fromLatin1(title)));
    view->setModel(model);
    view->resize(240, 240);
    QWidget *start = showWithAClickedStart(window);
    ASSERT_TRUE(waitFor([start] { return start->hasFocus(); }, clock));
    const QRect second = view->visualRect(model->index(1, 0));
    const auto painted = [&] { return view->viewport()->grab(second).toImage(); };
    const QImage plain = painted();

    // The toolkit gives a clicked list the focus before the press reaches it.
    view->setFocus(Qt::MouseFocusReason);
    input::click(view->viewport(), view->visualRect(model->index(0, 0)).center());
    ASSERT_TRUE(view->hasFocus());
    ASSERT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(painted(), plain);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    ASSERT_EQ(view->currentIndex().row(), 1);
    EXPECT_NE(painted(), plain);
}

// The ring stands out from what it lies on by 3:1 in every scheme: the page's surface, and the fill of a
// filled control, where the secondary colour the ring is drawn in shares the primary's tone (a filled
// button was ringed in a colour of its own fill); as a filled button paints it, too.
TEST_F(KeyboardFocusTest, TheRingStandsOutFromTheFillItLiesOn)
{
    for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFF4CAF50), QRgb(0xFFFF0000)}) {
        for (const SchemeVariant variant : {SchemeVariant::tonalSpot, SchemeVariant::content, SchemeVariant::vibrant}) {
            for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
                SCOPED_TRACE(testing::Message() << "seed " << std::hex << seed << std::dec << ", variant "
                                                << int(variant) << (brightness == Brightness::dark ? ", dark" : ", light"));
                style::ThemeData data;
                data.colors = colorSchemeFromSeed(seed, variant, brightness);
                style::Theme::current().setData(data);
                const ColorScheme &c = data.colors;
                const std::pair<const char *, QColor> fills[] = {
                    {"surface", QColor()},
                    {"primary", c.primary},
                    {"secondary container", c.secondaryContainer},
                    {"primary container", c.primaryContainer},
                    {"error", c.error},
                    {"tinted primary", style::blend(c.primary, c.onPrimary, 0.18)},
                };
                for (const auto &[name, fill] : fills) {
                    const QColor under = fill.isValid() ? fill : c.surface;
                    EXPECT_GE(contrastRatio(focusRingColor(fill).rgb(), under.rgb()), 3.0) << name;
                }

                QWidget window;
                window.resize(300, 120);
                auto *button = new ViewButton(ViewButton::Kind::filled, QStringLiteral("Save"), {}, &window);
                button->resize(160, 40);
                QWidget *start = showWithAClickedStart(window);
                ASSERT_TRUE(waitFor([start] { return start->hasFocus(); }, clock));
                pressTab(start);
                ASSERT_TRUE(button->hasFocus());
                const QImage drawn = button->grab().toImage();
                const qreal ratio = drawn.devicePixelRatio();
                const QColor ring = drawn.pixelColor(QPoint(1, button->height() / 2) * ratio);
                const QColor inside = drawn.pixelColor(QPoint(8, button->height() / 2) * ratio);
                EXPECT_GE(contrastRatio(ring.rgb(), inside.rgb()), 3.0);
            }
        }
    }
    style::Theme::current().setData(style::ThemeData{});
}

} // namespace
