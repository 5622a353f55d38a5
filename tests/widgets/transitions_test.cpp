/*
 * Runs the animated widgets through time with advance() and looks at them before, during and after
 * a transition. A call such as setChild(), setState() or setExpand() starts a run, or none if
 * nothing changed, and the widget's progress, shown children and isAnimating() tell how far it is.
 * The checks in the middle of a run depend on the durations, so changing one means revisiting the
 * steps here. The last tests cover a press that shrinks its child and how that child is painted at
 * rest.
 */
#include "widget_fixture.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/effect.h"
#include "widgets/expand_icon.h"
#include "widgets/fade_box.h"

#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

namespace {

using TransitionsTest = WidgetTest;

// A child's identity is its class together with its key, not the pointer or the text. An equal
// identity replaces the child without a run, so a label whose text changes often does not flicker.
TEST_F(TransitionsTest, SwitcherAnimatesOnlyANewIdentity)
{
    FadeScaleBox box;
    box.resize(200, 50);
    box.show();
    box.setChild(new QLabel(QStringLiteral("connected")), QStringLiteral("on"));
    advance(400ms);
    // A QPointer turns null when its widget is deleted, which lets the test see that the box
    // disposes of the child it replaced.
    QPointer<QWidget> first = box.child();

    // Same class and key: swapped at once, no animation.
    box.setChild(new QLabel(QStringLiteral("connected!")), QStringLiteral("on"));
    EXPECT_FALSE(box.isAnimating());
    // No time needs to pass, but pending events do: the replaced child may be deleted only once
    // the event loop runs.
    advance(0ms);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(box.shownCount(), 1);

    // Another key: both shown while the old one leaves, then the old one is gone.
    QPointer<QWidget> second = box.child();
    box.setChild(new QLabel(QStringLiteral("stopped")), QStringLiteral("off"));
    EXPECT_TRUE(box.isAnimating());
    EXPECT_EQ(box.shownCount(), 2);
    EXPECT_EQ(box.key(), QStringLiteral("off"));
    // Both children must still be there after 150 ms, and the old one deleted after 350 ms in all.
    advance(150ms);
    EXPECT_EQ(box.shownCount(), 2);
    advance(200ms);
    EXPECT_EQ(box.shownCount(), 1);
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(box.isAnimating());
}

// Both boxes are driven through their base class and started together, so one stretch of time
// serves for both. The second child arrives after 100 ms, and 320 ms later it must be the sole one
// left.
TEST_F(TransitionsTest, EveryKindOfSwitcherEndsOnTheNewChildAtRest)
{
    FadeRotationScaleBox rotation;
    FadeThroughBox through;
    for (SwitcherBox *box : std::initializer_list<SwitcherBox *>{&rotation, &through}) {
        box->resize(100, 40);
        box->show();
        box->setChild(new QLabel(QStringLiteral("a")), QStringLiteral("a"));
    }
    advance(100ms);
    for (SwitcherBox *box : std::initializer_list<SwitcherBox *>{&rotation, &through}) {
        box->setChild(new QLabel(QStringLiteral("b")), QStringLiteral("b"));
        EXPECT_EQ(box->shownCount(), 2);
    }
    advance(320ms);
    for (SwitcherBox *box : std::initializer_list<SwitcherBox *>{&rotation, &through}) {
        EXPECT_EQ(box->shownCount(), 1);
        EXPECT_EQ(box->key(), QStringLiteral("b"));
    }
}

// The fade takes the first 0.3 of the run and is linear there, so 0.15 gives 0.5, and the child is
// opaque from then on. The scale grows from 0.7 to 1 over the whole run; a straight line would
// give 0.85 halfway, and the curve must be ahead of it.
TEST_F(TransitionsTest, EntranceCurvesAndDragLift)
{
    EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0), 0);
    EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0.15), 0.5);
    EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0.3), 1);
    EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::scale(0), 0.7);
    EXPECT_NEAR(FadeScaleEnterTransition::scale(1), 1.0, 1e-9);
    EXPECT_GT(FadeScaleEnterTransition::scale(0.5), 0.7 + 0.3 * 0.5); // decelerating
    EXPECT_DOUBLE_EQ(proxyDecoratorScale(0), 1.0);
    EXPECT_NEAR(proxyDecoratorScale(1), 1.02, 1e-9);
}

// Progress waits at 0 until the box is shown, so an entrance is not spent while the box is hidden.
// Once played it stays at 1: neither hiding and showing again nor a new child restarts it.
TEST_F(TransitionsTest, EntrancePlaysOnceOnFirstShow)
{
    FadeScaleEnterBox box(new QLabel(QStringLiteral("card")));
    box.resize(100, 40);
    EXPECT_DOUBLE_EQ(box.progress(), 0);
    box.show();
    EXPECT_TRUE(box.isAnimating());
    advance(320ms);
    EXPECT_DOUBLE_EQ(box.progress(), 1);
    box.hide();
    box.show();
    box.setChild(new QLabel(QStringLiteral("other")));
    EXPECT_FALSE(box.isAnimating());
    EXPECT_DOUBLE_EQ(box.progress(), 1);
}

// The controller value is 0 with the first child in place and 1 with the second. A slide built
// with showSecond starts at 1 without a run. The child that is not wanted is disabled, so it takes
// no input or focus.
TEST_F(TransitionsTest, CrossSlideStartsWhereItIsToldAndReversesFromMidway)
{
    AnimatedCrossSlide shown(new QLabel(QStringLiteral("menu")), new QLabel(QStringLiteral("sub")),
                             CrossSlideState::showSecond);
    EXPECT_DOUBLE_EQ(shown.controllerValue(), 1);
    EXPECT_EQ(shown.topChild(), shown.secondChild());
    EXPECT_FALSE(shown.isAnimating());

    auto *first = new QLabel(QStringLiteral("menu"));
    auto *second = new QLabel(QStringLiteral("a\nlonger\nsub-menu"));
    AnimatedCrossSlide slide(first, second, CrossSlideState::showFirst);
    slide.resize(200, slide.sizeHint().height());
    slide.show();
    EXPECT_EQ(slide.topChild(), first);
    EXPECT_FALSE(second->isEnabled());

    slide.setState(CrossSlideState::showSecond);
    EXPECT_EQ(slide.topChild(), second);
    advance(125ms);
    const qreal halfway = slide.controllerValue();
    // Half the way after 125 ms puts the whole run at about 250 ms; the tolerance of 0.08 allows
    // some 20 ms of frame timing.
    EXPECT_NEAR(halfway, 0.5, 0.08);
    EXPECT_LT(slide.firstShift(), 0);
    EXPECT_GT(slide.secondShift(), 0);

    // Back to the first: it runs in reverse from here, and the first child is on top at once.
    slide.setState(CrossSlideState::showFirst);
    EXPECT_EQ(slide.topChild(), first);
    // A short step tells a reversal from a jump. Going back 16 ms of about 250 takes the value
    // from 0.5 to roughly 0.44; a restart from either end would fall outside these limits.
    advance(16ms);
    EXPECT_LT(slide.controllerValue(), halfway);
    EXPECT_GT(slide.controllerValue(), 0.3);
    advance(200ms);
    EXPECT_DOUBLE_EQ(slide.controllerValue(), 0);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());

    // Unchanged state: nothing runs.
    advance(100ms);
    slide.setState(CrossSlideState::showFirst);
    EXPECT_FALSE(slide.isAnimating());
}

// Opacity effects exist only while the slide runs: both children have one 100 ms in, and both have
// lost it at the end. Visibility follows the same rhythm, with both shown during the run and one
// at rest.
TEST_F(TransitionsTest, CrossSlideDrawsWithoutLayersAtRest)
{
    auto *first = new QLabel(QStringLiteral("menu"));
    auto *second = new QLabel(QStringLiteral("sub"));
    AnimatedCrossSlide slide(first, second, CrossSlideState::showFirst);
    slide.resize(200, slide.sizeHint().height());
    slide.show();
    // At rest: no opacity layer (a child that slides itself would nest its layers in ours), and the
    // child underneath is not drawn at all.
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_EQ(second->graphicsEffect(), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    slide.setState(CrossSlideState::showSecond);
    advance(100ms);
    EXPECT_NE(first->graphicsEffect(), nullptr);
    EXPECT_NE(second->graphicsEffect(), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    advance(300ms);
    EXPECT_FALSE(slide.isAnimating());
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_EQ(second->graphicsEffect(), nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

// The angle is counted in turns, so an expanded icon stands at 0.5, half a turn. The constructor
// places it there directly, and setting the state it already has starts nothing.
TEST_F(TransitionsTest, ExpandIconTurnsOnlyOnChange)
{
    CommonExpandIcon collapsed(false);
    collapsed.setExpand(false);
    EXPECT_FALSE(collapsed.isAnimating());
    EXPECT_DOUBLE_EQ(collapsed.turns(), 0);

    CommonExpandIcon expanded(true);
    EXPECT_DOUBLE_EQ(expanded.turns(), 0.5);
    expanded.setExpand(false);
    advance(100ms);
    EXPECT_GT(expanded.turns(), 0);
    EXPECT_LT(expanded.turns(), 0.5);
    advance(120ms);
    EXPECT_DOUBLE_EQ(expanded.turns(), 0);
}

// A widget that can shrink under a long press is drawn in its place while at rest, also where the window
// is copied with QWidget::render(), as the blurred picture under a dialog is.
TEST_F(TransitionsTest, AWidgetThatCanShrinkIsCopiedInItsPlaceAtRest)
{
    const auto filled = [](QWidget *widget, const QColor &color) {
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    QWidget window;
    window.resize(200, 300);
    filled(&window, Qt::white);
    // Placed 150 px down on purpose, so that a copy which loses this parent's offset puts the tile
    // in a visibly wrong place.
    auto *lower = new QWidget(&window);
    lower->setGeometry(0, 150, 200, 150);
    auto *tile = new QWidget;
    filled(tile, Qt::red);
    auto *detector = new EffectGestureDetector(tile, {}, lower);
    detector->setGeometry(20, 20, 40, 40);
    tile->setGeometry(detector->rect());
    window.show();
    advance(300ms);
    const QImage copy = render(window);
    // The detector starts at (20, 20) inside lower, which is (20, 170) in the window, and (40,
    // 190) is the middle of its 40 px square. Without lower's offset of 150 the tile would land
    // around (40, 40), which must be white.
    EXPECT_EQ(copy.pixelColor(40, 190), QColor(Qt::red));
    EXPECT_EQ(copy.pixelColor(40, 40), QColor(Qt::white));
}

// The events are sent to the button, not to the detector, which has to notice them and still let
// the child have its click. The callback comes while the button is held, between 300 and 500 ms
// after the press, and not on release.
TEST_F(TransitionsTest, LongPressShrinksAndTapsPassThrough)
{
    auto *button = new QPushButton(QStringLiteral("colour"));
    int longPresses = 0;
    EffectGestureDetector detector(button, [&longPresses] { ++longPresses; });
    detector.resize(80, 40);
    detector.show();
    Recorder<bool> clicked(button, &QPushButton::clicked);

    // A press released early: a tap for the child, no shrinking.
    input::press(button);
    advance(300ms);
    input::release(button);
    advance(300ms);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(longPresses, 0);
    EXPECT_DOUBLE_EQ(detector.currentScale(), 1.0);

    // Held past the long-press time: shrinks, reports, and grows back when released.
    input::press(button);
    advance(500ms);
    EXPECT_EQ(longPresses, 1);
    // The target changes at once when the long press is reported, while the current scale takes
    // time to follow; it has arrived 250 ms later.
    EXPECT_DOUBLE_EQ(detector.targetScale(), 0.95);
    advance(250ms);
    EXPECT_DOUBLE_EQ(detector.currentScale(), 0.95);
    input::release(button);
    advance(250ms);
    EXPECT_DOUBLE_EQ(detector.currentScale(), 1.0);
}

} // namespace
