/*
 * Exercises the card widget and the smaller text and button widgets that share its directory. The
 * colour rules are checked as a plain table through resolveCardColors, while the other tests build
 * real widgets, send them input events and read their state back. Widgets are sized by hand, since
 * in most tests no layout does it, and the geometry checks depend on that size. Clicks and key
 * events are counted through local variables captured by reference, so those variables are
 * declared before the widget that holds the callback. Long presses depend on time, which the test
 * moves forward with advance.
 */
#include "common/constant.h"
#include "widgets/card.h"
#include "widgets/chip.h"
#include "widgets/common_min_button_theme.h"
#include "widgets/elided_text.h"
#include "widgets/emoji_text.h"
#include "widgets/icon_button.h"
#include "widgets/measure.h"
#include "widgets/tooltip_text.h"
#include "widgets/widget_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <vector>

namespace {

using CardTest = WidgetTest;

// Works on its own copy of the colour, so the scheme it came from keeps its opacity. The value is
// on the 0 to 255 scale: 153 is 0.6 and 204 is 0.8.
QColor alpha(QColor color, int value)
{
    color.setAlpha(value);
    return color;
}

// Builds no widget: each row gives a card state and the four colours it must resolve to, read from
// the current scheme so that the table holds for whichever theme is set.
TEST_F(CardTest, ColoursAndBordersFollowTypeSelectionWarningAndInteraction)
{
    const ColorScheme &s = style::Theme::current().colors();
    using T = CommonCardType;
    struct Case
    {
        // The braces fill the state in the order type, selected, warning, has a tap action,
        // active. Active stands for hover or keyboard focus, as the next test shows on a real
        // card.
        CardState state;
        QColor background;
        QColor foreground;
        QColor icon;
        // An empty value means the card has no outline at all, which differs from a transparent
        // one.
        std::optional<QColor> border;
    };
    // For plain cards the outline depends on several flags together. Unselected, activity turns
    // surfaceContainerHighest into primary at 153; selected, it goes from full primary to primary
    // at 204. With a warning the error colour takes over: 77 and 97 unselected, 153 and 204
    // selected. Filled cards have an outline only under a warning, and there it is the full error
    // colour.
    const std::vector<Case> cases{
        {{T::filled, false, false, true, false},
         s.surfaceContainerHigh,
         s.onSurfaceVariant,
         s.primary,
         std::nullopt},
        {{T::filled, true, false, true, true},
         alpha(s.secondaryContainer, 204),
         s.onSecondaryContainer,
         s.primary,
         std::nullopt},
        // A warning changes text, icon and border, never the background.
        {{T::filled, false, true, true, false}, s.surfaceContainerHigh, s.error, s.error, s.error},
        {{T::filled, true, true, true, true}, alpha(s.secondaryContainer, 204), s.error, s.error, s.error},
        {{T::plain, false, false, true, false},
         s.surfaceContainerLow,
         s.onSurfaceVariant,
         s.primary,
         s.surfaceContainerHighest},
        {{T::plain, false, false, true, true},
         s.surfaceContainerLow,
         s.onSurfaceVariant,
         s.primary,
         alpha(s.primary, 153)},
        {{T::plain, true, false, true, false},
         s.secondaryContainer,
         s.onSecondaryContainer,
         s.primary,
         s.primary},
        {{T::plain, true, false, true, true},
         s.secondaryContainer,
         s.onSecondaryContainer,
         s.primary,
         alpha(s.primary, 204)},
        {{T::plain, true, true, true, false}, s.secondaryContainer, s.error, s.error, alpha(s.error, 153)},
        {{T::plain, true, true, true, true}, s.secondaryContainer, s.error, s.error, alpha(s.error, 204)},
        {{T::plain, false, true, true, false}, s.surfaceContainerLow, s.error, s.error, alpha(s.error, 77)},
        {{T::plain, false, true, true, true}, s.surfaceContainerLow, s.error, s.error, alpha(s.error, 97)},
        // Without a tap action a filled card keeps its background; a plain one shows the disabled look.
        {{T::filled, false, false, false, false},
         s.surfaceContainerHigh,
         style::withOpacity(s.onSurface, style::stateLayer::disabledContent),
         style::withOpacity(s.onSurface, style::stateLayer::disabledContent),
         std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Adds the row's index to a failure message. It counts from 0, so the row without a tap
        // action is 12.
        SCOPED_TRACE(i);
        const CardColors colors = resolveCardColors(cases[i].state, s);
        EXPECT_EQ(colors.background, cases[i].background);
        EXPECT_EQ(colors.foreground, cases[i].foreground);
        EXPECT_EQ(colors.icon, cases[i].icon);
        EXPECT_EQ(colors.border, cases[i].border);
    }
}

// Follows one card through hover, click, key press and focus, then removes its action. The steps
// share state, so their order matters: the final count of 2 includes the earlier click and the
// Space key.
TEST_F(CardTest, APlainCardLightsItsBorderWhileHoveredAndTakesTapsOnlyWithAnAction)
{
    int presses = 0;
    CommonCard card({.onPressed = [&] { ++presses; }, .child = new QLabel(QStringLiteral("TUN"))});
    card.resize(200, 80);
    card.show();
    const ColorScheme &s = style::Theme::current().colors();
    EXPECT_EQ(card.colors().border, s.surfaceContainerHighest);
    // The three positions are local, in the window and on the screen. sendEvent delivers at once,
    // so the hover state can be read on the next line without running the event loop.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.isActive());
    EXPECT_EQ(card.colors().border, alpha(s.primary, 153));
    // A click on the content reaches the card.
    input::click(card.child());
    EXPECT_EQ(presses, 1);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&card, &space);
    EXPECT_EQ(presses, 2);

    // Focus counts as active only when the keyboard moved it there.
    QEvent leave(QEvent::Leave);
    // Hover has to end first, because a card that is still hovered would be active whatever its
    // focus.
    QApplication::sendEvent(&card, &leave);
    card.activateWindow();
    // A widget gets real keyboard focus only in the active window. The ASSERT below guards this:
    // without focus, the check that the card is not active would pass for the wrong reason.
    QApplication::setActiveWindow(&card);
    card.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(card.hasFocus());
    EXPECT_FALSE(card.isActive());
    // Qt ignores setFocus on a widget that already has the focus, so it is cleared first.
    // Otherwise the Tab reason would never arrive.
    card.clearFocus();
    card.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(card.isActive());

    // The card still has its Tab focus here, so losing the action must by itself end the active
    // state. The click that follows must leave the count at 2.
    card.setOnPressed({});
    EXPECT_FALSE(card.isActive());
    EXPECT_EQ(card.focusPolicy(), Qt::NoFocus);
    input::click(&card);
    EXPECT_EQ(presses, 2);
}

TEST_F(CardTest, ShapeSelectionOverlayAndHeader)
{
    // The shape replaces the radius; radius 0 squares the corners; 14 without either.
    CommonCard plain({.child = new QWidget});
    EXPECT_EQ(plain.radii(), CornerRadii::all(14));
    CommonCard shaped({.child = new QWidget, .radius = 12, .shape = CornerRadii::top(24)});
    EXPECT_EQ(shaped.radii(), CornerRadii::top(24));
    CommonCard square({.child = new QWidget, .type = CommonCardType::filled, .radius = 0});
    square.resize(60, 40);
    const QImage image = render(square);
    // The top left pixel tells a square corner from a round one, because rounding would leave it
    // outside the filled shape. The card has no tap action, yet a filled card keeps this
    // background.
    EXPECT_EQ(QColor(image.pixel(0, 0)), style::Theme::current().colors().surfaceContainerHigh);

    // The overlay is built only while the card is selected.
    int built = 0;
    // selectWidget is a factory rather than a finished widget, so counting its calls shows when
    // the overlay is made.
    CommonCard selectable({.isSelected = false,
                           .selectWidget =
                               [&] {
                                   ++built;
                                   return new QWidget;
                               },
                           .child = new QWidget});
    EXPECT_EQ(built, 0);
    EXPECT_EQ(selectable.selectOverlay(), nullptr);
    selectable.resize(100, 60);
    selectable.setSelected(true);
    // Stops the test here if there is no overlay, since the next line dereferences it. Its
    // geometry must match the card straight after selection, with no event loop run in between.
    ASSERT_NE(selectable.selectOverlay(), nullptr);
    EXPECT_EQ(selectable.selectOverlay()->geometry(), selectable.rect());
    selectable.setSelected(false);
    EXPECT_EQ(selectable.selectOverlay(), nullptr);
    // Deselecting drops the overlay without another call to the factory, so the count stays at 1.
    EXPECT_EQ(built, 1);

    // A header sits above the child with the information padding, bottom inset 0.
    CommonCard tile({.onPressed = [] {},
                     .child = new QLabel(QStringLiteral("10.0.0.2")),
                     .info = Info{QStringLiteral("Intranet IP"), Icons::settings}});
    ASSERT_NE(tile.infoHeader(), nullptr);
    QMarginsF expected = baseInfoEdgeInsets(1.0);
    expected.setBottom(0);
    // Layout margins are whole numbers, so the fractional insets are cut down by int() before
    // comparing: 12.8 would become 12.
    EXPECT_EQ(tile.infoHeader()->layout()->contentsMargins(),
              QMargins(int(expected.left()), int(expected.top()), int(expected.right()), 0));
}

// Compares a header without actions to one with a close button. Only the top and bottom padding
// give way to the buttons; comparing the whole margins also proves that left and right stay put.
TEST_F(CardTest, InfoHeaderShrinksItsPaddingOnlyWithActions)
{
    InfoHeader bare(Info{QStringLiteral("TUN"), Icons::settings});
    EXPECT_EQ(bare.effectivePadding(), baseInfoEdgeInsets(1.0));
    EXPECT_EQ(bare.actionsBox(), nullptr);

    InfoHeader withActions(Info{QStringLiteral("TUN"), Icons::settings},
                           {new IconButton(Icons::close, &AppLocalizations::close)});
    QMarginsF expected = baseInfoEdgeInsets(1.0);
    expected.setTop(expected.top() - style::mAp(8));
    expected.setBottom(expected.bottom() - style::mAp(8));
    EXPECT_EQ(withActions.effectivePadding(), expected);
    ASSERT_NE(withActions.actionsBox(), nullptr);
    // The action box is as high as one small title line plus a scaled 16, rounded up. A sum of
    // 36.4 would give 37, so the box is never lower than its content needs.
    const qreal boxHeight = Measure(style::Theme::current().data()).titleSmallHeight() + style::ap(16);
    EXPECT_EQ(withActions.actionsBox()->height(), int(std::ceil(boxHeight)));
}

TEST_F(CardTest, TooltipTextOffersTheFullTextOnlyWhenCutAndOnlyOnLongPress)
{
    TooltipText text(QStringLiteral("Campus Network Mode"), style::TextRole::titleSmall);
    // Rounding up gives the narrowest whole width that holds the text. A natural width of 131.2
    // gives 132, which fits, while 131 is already too narrow, so the two checks below sit on
    // either side of the limit.
    const int natural = int(std::ceil(text.naturalWidth()));
    EXPECT_FALSE(text.offersTooltip(natural));
    EXPECT_TRUE(text.offersTooltip(natural - 1));

    text.resize(natural, 20);
    text.show();
    input::press(&text);
    // Longer than the 500 ms that opens the tooltip further down, so here only the fitting text
    // can be what keeps it shut.
    advance(600ms);
    input::release(&text);
    EXPECT_FALSE(text.isTooltipShown());

    text.resize(natural - 1, 20);
    // Hovering never opens it, and there is no ordinary hover tooltip either.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), text.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&text, &enter);
    advance(1s);
    EXPECT_FALSE(text.isTooltipShown());
    // toolTip() is Qt's own hover text. It must stay empty, or Qt would show a second tooltip by
    // itself.
    EXPECT_TRUE(text.toolTip().isEmpty());
    // A short press is not enough; a long one is.
    input::press(&text);
    advance(200ms);
    input::release(&text);
    // Time runs on past the long press limit after the release, which proves that letting go
    // cancels the pending tooltip rather than only delaying it.
    advance(600ms);
    EXPECT_FALSE(text.isTooltipShown());
    input::press(&text);
    // The limit is inclusive: the tooltip is up at 500 ms while the button is still held.
    advance(500ms);
    EXPECT_TRUE(text.isTooltipShown());
    EXPECT_EQ(text.tooltipText(), QStringLiteral("Campus Network Mode"));
    input::release(&text);
}

// Splits texts into runs marked as emoji or plain. Joined together, the runs give back the input
// in each case, so no character is lost at a boundary.
TEST_F(CardTest, EmojiRunsSplitTheTextAtEverySequence)
{
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString keycap = QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3");
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    struct Case
    {
        QString text;
        QList<EmojiSpan> spans;
    };
    // An empty text has no runs, not one empty run. Two emoji side by side stay two runs, while a
    // sequence of several code points is kept as one. Digits, # and * can begin a keycap, but
    // alone they are plain text.
    const std::vector<Case> cases{
        {QString(), {}},
        {QStringLiteral("Hong Kong 01"), {{QStringLiteral("Hong Kong 01"), false}}},
        {QStringLiteral("a") + grin + QStringLiteral("b"),
         {{QStringLiteral("a"), false}, {grin, true}, {QStringLiteral("b"), false}}},
        {flag + QStringLiteral(" Tokyo"), {{flag, true}, {QStringLiteral(" Tokyo"), false}}},
        {family, {{family, true}}},
        {keycap + thumb, {{keycap, true}, {thumb, true}}},
        {QStringLiteral("#1 *"), {{QStringLiteral("#1 *"), false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(emojiSpans(c.text), c.spans);
    }
    // Checks only the order of the requested families, so the result does not depend on which
    // fonts are installed.
    EXPECT_EQ(emojiFont(QFont()).families().first(), QStringLiteral("Twemoji"));

    EmojiText text(QStringLiteral("one two three four five six seven eight"), style::TextRole::bodyMedium, 1,
                   TextOverflow::ellipsis);
    text.resize(80, 40);
    EXPECT_EQ(text.shownLineCount(), 1);
    EXPECT_TRUE(text.isTruncated());
    // The limit of one line also bounds the height for a width. It is one line rounded up,
    // whatever the 40 the widget was given.
    EXPECT_EQ(text.heightForWidth(80), int(std::ceil(textLineHeight(style::TextRole::bodyMedium))));
}

TEST_F(CardTest, ChipsActFromTheirWholeBodyOrOnlyFromTheDeleteIcon)
{
    // Separate counters, so a callback fired by the wrong chip would show up.
    int actions = 0, deletions = 0;
    CommonChip action(
        QStringLiteral("Sync"), [&] { ++actions; }, ChipType::action, Icons::settings);
    CommonChip keyword(
        QStringLiteral("hk"), [&] { ++deletions; }, ChipType::delete_);
    for (CommonChip *chip : {&action, &keyword}) {
        chip->resize(chip->sizeHint());
        chip->show();
        EXPECT_EQ(chip->height(), 32);
    }
    // Four pixels from the left edge and halfway down the 32 high chip, so the tap lands on the
    // padding and still counts.
    input::click(&action, QPoint(4, 16));
    EXPECT_EQ(actions, 1);

    // The label of a delete chip is inert; only a click inside deleteIconRect raises the count.
    input::click(&keyword, keyword.labelRect().center().toPoint());
    EXPECT_EQ(deletions, 0);
    input::click(&keyword, keyword.deleteIconRect().center().toPoint());
    EXPECT_EQ(deletions, 1);
    // The label keeps 4 of padding on both sides.
    EXPECT_DOUBLE_EQ(keyword.labelRect().left(), 8 + 4);
    EXPECT_DOUBLE_EQ(keyword.deleteIconRect().left() - keyword.labelRect().right(), 4);
}

TEST_F(CardTest, CompactIconButtonsShrinkToTheirTheme)
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    auto *add = new IconButton(Icons::menu, &AppLocalizations::more);
    row->addWidget(add);
    // The theme is attached after the button is already in the row, so it must reach existing
    // children. The size is checked at once, without a layout pass.
    CommonMinIconButtonTheme theme(bar);
    EXPECT_EQ(CommonMinIconButtonTheme::of(add), &theme);
    EXPECT_EQ(add->size(), QSize(32, 32));
    EXPECT_EQ(CommonMinIconButtonTheme::density().iconSize, 20);
    EXPECT_EQ(CommonMinFilledButtonTheme::density(), (ButtonDensity{8, 0, -8, 0}));
    // The two themes are looked up separately: an icon button theme on the bar must not be found
    // as a filled button theme.
    EXPECT_EQ(CommonMinFilledButtonTheme::of(add), nullptr);
}

} // namespace
