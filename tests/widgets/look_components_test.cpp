/*
 * Runs the shared controls in a shown window: scroll bars and edge fades, a drop-down, text
 * inputs, message cards, a form dialog and list rows. A test typically builds its control, lets
 * time pass with advance() or the event loop, and then reads state, geometry or a rendered
 * picture. Pictures are compared with another picture of the same control or searched for a
 * colour, so there are no stored reference images. Because fades, menus and messages need time to
 * come and go, the waits between a step and its check are part of the tests.
 */
#include "providers/status_manager.h"
#include "support_ui/focus_walk.h"
#include "widgets/common_dropdown.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/dialog_text_button.h"
#include "widgets/list_item.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"
#include "widgets/toast_overlay.h"
#include "widgets/widget_fixture.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gmock/gmock.h>
#include <vector>

namespace {

// The window is already on screen when a test body starts, so a child added later stays hidden
// until it is shown itself or a layout or route shows it.
class LookTest : public WidgetTest
{
  protected:
    LookTest()
    {
        window.resize(800, 600);
        window.show();
        QApplication::processEvents();
    }

    // Owns the widgets parented to it and deletes them at the end of the test, before the base
    // fixture is torn down.
    QWidget window;
};

TEST_F(LookTest, EveryScrollViewTakesTheThinBarAndPageContentNeverScrollsSideways)
{
    // Called before the views exist. None of them is passed to adopt() until the end of the test,
    // so the bars found below come from the application-wide installation.
    CommonScrollBars::installApplicationWide();
    auto *page = new QScrollArea(&window);
    auto *list = new QListWidget(&window);
    auto *text = new QPlainTextEdit(&window);
    page->show();
    list->show();
    text->show();
    QApplication::processEvents();

    for (QAbstractScrollArea *area : {static_cast<QAbstractScrollArea *>(page), static_cast<QAbstractScrollArea *>(list),
                                      static_cast<QAbstractScrollArea *>(text)}) {
        // The cast gives null for an ordinary QScrollBar, and the ASSERT then stops the test
        // before the pointer is used.
        auto *vertical = qobject_cast<CommonScrollBar *>(area->verticalScrollBar());
        ASSERT_NE(vertical, nullptr);
        EXPECT_EQ(vertical->sizeHint().width(), style::home::scrollBar::thickness);
    }
    EXPECT_EQ(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A list of rows is laid out to its width too; a text without wrapping keeps sideways scrolling, on
    // the same thin bar.
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(qobject_cast<CommonScrollBar *>(text->horizontalScrollBar()), nullptr);
    // Adopting twice changes nothing.
    QScrollBar *kept = list->verticalScrollBar();
    // A scroll area deletes the bar it replaces, so replacing it a second time would drop the
    // connections made to the first and leave pointers to it dangling.
    CommonScrollBars::adopt(list);
    EXPECT_EQ(list->verticalScrollBar(), kept);
}

// Page content only frames its controls: Tab goes from the control before it to the one inside it and
// on, and never stops at the frame, which would show nothing and take what is typed.
TEST_F(LookTest, PageContentIsNoTabStopOfItsOwn)
{
    auto *column = new QVBoxLayout(&window);
    auto *before = new DialogTextButton(QStringLiteral("Before"));
    auto *page = new QScrollArea;
    auto *content = new QWidget;
    auto *inside = new DialogTextButton(QStringLiteral("Inside"));
    (new QVBoxLayout(content))->addWidget(inside);
    page->setWidgetResizable(true);
    // The content has its layout by now, as QScrollArea asks for, and belongs to the area from
    // here on.
    page->setWidget(content);
    auto *after = new DialogTextButton(QStringLiteral("After"));
    column->addWidget(before);
    column->addWidget(page);
    column->addWidget(after);
    CommonScrollBars::adopt(page);
    // Focus only moves between controls of an active window, and the event loop has to run for the
    // activation and the layout to take effect.
    window.activateWindow();
    QApplication::processEvents();

    const std::vector<focuswalk::Stop> stops = focuswalk::walk(&window, before);
    std::vector<QWidget *> reached;
    for (const focuswalk::Stop &stop : stops)
        reached.push_back(stop.widget);
    // Compares the whole path in order, so an extra stop at the page fails just as a skipped
    // button does.
    EXPECT_EQ(reached, (std::vector<QWidget *>{before, inside, after})) << focuswalk::path(stops);
    EXPECT_THAT(focuswalk::hiddenStops(stops), testing::IsEmpty());
}

TEST_F(LookTest, AThumbShowsWhileTheViewScrollsAndNotAtRest)
{
    CommonScrollBar bar(Qt::Vertical);
    bar.resize(6, 200);
    bar.setPageStep(100);
    // With a range of 0 to 0 there is nothing to scroll, so this picture stands for the bar
    // without a thumb.
    bar.setRange(0, 0);
    const QImage fitting = render(bar);
    // Now there is something to scroll, but the value stays at 0 and so reports no movement; the
    // bar must still look empty.
    bar.setRange(0, 300);
    EXPECT_EQ(render(bar), fitting);
    // The change of value is what counts as scrolling; the wait after it gives the thumb time to
    // appear.
    bar.setValue(50);
    advance(150ms);
    EXPECT_NE(render(bar), fitting);
}

TEST_F(LookTest, AViewCuttingItsContentFadesItsBottomEdgeUntilScrolledToTheEnd)
{
    auto *area = new QScrollArea(&window);
    auto *content = new QWidget;
    // 500 px of content fits a view 600 high, and is cut by one 300 high with about 200 px left to
    // scroll.
    content->setFixedSize(300, 500);
    area->setWidget(content);
    area->setGeometry(0, 0, 320, 600);
    area->show();
    ScrollEdgeFade *fade = ScrollEdgeFade::attach(area);
    struct Case
    {
        const char *name;
        int height;   // of the view
        bool toEnd;   // scrolled down to the last of the content
        bool shown;
    };
    // The cases run in this order on one area, each from the state the last one left: the final
    // one grows a view that is still scrolled to its end.
    const Case cases[] = {
        {"everything fits", 600, false, false},
        {"cut at the bottom", 300, false, true},
        {"scrolled to the end", 300, true, false},
        {"grown until it fits again", 600, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        area->resize(320, c.height);
        // Lets the new height settle, so that the maximum read next belongs to it; the second
        // round lets the fade follow the scrolling before it is asked.
        QApplication::processEvents();
        if (c.toEnd)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_EQ(fade->isShown(), c.shown);
        if (c.shown) {
            // Over the content along the view's bottom edge: clear at its top, shaded at the edge.
            EXPECT_EQ(fade->geometry().bottom(), area->viewport()->height() - 1);
            EXPECT_EQ(fade->width(), area->viewport()->width());
            const QImage picture = render(*fade);
            EXPECT_LT(picture.pixelColor(5, 0).alpha(), 5);
            EXPECT_GT(picture.pixelColor(5, picture.height() - 1).alpha(), 20);
        }
    }
}

// Paints nothing; notes the rows it is asked to paint with the hover look.
class HoverRecorder : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (option.state & QStyle::State_MouseOver)
            hovered << index.row();
    }
    // As high as the rows of the page case, so one pointer position means the same row in both.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, 50}; }

    // Mutable because paint() is const. It only grows here, so whoever reads it clears it before a
    // repaint.
    mutable QList<int> hovered;
};

TEST_F(LookTest, ARowScrolledAwayFromAStillPointerLosesItsHoverToTheRowNowUnderIt)
{
    using Hovered = std::function<QList<int>()>;
    struct Case
    {
        const char *name;
        // Builds a scroll view of 20 rows, 50 high, and reads which rows show as hovered.
        std::function<std::pair<QAbstractScrollArea *, Hovered>(QWidget *)> make;
    };
    const Case cases[] = {
        {"rows of a page",
         [](QWidget *parent) -> std::pair<QAbstractScrollArea *, Hovered> {
             auto *area = new QScrollArea(parent);
             auto *content = new QWidget;
             auto *column = new QVBoxLayout(content);
             column->setContentsMargins(0, 0, 0, 0);
             column->setSpacing(0);
             QList<QWidget *> rows;
             for (int i = 0; i < 20; ++i) {
                 auto *row = new QWidget(content);
                 row->setFixedHeight(50);
                 row->setAttribute(Qt::WA_Hover);
                 column->addWidget(row);
                 rows << row;
             }
             area->setWidget(content);
             // Stretches the content to the viewport's width, so that the empty rows reach under
             // the pointer at x = 100.
             area->setWidgetResizable(true);
             // The lambda copies the list of rows, since the local one is gone when it is called;
             // the rows themselves live only as long as the area.
             return {area, [rows] {
                         QList<int> hovered;
                         for (int i = 0; i < rows.size(); ++i) {
                             // underMouse() tells what the last enter and leave events said, not
                             // where the pointer is now. Without such events after a scroll, the
                             // old row would go on counting as hovered.
                             if (rows[i]->underMouse())
                                 hovered << i;
                         }
                         return hovered;
                     }};
         }},
        {"rows of a list",
         [](QWidget *parent) -> std::pair<QAbstractScrollArea *, Hovered> {
             auto *list = new QListWidget(parent);
             // Makes a bar value of 50 mean 50 px, as on the page; scrolling per item would take
             // it as a number of rows.
             list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
             // As the program's lists follow the pointer.
             list->setMouseTracking(true);
             list->viewport()->setAttribute(Qt::WA_Hover);
             auto *recorder = new HoverRecorder(list);
             list->setItemDelegate(recorder);
             for (int i = 0; i < 20; ++i)
                 list->addItem(QString::number(i));
             return {list, [list, recorder] {
                         // repaint() paints before it returns, so after the clearing the recorder
                         // holds just the rows drawn as hovered in this one pass.
                         recorder->hovered.clear();
                         list->viewport()->repaint();
                         return recorder->hovered;
                     }};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer comes from outside the window onto the second row.
        QCursor::setPos(window.mapToGlobal(QPoint(-50, -50)));
        QApplication::processEvents();
        auto [area, hovered] = c.make(&window);
        // Without a frame the viewport fills the whole 300 by 300 px and shows six rows.
        area->setFrameShape(QFrame::NoFrame);
        area->setGeometry(0, 0, 300, 300);
        CommonScrollBars::adopt(area);
        area->show();
        QApplication::processEvents();
        // Row 75 / 50 = 1 lies here. With the bar at 50 the same spot shows the content at 75 + 50
        // = 125, which is row 2.
        QCursor::setPos(area->viewport()->mapToGlobal(QPoint(100, 75)));
        QApplication::processEvents();
        // The hover must be there before the scroll, or the check after it would say nothing about
        // a row losing it.
        ASSERT_EQ(hovered(), QList<int>{1});

        // Half a row up under the still pointer (a wheel step, a key, a fling): the first row still shows,
        // and the pointer is over the third.
        area->verticalScrollBar()->setValue(50);
        QApplication::processEvents();
        EXPECT_EQ(hovered(), QList<int>{2});
        // Clears the window for the next case; the pointers held by `hovered` are dead after this.
        delete area;
        QApplication::processEvents();
    }
}

TEST_F(LookTest, ADropDownOpensTheProgramsMenuAndChoosingSetsTheEntry)
{
    auto *box = new CommonDropdown(&window);
    // A combo box makes the first entry added to it the current one, so SOCKS5 is chosen at the
    // start and choosing entry 1 is a real change.
    box->addItems({QStringLiteral("SOCKS5"), QStringLiteral("HTTP")});
    box->setLabelText(QStringLiteral("Protocol"));
    box->setGeometry(20, 20, 240, box->sizeHint().height());
    box->show();
    // QComboBox sends activated for a choice by the user and not for a call to setCurrentIndex, so
    // the count shows that the menu's choice passes as the user's.
    Recorder<int> activated(box, &QComboBox::activated);
    // A labelled drop-down is as tall as a labelled text field.
    OutlinedTextField field(TextFieldOptions{.labelText = QStringLiteral("Server")});
    EXPECT_EQ(box->sizeHint().height(), field.heightForWidth(240));

    input::click(box);
    advance(300ms);
    ASSERT_TRUE(box->isPopupOpen());
    // The menu is a route inside the window rather than the combo box's own popup, so it is looked
    // up as the topmost route.
    auto *route = qobject_cast<CommonPopupRoute *>(ModalRoute::topmost(&window));
    ASSERT_NE(route, nullptr);
    auto *menu = route->findChild<CommonPopupMenu *>();
    ASSERT_NE(menu, nullptr);
    const auto &items = menu->items()->list()->items();
    // Stops here on a wrong count, as the entries are read by index below.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].label, QStringLiteral("HTTP"));
    // The chosen entry carries the check mark.
    EXPECT_TRUE(items[0].icon.has_value());
    EXPECT_FALSE(items[1].icon.has_value());

    // Chooses the second entry through the list, with no need to know where it is drawn.
    menu->items()->activate(1);
    advance(300ms);
    EXPECT_FALSE(box->isPopupOpen());
    EXPECT_EQ(box->currentIndex(), 1);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(std::get<0>(activated.last()), 1);
}

TEST_F(LookTest, ASingleLineInputKeepsItsTextInsideTheOutline)
{
    OutlinedLineEdit plain;
    OutlinedLineEdit labelled;
    labelled.setLabelText(QStringLiteral("Collection account"));
    OutlinedLineEdit money;
    money.setPrefixText(QStringLiteral("¥"));
    // The text starts past the outline's padding, and past a prefix; a label adds its upper half above.
    EXPECT_GE(plain.textMargins().left(), field_outline::horizontalPadding - 2);
    EXPECT_GT(money.textMargins().left(), plain.textMargins().left());
    // None of these inputs is shown or put in a layout, so the heights have to be set by their
    // constructor and setters.
    EXPECT_EQ(plain.height(), field_outline::boxHeight());
    EXPECT_EQ(labelled.height(), field_outline::boxHeight() + field_outline::labelInset());
    // The label has to reach assistive tools as text as well, and they read the accessible name.
    EXPECT_EQ(labelled.accessibleName(), QStringLiteral("Collection account"));
}

// Every message has the one card, failures and successes alike; the few a page paints in a colour of its
// own show on that colour.
TEST_F(LookTest, MessagesShowOnThePlainCardButWhereTheirPageGivesAColour)
{
    StatusManager manager;
    QWidget host;
    host.resize(600, 400);
    // The overlay is a local object and a child of `host` at once. Declared after it, it is
    // destroyed first and leaves the host's children; the other way round the host would delete an
    // object on the stack. The manager, declared before both, outlives them.
    ToastOverlay overlay(manager, &host);
    overlay.resize(host.size());
    host.show();

    const ColorScheme &colors = style::Theme::current().colors();
    struct Case
    {
        const char *name;
        std::function<void()> show;
        MessageTone tone;
        QColor fill;
    };
    const QList<Case> cases{
        {"plain", [] { showNotifier(QStringLiteral("plain")); }, MessageTone::plain,
         colors.surfaceContainerHigh},
        {"green", [] { showSuccessNotifier(QStringLiteral("done")); }, MessageTone::success,
         QColor::fromRgba(style::shop::successGreen)},
        {"red", [] { showErrorNotifier(QStringLiteral("failed")); }, MessageTone::error,
         QColor::fromRgba(style::shop::failureRed)},
        {"error colour",
         [] {
             showNotifier(QStringLiteral("failed"), std::nullopt, StatusManager::messageDuration,
                          MessageTone::themeError);
         },
         MessageTone::themeError, colors.error},
        {"primary colour",
         [] {
             showNotifier(QStringLiteral("filled"), std::nullopt, StatusManager::messageDuration,
                          MessageTone::themePrimary);
         },
         MessageTone::themePrimary, colors.primary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        // Time for the message to arrive, since the card is checked for null and then read.
        advance(400ms);
        ASSERT_NE(overlay.card(), nullptr);
        EXPECT_EQ(overlay.card()->tone(), c.tone);
        // The overlay's card proves the tone; a card of the same tone, drawn alone, proves which
        // fill that tone gives.
        ToastCard card(QStringLiteral("id"), QStringLiteral("text"), std::nullopt);
        card.setTone(c.tone);
        card.resize(card.sizeFor(400));
        EXPECT_TRUE(contains(render(card), c.fill));
        // Outlasts the message, so the next case does not find this one's card still showing.
        advance(StatusManager::messageDuration + 500ms);
    }
}

TEST_F(LookTest, AFormOpensInItsFirstInputAndButtonsShowNoRingForTheMouse)
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    // Stands before the field, so a dialog that merely focused its first control would fail the
    // check below.
    auto *cancel = new DialogTextButton(QStringLiteral("Cancel"));
    column->addWidget(cancel);
    auto *title = new OutlinedTextField(TextFieldOptions{.labelText = QStringLiteral("Title")});
    column->addWidget(title);
    auto *route = new DialogRoute(&window, form, DialogOptions{.filter = false});
    advance(300ms);
    EXPECT_EQ(QApplication::focusWidget(), title->editor());

    // Focus given by a click leaves the button as it is drawn at rest; Tab draws the ring.
    const QImage rest = render(*cancel);
    cancel->setFocus(Qt::MouseFocusReason);
    advance(50ms);
    EXPECT_EQ(render(*cancel), rest);
    // Takes the focus off the button first: setting it on a widget that already has it sends no
    // focus event, and the Tab reason would never arrive.
    title->editor()->setFocus(Qt::OtherFocusReason);
    cancel->setFocus(Qt::TabFocusReason);
    advance(50ms);
    EXPECT_NE(render(*cancel), rest);
    // Closes the dialog and lets that finish while the window still exists.
    route->pop();
    advance(300ms);
}

TEST_F(LookTest, AListRowTakesTheHeightOfItsWrappedSubtitle)
{
    auto *column = new QWidget(&window);
    auto *layout = new QVBoxLayout(column);
    // No margins, so the row gets the column's full 260 px.
    layout->setContentsMargins(0, 0, 0, 0);
    ListItemOptions options;
    options.title = QStringLiteral("Auto close connections");
    options.subtitle = QStringLiteral("Auto close connections after change node and a few more words to wrap");
    auto *row = new ListItem(options);
    layout->addWidget(row);
    // The stretch takes the height left over from 400 px, so the row is not pulled taller than it
    // asks to be.
    layout->addStretch(1);
    column->setGeometry(0, 0, 260, 400);
    column->show();
    // The layout works through posted events, so the row has its final size only after they have
    // run.
    advance(50ms);
    QApplication::processEvents();
    EXPECT_EQ(row->width(), 260);
    EXPECT_EQ(row->height(), row->heightForWidth(260));
    // At 2000 px the subtitle has room for a single line, so the greater height at 260 px shows
    // that it wrapped and that the row made room for it.
    EXPECT_GT(row->height(), row->heightForWidth(2000));
}

} // namespace
