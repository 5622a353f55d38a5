/*
 * Checks what assistive technology learns about the program's controls through Qt's accessibility
 * interfaces: role, name, description, state and actions. Large tables list one control per entry
 * with a function that builds it, and a loop runs the same checks on each.
 * ControlAccessibilityTest cases ask the interfaces directly. BusTest cases also listen to the
 * events sent: the fixture registers a static function that appends each event to one shared list.
 * That list must be cleared before a step whose events are to be judged alone, since it also holds
 * those of the steps before.
 */
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/home/checkin_dialog.h"
#include "pages/home/feature_tiles.h"
#include "pages/home/mode_section.h"
#include "pages/home/more_page.h"
#include "pages/home/proxy_selector_sheet.h"
#include "pages/home/user_subscription_card_parts.h"
#include "pages/proxies/proxy_tab_bar.h"
#include "pages/shop/plans_filter_bar.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_view_kit.h"
#include "pages/support/support_kit.h"
#include "widget_fixture.h"
#include "widgets/card.h"
#include "widgets/chip.h"
#include "widgets/choice_button.h"
#include "widgets/color_scheme_box.h"
#include "widgets/effect.h"
#include "widgets/elided_label.h"
#include "widgets/empty_state.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_section.h"
#include "widgets/options_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/side_bar.h"
#include "widgets/tooltip_text.h"
#include "widgets/window_container.h"

#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <optional>

namespace {

// Qt creates the interface on the first request, keeps it and owns it, so callers must not delete
// it. Asking again for the same widget gives the same interface, which lets tests hold on to it
// across state changes.
QAccessibleInterface *faceOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// The actions that do something to a control. One that merely shows text must offer neither,
// though it may list others.
QStringList actingActions()
{
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()};
}

// A card around `child`, with a header when `header` is given.
CommonCard *card(QWidget *owner, QWidget *child, std::optional<QString> header,
                 std::function<void()> onPressed, CardChoice choice = CardChoice::none, bool selected = false)
{
    CommonCardOptions options;
    options.child = child;
    options.onPressed = std::move(onPressed);
    // Without a header the options keep their default info, and the card has to find its name in
    // the child instead.
    if (header)
        options.info = Info{*header, {}};
    options.choice = choice;
    options.isSelected = selected;
    auto *made = new CommonCard(std::move(options));
    // The options carry no parent, so the owner is set afterwards. It then deletes the card
    // together with the child inside.
    made->setParent(owner);
    return made;
}

// Builds a switch row whose delegate adds one to `acted` for each flip. The row keeps a reference
// to `acted`, so the variable has to be there whenever the switch is flipped.
ListItem *switchRow(QWidget *owner, bool on, int &acted)
{
    auto *row = new ListItem(ListItemOptions{.title = QStringLiteral("Allow LAN"),
                                             .subtitle = QStringLiteral("Lets other devices use the proxy")},
                             SwitchDelegate{on, [&acted](bool) { ++acted; }});
    row->setParent(owner);
    return row;
}

// One entry of the table below: how to make a control, and what its interface must then say.
struct ControlCase
{
    // Shown with a failing check, to tell which entry of the table it belongs to.
    const char *name;
    // Makes the control inside `owner`; what its action does counts in `acted`.
    std::function<QWidget *(QWidget *owner, int &acted)> make;
    QAccessible::Role role;
    // Compared with the accessible name, and `detail` with the accessible description. An empty
    // `detail` demands that there is no description.
    QString text;
    QString detail;
    // None: not checkable.
    std::optional<bool> checked;
    // The action that acts; empty for a control that only shows.
    QString action;
};

using ControlAccessibilityTest = WidgetTest;

TEST_F(ControlAccessibilityTest, SharedControlsTellTheirRoleNameStateAndActions)
{
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const QString lan = QStringLiteral("Allow LAN");
    const QString lanDetail = QStringLiteral("Lets other devices use the proxy");
    const QString longText = QStringLiteral("A text far too long for the narrow room it is given here");
    // Each builder gets the counter of its own round by reference and hangs it on the control's
    // callback or signal. After the action runs, that counter must stand at exactly 1.
    const std::vector<ControlCase> cases{
        {"a switch row, on", [](QWidget *o, int &a) { return switchRow(o, true, a); }, QAccessible::CheckBox,
         lan, lanDetail, true, toggle},
        {"a switch row, off", [](QWidget *o, int &a) { return switchRow(o, false, a); },
         QAccessible::CheckBox, lan, lanDetail, false, toggle},
        {"a row that acts",
         [](QWidget *o, int &a) {
             auto *row =
                 new ListItem(ListItemOptions{.title = QStringLiteral("Resources"),
                                              .subtitle = QStringLiteral("External resource related info"),
                                              .onTap = [&a] { ++a; }});
             row->setParent(o);
             return row;
         },
         QAccessible::Button, QStringLiteral("Resources"), QStringLiteral("External resource related info"),
         std::nullopt, press},
        {"a row that only shows",
         [](QWidget *o, int &) {
             // The same class as the row above but without onTap, which turns its role from Button
             // into StaticText and leaves it without an action.
             auto *row = new ListItem(
                 ListItemOptions{.title = QStringLiteral("Version"), .subtitle = QStringLiteral("0.1.0")});
             row->setParent(o);
             return row;
         },
         QAccessible::StaticText, QStringLiteral("Version"), QStringLiteral("0.1.0"), std::nullopt,
         QString()},
        {"a list header",
         [](QWidget *o, int &) {
             return new ListHeader(QStringLiteral("Settings"), QStringLiteral("Global"), {}, std::nullopt, o);
         },
         QAccessible::Heading, QStringLiteral("Settings"), QStringLiteral("Global"), std::nullopt, QString()},
        {"a card with a header",
         [](QWidget *o, int &a) {
             // The header gives the name here, and the label inside becomes the description.
             return card(o, new QLabel(QStringLiteral("192.0.2.2")), QStringLiteral("Intranet IP"),
                         [&a] { ++a; });
         },
         QAccessible::Button, QStringLiteral("Intranet IP"), QStringLiteral("192.0.2.2"), std::nullopt,
         press},
        {"a card that takes no taps",
         [](QWidget *o, int &) {
             // With neither header nor callback the card is a mere group, and the text of its
             // child moves up to be the name.
             return card(o, new QLabel(QStringLiteral("Expiration time")), std::nullopt, {});
         },
         QAccessible::Grouping, QStringLiteral("Expiration time"), QString(), std::nullopt, QString()},
        {"a chosen card",
         [](QWidget *o, int &a) {
             // CardChoice::oneOfSet makes the card a radio button, and the last argument makes it
             // the chosen one.
             return card(
                 o, new QLabel(QStringLiteral("Dark")), std::nullopt, [&a] { ++a; }, CardChoice::oneOfSet,
                 true);
         },
         QAccessible::RadioButton, QStringLiteral("Dark"), QString(), true, press},
        {"a card that turns on and off",
         [](QWidget *o, int &a) {
             // A card of this kind is a check box, yet it acts through the press action and not
             // through toggle as the switch rows do.
             return card(
                 o, new QLabel(QStringLiteral("no-resolve")), std::nullopt, [&a] { ++a; },
                 CardChoice::toggle);
         },
         QAccessible::CheckBox, QStringLiteral("no-resolve"), QString(), false, press},
        {"a period chip",
         [](QWidget *o, int &a) {
             auto *chip = new ShopButton(QStringLiteral("Monthly"), o);
             chip->setChosen(true);
             // The chip is a plain Qt button, so the counter hangs on its clicked signal.
             QObject::connect(chip, &QAbstractButton::clicked, [&a] { ++a; });
             return chip;
         },
         QAccessible::RadioButton, QStringLiteral("Monthly"), QString(), true, press},
        {"a tile named by what it frames",
         [](QWidget *o, int &a) {
             auto *tile = new ShopTapTile(12, o);
             // Saying that the tile is not chosen still makes it one of a set: it is reported as
             // checkable and unchecked.
             tile->setChosen(false);
             tile->setAction([&a] { ++a; });
             (new QHBoxLayout(tile))->addWidget(new QLabel(QStringLiteral("Card")));
             return tile;
         },
         QAccessible::RadioButton, QStringLiteral("Card"), QString(), false, press},
        {"an outbound mode",
         [](QWidget *o, int &a) {
             auto *segment = new ModeToggleSegment(Icons::public_, o);
             segment->setText(QStringLiteral("Global"));
             segment->setSelected(true);
             QObject::connect(segment, &QAbstractButton::clicked, [&a] { ++a; });
             return segment;
         },
         QAccessible::RadioButton, QStringLiteral("Global"), QString(), true, press},
        {"a check box in a card",
         [](QWidget *o, int &a) {
             // The check box has no text of its own and is named by the header of the card around
             // it. The card's own callback is empty, so a count can come only from the box.
             auto *box = new CommonCheckBox(true, [&a](std::optional<bool>) { ++a; });
             card(o, box, QStringLiteral("DOMAIN-SUFFIX,example.com"), [] {});
             return box;
         },
         QAccessible::CheckBox, QStringLiteral("DOMAIN-SUFFIX,example.com"), QString(), true, toggle},
        // A label that looks like markup is read as written.
        {"an action chip",
         [](QWidget *o, int &a) {
             return new CommonChip(
                 QStringLiteral("geosite <b>cn</b>"), [&a] { ++a; }, ChipType::action, {}, o);
         },
         QAccessible::Button, QStringLiteral("geosite <b>cn</b>"), QString(), std::nullopt, press},
        {"a chip described by its tooltip",
         [](QWidget *o, int &a) {
             auto *chip = new CommonChip(
                 QStringLiteral("geoip"), [&a] { ++a; }, ChipType::action, {}, o);
             // The tooltip is built from plain text, and the description has to give back <the> as
             // written, not drop it as a tag.
             chip->setToolTip(plainToolTip(QStringLiteral("Matches <the> country")));
             return chip;
         },
         QAccessible::Button, QStringLiteral("geoip"), QStringLiteral("Matches <the> country"), std::nullopt,
         press},
        {"a delete chip",
         [](QWidget *o, int &a) {
             return new CommonChip(
                 QStringLiteral("*.lan"), [&a] { ++a; }, ChipType::delete_, {}, o);
         },
         QAccessible::Button, QStringLiteral("*.lan"), QStringLiteral("Delete"), std::nullopt, press},
        {"the switch of a feature tile",
         [](QWidget *o, int &a) {
             // The card's own press does nothing here, and the inner switch is what is returned.
             // The counter therefore moves only if the switch's action reaches the card's toggled
             // signal.
             auto *tile = new FeatureToggleCard(
                 Info{QStringLiteral("TUN"), {}}, [] {}, o);
             QObject::connect(tile, &FeatureToggleCard::toggled, [&a] { ++a; });
             return tile->toggle();
         },
         QAccessible::CheckBox, QStringLiteral("TUN"), QString(), false, toggle},
        {"a chosen colour",
         [](QWidget *o, int &a) {
             // The chosen box is named by its colour, with the code as description. The alpha byte
             // FF is left out of the code.
             auto *box =
                 new ColorSchemeBox(0xFF1A73E8, false, SchemeVariant::tonalSpot, Brightness::light, true, o);
             QObject::connect(box, &ColorSchemeBox::pressed, [&a] { ++a; });
             return box;
         },
         QAccessible::RadioButton, QStringLiteral("Blue"), QStringLiteral("#1A73E8"), true, press},
        {"the desktop's accent colour",
         [](QWidget *o, int &a) {
             // The box for the desktop's colour is named for where the colour comes from, so its
             // description stays empty where the others give a code.
             auto *box =
                 new ColorSchemeBox(0xFF336699, true, SchemeVariant::tonalSpot, Brightness::light, false, o);
             QObject::connect(box, &ColorSchemeBox::pressed, [&a] { ++a; });
             return box;
         },
         QAccessible::RadioButton, QStringLiteral("System"), QString(), false, press},
        {"an empty state",
         [](QWidget *o, int &) { return new NullStatus(QStringLiteral("No data"), nullptr, o); },
         QAccessible::StaticText, QStringLiteral("No data"), QString(), std::nullopt, QString()},
        {"a text cut to its room",
         [longText](QWidget *o, int &) {
             auto *text = new TooltipText(longText, style::TextRole::titleSmall, 1, o);
             // A width of 60 cannot hold the sentence. What is drawn is cut, but the name must
             // still be the whole text.
             text->resize(60, 20);
             return text;
         },
         QAccessible::StaticText, longText, QString(), std::nullopt, QString()},
        {"the main window",
         [](QWidget *o, int &) {
             auto *window = new WindowContainer(o);
             window->setWindowTitle(QStringLiteral("Morvane"));
             return window;
         },
         QAccessible::Window, QStringLiteral("Morvane"), QString(), std::nullopt, QString()},
    };
    // Each round has a new owner and a new counter, so nothing carries over from one control to
    // the next.
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        int acted = 0;
        QWidget *control = c.make(&owner, acted);
        QAccessibleInterface *face = faceOf(control);
        // Ends the test at once, as all that follows goes through this pointer.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), c.text);
        EXPECT_EQ(face->text(QAccessible::Description), c.detail);
        // The states are one-bit fields, so they are turned into bool before the comparison. An
        // empty `checked` means that the control must not be checkable at all.
        EXPECT_EQ(bool(face->state().checkable), c.checked.has_value());
        if (c.checked) {
            EXPECT_EQ(bool(face->state().checked), *c.checked);
        }
        QAccessibleActionInterface *actions = face->actionInterface();
        ASSERT_NE(actions, nullptr);
        if (c.action.isEmpty()) {
            for (const QString &acting : actingActions())
                EXPECT_FALSE(actions->actionNames().contains(acting)) << acting.toStdString();
            // There is nothing to run on a control that only shows, so the loop goes on with the
            // next entry.
            continue;
        }
        EXPECT_TRUE(actions->actionNames().contains(c.action));
        // The action has to work at once: the counter is read right after it, with no event loop
        // in between.
        actions->doAction(c.action);
        EXPECT_EQ(acted, 1);
    }
}

// Records what the bus is told while the test runs.
class BusTest : public WidgetTest
{
  protected:
    // A copy of what an event said when it was sent. A later rename, or the end of the object,
    // does not change the entry.
    struct Heard
    {
        QAccessible::Event type;
        QString name;
        // Marks which states changed, not what they are now. It stays empty for events other than
        // StateChanged.
        QAccessible::State changed;
    };

    // The list outlives each test, so leftovers are removed before listening begins.
    BusTest()
    {
        heard().clear();
        observeAccessibleChanges(&record);
    }
    // Stops the listening first and clears the list second. In the other order an event in between
    // could stay in the list, and without the first step the function would go on recording in
    // later tests.
    ~BusTest() override
    {
        observeAccessibleChanges({});
        heard().clear();
    }

    // One list for the whole program, since `record` is a static function and has no object to
    // write to.
    static QList<Heard> &heard()
    {
        static QList<Heard> events;
        return events;
    }

    // Runs for each event and reads the name at that moment, so the entry holds the name the
    // object had when the event was sent.
    static void record(QAccessibleEvent *event)
    {
        QAccessibleInterface *face = event->accessibleInterface();
        // An event can come without an interface, as when its object is gone. Its name is then
        // left empty.
        Heard entry{event->type(), face ? face->text(QAccessible::Name) : QString(), {}};
        // Only a StateChanged event is of the class that carries the changed states, so the cast
        // is made behind this check.
        if (event->type() == QAccessible::StateChanged)
            entry.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        heard().append(entry);
    }

    static bool heardFocusOn(const QString &name)
    {
        return std::any_of(heard().cbegin(), heard().cend(),
                           [&](const Heard &h) { return h.type == QAccessible::Focus && h.name == name; });
    }
    // A change of the selected or checked state of `name`; a selection is also told as one.
    static bool heardSelectionOf(const QString &name)
    {
        // Tabs report `selected` and radio buttons report `checked`, so either will do.
        const auto changed = [&](const Heard &h) {
            return h.type == QAccessible::StateChanged && h.name == name &&
                   (h.changed.selected || h.changed.checked);
        };
        const auto selected = [&](const Heard &h) {
            return h.type == QAccessible::Selection && h.name == name;
        };
        // Without a state change under this name the answer is no, whatever else was heard.
        if (!std::any_of(heard().cbegin(), heard().cend(), changed))
            return false;
        // Whether the change was one of `selected`. In that case a Selection event must have come
        // too; a change of `checked` alone needs none.
        const bool selection = std::any_of(heard().cbegin(), heard().cend(), [&](const Heard &h) {
            return h.type == QAccessible::StateChanged && h.name == name && h.changed.selected;
        });
        // Reads as "if selected changed, then a Selection was heard". A tab with both events
        // passes, a tab with the state change alone fails, and a radio button passes on its
        // checked change.
        return !selection || std::any_of(heard().cbegin(), heard().cend(), selected);
    }

    // Sends the press without a release. That is enough for arrows and Enter here; a button that
    // clicks on Space needs the release as well.
    static void press(QWidget *widget, Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    // Waits, with the event loop running, until `done` holds.
    bool waitFor(const std::function<bool()> &done)
    {
        // Goes on for at most 200 steps of 10 ms, two seconds in all, and does not wait if the
        // condition already holds.
        for (int i = 0; i < 200 && !done(); ++i)
            advance(10ms);
        // Asked once more, because the condition may have come true during the last step.
        return done();
    }
};

// Four rail items of which the one at `selected` is marked. A number outside 0 to 3 marks none.
QList<SideBarItem> destinations(int selected)
{
    QList<SideBarItem> list;
    const QStringList labels{QStringLiteral("Home"), QStringLiteral("Plans"), QStringLiteral("More"),
                             QStringLiteral("My Profile")};
    for (int i = 0; i < labels.size(); ++i)
        list.append(SideBarItem{labels[i], QIcon(), i == selected});
    return list;
}

// One entry of the table for controls that paint several items but are a single widget: the
// keyboard moves an inner focus among them, and each item has an interface of its own.
struct ArrowCase
{
    const char *name;
    // Makes the control in `window`: Enter on its current item chooses it as the program would.
    std::function<QWidget *(QWidget *window)> make;
    // What the control itself is reported as; `itemRole` is the role that all of its items share.
    QAccessible::Role role;
    QAccessible::Role itemRole;
    QStringList items;
    // The item the keyboard is on first, the key, and the item it is on then.
    QString first;
    Qt::Key key;
    QString next;
    // The item chosen (selected or checked) after the key and Enter.
    QString chosen;
};

TEST_F(BusTest, ArrowsMoveThePaintedFocusAndTheBusFollowsItThroughItemsOfTheirOwn)
{
    const std::vector<ArrowCase> cases{
        {"the rail",
         [](QWidget *window) {
             // The rail reports the item activated and is then given a new list with that one
             // marked, as a page would do. Without this connection Enter would leave Home
             // selected.
             auto *rail = new NavigationRail(window);
             rail->setItems(destinations(0));
             rail->resize(rail->sizeHint().width(), 400);
             QObject::connect(rail, &NavigationRail::activated, rail,
                              [rail](int index) { rail->setItems(destinations(index)); });
             return rail;
         },
         QAccessible::PageTabList,
         QAccessible::PageTab,
         {QStringLiteral("Home"), QStringLiteral("Plans"), QStringLiteral("More"),
          QStringLiteral("My Profile")},
         QStringLiteral("Home"),
         Qt::Key_Down,
         QStringLiteral("Plans"),
         QStringLiteral("Plans")},
        {"the plans filter",
         [](QWidget *window) {
             // The bar works like the rail: it reports a tap, and the handler moves the position
             // to the tapped label.
             auto *bar = new PlansFilterBar(window);
             bar->setLabels({QStringLiteral("All"), QStringLiteral("Periodic"), QStringLiteral("One-time")});
             bar->resize(300, 40);
             QObject::connect(bar, &PlansFilterBar::tabTapped, bar,
                              [bar](int index) { bar->setPosition(index); });
             return bar;
         },
         QAccessible::PageTabList,
         QAccessible::PageTab,
         {QStringLiteral("All"), QStringLiteral("Periodic"), QStringLiteral("One-time")},
         QStringLiteral("All"),
         Qt::Key_Right,
         QStringLiteral("Periodic"),
         QStringLiteral("Periodic")},
        {"the group tabs",
         [](QWidget *window) {
             // No handler is connected here, and still Proxy has to end up selected.
             auto *bar = new ProxyTabBar(window);
             bar->setTabs({QStringLiteral("Auto"), QStringLiteral("Proxy"), QStringLiteral("Media")}, 0);
             bar->resize(360, bar->sizeHint().height());
             return bar;
         },
         QAccessible::PageTabList,
         QAccessible::PageTab,
         {QStringLiteral("Auto"), QStringLiteral("Proxy"), QStringLiteral("Media")},
         QStringLiteral("Auto"),
         Qt::Key_Right,
         QStringLiteral("Proxy"),
         QStringLiteral("Proxy")},
        {"an options list",
         [](QWidget *window) {
             // Starts with the first option chosen and has no handler. The keyboard moves on to
             // English, but the choice must stay on Default, which shows that moving the focus and
             // choosing are separate.
             auto *list = new OptionsList(
                 {QStringLiteral("Default"), QStringLiteral("English"), QStringLiteral("日本語")}, {0},
                 window);
             list->resize(300, list->heightForWidth(300));
             return list;
         },
         QAccessible::List,
         QAccessible::RadioButton,
         {QStringLiteral("Default"), QStringLiteral("English"), QStringLiteral("日本語")},
         QStringLiteral("Default"),
         Qt::Key_Down,
         QStringLiteral("English"),
         QStringLiteral("Default")},
    };
    for (const ArrowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by all rounds, and names may come up in more than one. Without this
        // an event of an earlier control could satisfy a check here.
        heard().clear();
        QWidget window;
        window.resize(400, 500);
        QWidget *control = c.make(&window);
        window.show();
        // A widget gets the keyboard focus only in an active window, so the window is shown and
        // activated before setFocus.
        window.activateWindow();
        QApplication::processEvents();

        QAccessibleInterface *face = faceOf(control);
        ASSERT_EQ(face->role(), c.role);
        ASSERT_EQ(face->childCount(), c.items.size());
        for (int i = 0; i < c.items.size(); ++i) {
            QAccessibleInterface *item = face->child(i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), c.itemRole);
            EXPECT_EQ(item->text(QAccessible::Name), c.items[i]);
            // The way down and the way up must agree: a reader that walks from an item to its
            // parent and back has to arrive at the same item.
            EXPECT_EQ(item->parent(), face);
            EXPECT_EQ(face->indexOfChild(item), i);
            // An item's rectangle is in screen coordinates, so its centre is mapped back into the
            // control before it is compared.
            EXPECT_TRUE(control->rect().contains(control->mapFromGlobal(item->rect().center())));
        }

        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        // The focus on the first item may be announced a little later, so this one is waited for.
        // After the arrow key below, the event has to be there at once.
        EXPECT_TRUE(waitFor([&] { return heardFocusOn(c.first); }));
        ASSERT_NE(face->focusChild(), nullptr);
        EXPECT_EQ(face->focusChild()->text(QAccessible::Name), c.first);

        // The key must both send a focus event for the next item and change what the interface
        // gives as its focused child.
        press(control, c.key);
        EXPECT_TRUE(heardFocusOn(c.next));
        QAccessibleInterface *focused = face->focusChild();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(QAccessible::Name), c.next);
        EXPECT_TRUE(focused->state().focused);

        press(control, Qt::Key_Return);
        for (int i = 0; i < c.items.size(); ++i) {
            // Tabs are `selected` and options are `checked`, so either flag counts as chosen. The
            // comparison runs over all items and so also proves that no second one is marked.
            const QAccessible::State state = face->child(i)->state();
            EXPECT_EQ(bool(state.selected || state.checked), c.items[i] == c.chosen)
                << c.items[i].toStdString();
        }
        // Where the choice stays on the first item, as in the options list, nothing changed and no
        // event is to be expected.
        if (c.chosen != c.first) {
            EXPECT_TRUE(heardSelectionOf(c.chosen));
        }
    }
}

TEST_F(BusTest, TheNarrowTabBarIsATabListOfSelectablePageTabs)
{
    IosLiquidTabBar bar;
    bar.setItems({{QIcon(), QStringLiteral("Home")}, {QIcon(), QStringLiteral("Plans")}});
    bar.resize(360, bar.sizeHint().height());
    bar.show();
    QAccessibleInterface *face = faceOf(&bar);
    EXPECT_EQ(face->role(), QAccessible::PageTabList);
    // Each item of this bar is a widget, so its interface is asked for directly and not through
    // the bar's children.
    QAccessibleInterface *plans = faceOf(bar.item(1));
    EXPECT_EQ(plans->role(), QAccessible::PageTab);
    EXPECT_EQ(plans->text(QAccessible::Name), QStringLiteral("Plans"));
    EXPECT_TRUE(plans->state().selectable);
    EXPECT_FALSE(plans->state().selected);

    // The first item is the current one until now. The change has to select the second, release
    // the first and be announced under the new name.
    bar.setCurrentIndex(1);
    EXPECT_TRUE(plans->state().selected);
    EXPECT_FALSE(faceOf(bar.item(0))->state().selected);
    EXPECT_TRUE(heardSelectionOf(QStringLiteral("Plans")));
}

TEST_F(BusTest, ItemsFollowTheirControlAndAnOptionsListIsNamedByItsDialog)
{
    OptionsDialog dialog(QStringLiteral("Language"), {QStringLiteral("Default"), QStringLiteral("English")},
                         {1});
    EXPECT_EQ(faceOf(dialog.list())->text(QAccessible::Name), QStringLiteral("Language"));

    // A rail given fewer destinations drops the items it no longer has, and says so; the bus hears the new
    // names of the items it has read.
    NavigationRail rail;
    rail.setItems(destinations(0));
    QAccessibleInterface *face = faceOf(&rail);
    // The loop below asks for each of the four items once. The rail can then tell of a new name or
    // a lost item, as those are items that have been read.
    ASSERT_EQ(face->childCount(), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(face->child(i), nullptr);
    // From here on the list holds just what the shorter set of items causes.
    heard().clear();
    // Four items become three: My Profile falls away, and the one at place 1 changes from Plans to
    // Shop.
    QList<SideBarItem> fewer = destinations(0);
    fewer.removeLast();
    fewer[1].label = QStringLiteral("Shop");
    rail.setItems(fewer);
    EXPECT_EQ(face->childCount(), 3);
    EXPECT_EQ(face->child(1)->text(QAccessible::Name), QStringLiteral("Shop"));
    // The rename has to be announced with the new name already in place, since the name is read
    // while the event is being sent.
    EXPECT_TRUE(std::any_of(heard().cbegin(), heard().cend(), [](const Heard &h) {
        return h.type == QAccessible::NameChanged && h.name == QStringLiteral("Shop");
    }));
    EXPECT_TRUE(std::any_of(heard().cbegin(), heard().cend(),
                            [](const Heard &h) { return h.type == QAccessible::ObjectDestroyed; }));
}

// The interfaces the bus sees under `face`, by name, role and checked state.
QStringList childrenOf(QAccessibleInterface *face)
{
    // One line of text per child, so that a failing comparison prints readable lists and checks
    // number, order, role and state in one go.
    QStringList children;
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface *child = face->child(i);
        children << QStringLiteral("%1 %2%3")
                        .arg(child->text(QAccessible::Name))
                        .arg(int(child->role()))
                        .arg(child->state().checked ? QStringLiteral(" checked") : QString());
    }
    return children;
}

// Writes a radio button in the same form as `childrenOf`. The two formats have to change together,
// or the comparisons fail for controls that are right.
QString radio(const QString &name, bool checked)
{
    return QStringLiteral("%1 %2%3")
        .arg(name)
        .arg(int(QAccessible::RadioButton))
        .arg(checked ? QStringLiteral(" checked") : QString());
}

// Each set of choices is a group holding its radio buttons alone, one of them checked; a reader tells
// which of the set it is on.
TEST_F(ControlAccessibilityTest, TheChoicesOfASetAreRadioButtonsInAGroup)
{
    OutboundModeToggleStrip strip;
    strip.setMode(Mode::global);
    // Taken once and used again after the mode changes. The children are read anew on each call,
    // so the second list shows the new state.
    QAccessibleInterface *modes = faceOf(&strip);
    EXPECT_EQ(modes->role(), QAccessible::Grouping);
    EXPECT_EQ(modes->text(QAccessible::Name), QStringLiteral("Outbound mode"));
    EXPECT_EQ(childrenOf(modes),
              (QStringList{radio(QStringLiteral("Smart"), false), radio(QStringLiteral("Global"), true)}));
    // Direct has no choice of the two.
    strip.setMode(Mode::direct);
    EXPECT_EQ(childrenOf(modes),
              (QStringList{radio(QStringLiteral("Smart"), false), radio(QStringLiteral("Global"), false)}));

    // A method's name and icon are the radio button's own; the line under it describes it.
    QWidget *column = paymentMethodColumn(QStringLiteral("test"));
    // The fee is what gives this method a line under its name, and the description checked below
    // comes from there. The first method has none.
    PaymentMethod card{.id = 3, .name = QStringLiteral("Card")};
    card.handlingFeePercent = QStringLiteral("2.5");
    PaymentMethodTilesLook look;
    look.namePrefix = QStringLiteral("test");
    look.formatCents = [](qint64 cents) { return QString::number(cents); };
    // No method is chosen (std::nullopt), so both radio buttons have to be unchecked.
    fillPaymentMethodTiles(column, {PaymentMethod{.id = 1, .name = QStringLiteral("Alipay")}, card},
                           std::nullopt, look, [](qint64) {});
    QAccessibleInterface *methods = faceOf(column);
    EXPECT_EQ(methods->role(), QAccessible::Grouping);
    EXPECT_EQ(methods->text(QAccessible::Name), QStringLiteral("Select payment method"));
    EXPECT_EQ(childrenOf(methods),
              (QStringList{radio(QStringLiteral("Alipay"), false), radio(QStringLiteral("Card"), false)}));
    QAccessibleInterface *cardFace = methods->child(1);
    // The labels and the icon inside the tile must not appear as children, or a reader would meet
    // the name a second time.
    EXPECT_EQ(cardFace->childCount(), 0);
    EXPECT_FALSE(cardFace->text(QAccessible::Description).isEmpty());
    // The column was made without a parent, so it is deleted by hand once its interfaces are no
    // longer used.
    delete column;

    // A choice wrapped in a box of its own (a colour tile in its gesture box) is the group's all the same.
    ChoiceGroup colours;
    // Two colours, of which the second is made as the chosen one.
    for (const QRgb seed : {0xFF795548u, 0xFF1976D2u}) {
        auto *box =
            new ColorSchemeBox(seed, false, SchemeVariant::tonalSpot, Brightness::light, seed == 0xFF1976D2u);
        // The box goes into the wrapper, and the wrapper into the group. The group's children must
        // be the boxes themselves, with the wrapper passed over.
        new EffectGestureDetector(box, {}, &colours);
    }
    QAccessibleInterface *swatches = faceOf(&colours);
    EXPECT_EQ(childrenOf(swatches),
              (QStringList{radio(QStringLiteral("Brown"), false), radio(QStringLiteral("Blue"), true)}));
    // The way up from the box has to skip the wrapper as well and lead to the group, with the same
    // index as on the way down.
    EXPECT_EQ(swatches->child(1)->parent(), swatches);
    EXPECT_EQ(swatches->indexOfChild(swatches->child(1)), 1);

    // No period is named here, and the card starts with the first option, so Monthly is expected
    // as checked.
    PlanCard plan(Plan{.id = 1, .name = QStringLiteral("Demo")},
                  {PlanPriceOption{.label = QStringLiteral("Monthly"), .price = 100, .months = 1},
                   PlanPriceOption{.label = QStringLiteral("Yearly"), .price = 900, .months = 12}},
                  std::nullopt, false);
    // The chips' common parent has no name to look for, so it is reached through the first chip.
    auto *chips = plan.findChild<ShopButton *>(QStringLiteral("planChip"))->parentWidget();
    EXPECT_EQ(faceOf(chips)->role(), QAccessible::Grouping);
    EXPECT_EQ(childrenOf(faceOf(chips)),
              (QStringList{radio(QStringLiteral("Monthly"), true), radio(QStringLiteral("Yearly"), false)}));
}

// Tab onto Buy says what it buys: the card is a group named by the plan, the price and the period
// chosen, and Buy is described by the same words, both following the chips.
TEST_F(BusTest, APlanCardIsNamedByWhatBuyBuys)
{
    // Prices are given in hundredths: 1000 is shown as ¥10.00 and 9600 as ¥96.00.
    PlanCard plan(Plan{.id = 1, .name = QStringLiteral("Demo plan")},
                  {PlanPriceOption{.label = QStringLiteral("Monthly"), .price = 1000, .months = 1},
                   PlanPriceOption{.label = QStringLiteral("Yearly"), .price = 9600, .months = 12}},
                  std::nullopt, false);
    plan.show();
    QAccessibleInterface *card = faceOf(&plan);
    QAccessibleInterface *buy = faceOf(plan.buyButton());
    EXPECT_EQ(card->role(), QAccessible::Grouping);
    // The same sentence serves as the name of the card and as the description of Buy. Buy keeps
    // its own short name.
    const QString monthly = QStringLiteral("Demo plan, ¥10.00, Monthly");
    EXPECT_EQ(card->text(QAccessible::Name), monthly);
    EXPECT_EQ(buy->text(QAccessible::Name), QStringLiteral("Buy"));
    EXPECT_EQ(buy->text(QAccessible::Description), monthly);

    // The texts read so far belong to the monthly period. After clearing, a NameChanged event can
    // stem only from the change to the yearly one.
    heard().clear();
    plan.findChildren<ShopButton *>(QStringLiteral("planChip")).at(1)->click();
    const QString yearly = QStringLiteral("Demo plan, ¥96.00, Yearly");
    EXPECT_EQ(card->text(QAccessible::Name), yearly);
    EXPECT_EQ(buy->text(QAccessible::Description), yearly);
    EXPECT_TRUE(std::any_of(heard().cbegin(), heard().cend(), [&](const Heard &h) {
        return h.type == QAccessible::NameChanged && h.name == yearly;
    }));

    // Without price options there is no amount and no period to name, so the text ends with the
    // note that the price is pending.
    PlanCard pending(Plan{.id = 2, .name = QStringLiteral("Trial")}, {}, std::nullopt, false);
    EXPECT_EQ(faceOf(&pending)->text(QAccessible::Name), QStringLiteral("Trial, Price pending"));
}

// A switch row is one control: the row, which tells the switch's state; the switch inside it is not a
// second check box of the same name, and a flip is told once, by the row.
TEST_F(BusTest, ASwitchRowIsOneControl)
{
    QWidget owner;
    int acted = 0;
    ListItem *row = switchRow(&owner, false, acted);
    owner.show();
    QAccessibleInterface *face = faceOf(row);
    // No child may be a check box. The failing child's name is printed to tell which one it was.
    for (int i = 0; i < face->childCount(); ++i)
        EXPECT_NE(face->child(i)->role(), QAccessible::CheckBox)
            << face->child(i)->text(QAccessible::Name).toStdString();
    // An index of -1 means "not a child". This asks from the other side: even someone who holds
    // the switch's own interface must not find it under the row.
    EXPECT_EQ(face->indexOfChild(faceOf(row->switchControl())), -1);

    heard().clear();
    // A new delegate with the other value flips the switch without a click. The interface taken
    // before must show the new state.
    row->setDelegate(SwitchDelegate{true, [](bool) {}});
    EXPECT_TRUE(face->state().checked);
    const auto flips = std::count_if(heard().cbegin(), heard().cend(),
                                     [](const Heard &h) { return h.type == QAccessible::StateChanged; });
    // Exactly one, not at least one: if the inner switch spoke as well, a reader would say the
    // change twice.
    EXPECT_EQ(flips, 1);
}

// A colour is named as a user would call it, in the window's language; its code describes it.
TEST_F(ControlAccessibilityTest, ColoursAreNamedInTheWindowsLanguage)
{
    // A colour with the name expected in each of the two languages.
    struct Case
    {
        QRgb color;
        const char *english;
        const char *chinese;
    };
    // The factory colours first.
    const Case cases[] = {
        {0xFF795548, "Brown", "棕色"},         {0xFFD8C0C3, "Pink", "粉色"},
        {0xFFFFFF00, "Yellow", "黄色"},        {0xFFBBC9CC, "Blue gray", "蓝灰色"},
        {0xFFABD397, "Light green", "浅绿色"}, {0xFF1976D2, "Blue", "蓝色"},
        {0xFF665390, "Deep purple", "深紫色"}, {0xFF000000, "Black", "黑色"},
        {0xFFFFFFFF, "White", "白色"},         {0xFF808080, "Gray", "灰色"},
        {0xFFFF0000, "Red", "红色"},           {0xFFFF5722, "Deep orange", "深橙色"},
        {0xFF00FF00, "Green", "绿色"},         {0xFF0000FF, "Blue", "蓝色"},
    };
    for (const char *language : {"en", "zh_CN"}) {
        // Replaces the texts for the whole program, so it has to come before the box is made and
        // its name is read.
        AppLocalizations::load(*appLocaleForString(QString::fromLatin1(language)));
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2")
                             .arg(QColor(c.color).name(), QString::fromLatin1(language))
                             .toStdString());
            ColorSchemeBox box(c.color, false, SchemeVariant::tonalSpot, Brightness::light, false);
            // Compares the characters of the language code. Comparing the two char pointers
            // themselves would test their addresses.
            const QString expected =
                QString::fromUtf8(QByteArrayView(language) == "en" ? c.english : c.chinese);
            EXPECT_EQ(faceOf(&box)->text(QAccessible::Name), expected);
            // QColor::name gives the code in lower case and without alpha, so 0xFFBBC9CC becomes
            // #bbc9cc and then #BBC9CC.
            EXPECT_EQ(faceOf(&box)->text(QAccessible::Description), QColor(c.color).name().toUpper());
        }
    }
    // Puts English back, since the other cases in this program compare with English texts.
    AppLocalizations::load(*appLocaleForString(QStringLiteral("en")));
}

TEST_F(ControlAccessibilityTest, ChoicesAreCheckedWhileChosenAndAClickLeavesThatToTheChoice)
{
    // The payment and top-up methods.
    QWidget *column = paymentMethodColumn(QStringLiteral("test"));
    const QList<PaymentMethod> methods{PaymentMethod{.id = 1, .name = QStringLiteral("Alipay")},
                                       PaymentMethod{.id = 2, .name = QStringLiteral("Balance")}};
    PaymentMethodTilesLook look;
    look.namePrefix = QStringLiteral("test");
    look.formatCents = [](qint64 cents) { return QString::number(cents); };
    int picked = 0;
    // The first method is given as the chosen one. The callback merely notes the id and does not
    // refill the tiles, so a click has no way to change the choice.
    fillPaymentMethodTiles(column, methods, methods[0], look, [&picked](qint64 id) { picked = int(id); });
    // The tiles are found by object names made from the look's prefix and the method's id: "test"
    // and 1 give testMethod_1.
    auto *chosen = column->findChild<ShopTapTile *>(QStringLiteral("testMethod_1"));
    auto *other = column->findChild<ShopTapTile *>(QStringLiteral("testMethod_2"));
    ASSERT_TRUE(chosen && other);
    EXPECT_EQ(faceOf(chosen)->text(QAccessible::Name), QStringLiteral("Alipay"));
    EXPECT_TRUE(faceOf(chosen)->state().checkable);
    EXPECT_TRUE(faceOf(chosen)->state().checked);
    EXPECT_FALSE(faceOf(other)->state().checked);
    // A normal checkable button would turn off with this click. A chosen tile has to stay checked.
    chosen->click();
    EXPECT_TRUE(faceOf(chosen)->state().checked);
    other->click();
    EXPECT_EQ(picked, 2);
    // The click was reported with id 2, yet the tile stays unchecked until the owner of the choice
    // says otherwise.
    EXPECT_FALSE(faceOf(other)->state().checked);
    delete column;

    // A plan's period chips.
    PlanCard plan(Plan{.id = 1, .name = QStringLiteral("Demo")},
                  {PlanPriceOption{.label = QStringLiteral("Monthly"), .price = 100, .months = 1},
                   PlanPriceOption{.label = QStringLiteral("Half-yearly"), .price = 500, .months = 6}},
                  std::nullopt, false);
    const QList<ShopButton *> chips = plan.findChildren<ShopButton *>(QStringLiteral("planChip"));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(faceOf(chips[0])->state().checked);
    EXPECT_FALSE(faceOf(chips[1])->state().checked);
    // The plan card keeps the choice of period itself, so here a click does move the check from
    // one chip to the other.
    chips[1]->click();
    EXPECT_FALSE(faceOf(chips[0])->state().checked);
    EXPECT_TRUE(faceOf(chips[1])->state().checked);
    // A second click on the chosen chip must not clear it, since one period is always chosen.
    chips[1]->click();
    EXPECT_TRUE(faceOf(chips[1])->state().checked);
}

TEST_F(ControlAccessibilityTest, NamesAreTheWholeTextAndDescriptionsPlainText)
{
    // Chips too narrow for their labels.
    PlanCard plan(Plan{.id = 1, .name = QStringLiteral("Demo")},
                  {PlanPriceOption{.label = QStringLiteral("Monthly"), .price = 100, .months = 1},
                   PlanPriceOption{.label = QStringLiteral("Half-yearly"), .price = 500, .months = 6},
                   PlanPriceOption{.label = QStringLiteral("Two-yearly"), .price = 900, .months = 24}},
                  std::nullopt, false);
    // Three chips have to share a width of 180, which forces their labels to be cut. The events
    // are processed so that the layout has run before the texts are read.
    plan.resize(180, 400);
    plan.show();
    QApplication::processEvents();
    QWidget holder;
    // The & is part of the text. Qt can take it for a shortcut mark, so the name is checked to
    // still contain it.
    auto *label = new ElidedLabel(QStringLiteral("Maintenance on Saturday & Sunday"), &holder);
    label->resize(60, 20);
    // The label offers its whole text once drawn cut.
    render(*label);
    MoreLinkTile tile(
        MoreLink{.text = QStringLiteral("Help <center>"), .link = QStringLiteral("https://example.com")});

    struct Case
    {
        const char *name;
        QWidget *widget;
        QString text;
    };
    const QList<ShopButton *> chips = plan.findChildren<ShopButton *>(QStringLiteral("planChip"));
    ASSERT_EQ(chips.size(), 3);
    // Makes sure that the label really is cut. If it fitted, the name would match the visible text
    // and the checks below would prove nothing.
    ASSERT_NE(chips[1]->text(), QStringLiteral("Half-yearly")) << "the chip is meant to show a cut label";
    const Case cases[] = {
        {"a cut chip", chips[1], QStringLiteral("Half-yearly")},
        {"another cut chip", chips[2], QStringLiteral("Two-yearly")},
        {"a cut label", label, QStringLiteral("Maintenance on Saturday & Sunday")},
        {"a More tile", &tile, QStringLiteral("Help <center>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *face = faceOf(c.widget);
        EXPECT_EQ(face->text(QAccessible::Name), c.text);
        const QString description = face->text(QAccessible::Description);
        // A tooltip made for a cut text can serve as the description. It may repeat the whole text
        // or be absent, but must not bring along markup or escaped signs.
        EXPECT_TRUE(description.isEmpty() || description == c.text) << description.toStdString();
    }
}

TEST_F(ControlAccessibilityTest, AFieldIsNamedByItsLabelElseByItsPlaceholder)
{
    QWidget owner;
    // Has both a label and a hint, and the label wins: the name is Port and not 7890.
    auto *labelled = new OutlinedTextField(
        TextFieldOptions{.labelText = QStringLiteral("Port"), .hintText = QStringLiteral("7890")}, {},
        &owner);
    auto *hinted = new OutlinedTextField(TextFieldOptions{.hintText = QStringLiteral("Input reply content")},
                                         {}, &owner);
    // The hint is replaced after the field is made, as on a change of language. std::nullopt
    // leaves the label out, and the name has to follow the new hint.
    auto *renamed = new OutlinedTextField(TextFieldOptions{.hintText = QStringLiteral("Input")}, {}, &owner);
    renamed->setTexts(std::nullopt, QStringLiteral("输入回复内容"));
    auto *coupon = new OutlinedLineEdit(&owner);
    setFieldPlaceholder(coupon, QStringLiteral("Coupon code"));
    // The placeholder comes first and the label second. The label has to take over a name that was
    // already set from the placeholder.
    auto *gift = new OutlinedLineEdit(&owner);
    setFieldPlaceholder(gift, QStringLiteral("Gift card code"));
    gift->setLabelText(QStringLiteral("Gift card"));
    // Two placeholders in a row: the second must replace a name that came from the first, and not
    // mistake it for one given on purpose.
    auto *amount = new QLineEdit(&owner);
    setFieldPlaceholder(amount, QStringLiteral("Enter amount"));
    setFieldPlaceholder(amount, QStringLiteral("输入金额"));
    // A name set by hand comes before the placeholder here, and the placeholder must leave it
    // alone.
    auto *named = new QLineEdit(&owner);
    named->setAccessibleName(QStringLiteral("Title"));
    setFieldPlaceholder(named, QStringLiteral("Unnamed"));

    struct Case
    {
        const char *name;
        QWidget *field;
        QString text;
    };
    // The inner editor is what holds the keyboard focus, so most entries ask that one. One entry
    // asks the frame around it, which must carry the same name.
    const Case cases[] = {
        {"a labelled field", labelled->editor(), QStringLiteral("Port")},
        {"a field with a hint only", hinted->editor(), QStringLiteral("Input reply content")},
        {"its frame", hinted, QStringLiteral("Input reply content")},
        {"a hint in another language", renamed->editor(), QStringLiteral("输入回复内容")},
        {"a line with a placeholder", coupon, QStringLiteral("Coupon code")},
        {"a line given a label", gift, QStringLiteral("Gift card")},
        {"a placeholder in another language", amount, QStringLiteral("输入金额")},
        {"a field with a name of its own", named, QStringLiteral("Title")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faceOf(c.field)->text(QAccessible::Name), c.text);
    }
}

// How a busy button of `Button` is told it works.
template <class Button> std::function<void(QAbstractButton *, bool)> setsBusy()
{
    // setBusy is not part of QAbstractButton, so the pointer is cast to the button's own class
    // without a check. `Button` has to be the class that the same table entry builds.
    return [](QAbstractButton *button, bool busy) { static_cast<Button *>(button)->setBusy(busy); };
}

// A button that works for a while after a press (a test, a request) is busy, not disabled: it keeps the
// keyboard while busy and after, tells the bus it is busy, and a press meanwhile does nothing; a disabled
// one would hand the focus on to its neighbour, which the next Space or Enter would then press.
TEST_F(ControlAccessibilityTest, ABusyButtonKeepsTheFocusWhileBusyAndAfter)
{
    // A button to build and the call that makes it busy or idle again. The two belong together
    // because of the cast in `setsBusy`.
    struct Case
    {
        const char *name;
        std::function<QAbstractButton *(QWidget *owner)> make;
        std::function<void(QAbstractButton *, bool)> setBusy;
    };
    const Case cases[] = {
        {"the node sheet's header action",
         [](QWidget *owner) {
             return new ProxySheetHeaderAction(Icons::network_ping, QStringLiteral("Latency test"), false,
                                               false, owner);
         },
         setsBusy<ProxySheetHeaderAction>()},
        {"a ticket's send button",
         [](QWidget *owner) {
             return new SupportButton(SupportButton::Kind::filled, QStringLiteral("Send"), Icons::send, owner);
         },
         setsBusy<SupportButton>()},
        {"the subscription card's button",
         [](QWidget *owner) {
             // This button is made empty and gets its icon, text and look in a second step.
             auto *button = new SubscriptionActionButton(owner);
             button->setContent(Icons::refresh, QStringLiteral("Renew subscription"),
                                SubscriptionActionButton::Look::filledPrimary);
             return button;
         },
         setsBusy<SubscriptionActionButton>()},
        {"the check-in button",
         [](QWidget *owner) { return new CheckinButton(true, QStringLiteral("Check In Now"), owner); },
         setsBusy<CheckinButton>()},
        {"an account page's button",
         [](QWidget *owner) {
             return new AccountButton(AccountButton::Look::filled, QStringLiteral("Redeem"), std::nullopt, owner);
         },
         setsBusy<AccountButton>()},
        {"a shop button",
         [](QWidget *owner) { return new ShopButton(QStringLiteral("Pay now"), owner); },
         [](QAbstractButton *b, bool on) { static_cast<ShopButton *>(b)->setHeld(on); }},
    };
    // Sends a full key stroke. The click comes with the release, so a press alone would count
    // nothing even on an idle button.
    const auto pressSpace = [](QWidget *widget) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget, &up);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // The buttons before and after are there to catch the focus. Were the middle one disabled
        // while busy, Qt would pass the focus on, and hasFocus below would fail.
        column->addWidget(new QPushButton(QStringLiteral("Before"), &window));
        QAbstractButton *button = c.make(&window);
        column->addWidget(button);
        column->addWidget(new QPushButton(QStringLiteral("After"), &window));
        window.show();
        window.activateWindow();
        // Tells Qt directly that the window is active, so the focus does not depend on what the
        // window system does with the request above.
        QApplication::setActiveWindow(&window);
        int pressed = 0;
        // The window is the context of the connection, so it ends with the window at the close of
        // each round.
        QObject::connect(button, &QAbstractButton::clicked, &window, [&pressed] { ++pressed; });
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());

        c.setBusy(button, true);
        EXPECT_TRUE(button->hasFocus());
        EXPECT_TRUE(faceOf(button)->state().busy);
        // Busy and disabled are told apart: a reader should learn that the button is working, not
        // that it cannot be used.
        EXPECT_FALSE(faceOf(button)->state().disabled);
        pressSpace(button);
        EXPECT_EQ(pressed, 0);

        c.setBusy(button, false);
        EXPECT_TRUE(button->hasFocus());
        EXPECT_FALSE(faceOf(button)->state().busy);
        pressSpace(button);
        // The count is 1 and not 2, so the press made while busy was dropped and not kept for
        // later.
        EXPECT_EQ(pressed, 1);
    }
}

} // namespace
