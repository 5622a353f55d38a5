#include "dashboard_fixture.h"

#include "pages/home/connect_button.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

TEST(ConnectButtonSizes, NarrowAndWide)
{
    EXPECT_EQ(connectButtonSizes(false), (ConnectButtonSizes{144, 208, 104, 86, 0.3 * 144, 13}));
    EXPECT_EQ(connectButtonSizes(true), (ConnectButtonSizes{156, 220, 110, 92, 0.3 * 156, 14}));
}

TEST(ConnectVisualPalette, LevelsAndGlowByState)
{
    struct Case
    {
        bool dark;
        bool running;
        bool available;
        QColor ColorScheme::*glow;
        double base, pulse, ripple;
    };
    const std::vector<Case> cases{
        {true, true, true, &ColorScheme::tertiary, 0.24, 0.08, 0.48},
        {false, true, true, &ColorScheme::tertiary, 0.14, 0.05, 0.34},
        {true, false, true, &ColorScheme::primary, 0.20, 0.07, 0.38},
        {false, false, true, &ColorScheme::primary, 0.10, 0.04, 0.28},
        {false, true, false, &ColorScheme::outline, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const ColorScheme scheme =
            colorSchemeFromSeed(0xFF1976D2, SchemeVariant::tonalSpot, c.dark ? Brightness::dark : Brightness::light);
        const ConnectVisualPalette palette = connectVisualPalette(c.dark, c.running, scheme, c.available);
        EXPECT_EQ(palette.glow, scheme.*c.glow);
        EXPECT_EQ(palette.baseLevel, c.base);
        EXPECT_EQ(palette.pulseLevel, c.pulse);
        EXPECT_EQ(palette.rippleStrength, c.ripple);
    }
    // A scheme without a tertiary colour runs in its secondary colour.
    ColorScheme noTertiary = style::defaultColorScheme();
    noTertiary.tertiary = QColor();
    EXPECT_EQ(connectVisualPalette(false, true, noTertiary, true).glow, noTertiary.secondary);
}

TEST(ConnectAura, RipplesGrowFromTheirStartAndFadeAtBothEnds)
{
    // Phase 0: the first ring is at its start (invisible), the second half-way at full strength.
    EXPECT_EQ(auraRing(0, 0, 100, 0.6, 0.5), std::nullopt);
    const std::optional<AuraRing> middle = auraRing(1, 0, 100, 0.6, 0.5);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->radius, 80, 1e-9);
    EXPECT_NEAR(middle->opacity, 0.5, 1e-9);
    // Too faint to draw.
    EXPECT_EQ(auraRing(1, 0, 100, 0.6, 0.015), std::nullopt);
    const ConnectAura still{.glow = QColor(), .animating = false, .baseLevel = 0.2, .pulseLevel = 0.1};
    EXPECT_DOUBLE_EQ(auraGlow(still, 0.25), 0.2);
    const ConnectAura moving{.glow = QColor(), .animating = true, .baseLevel = 0.2, .pulseLevel = 0.1};
    EXPECT_DOUBLE_EQ(auraGlow(moving, 0.25), 0.3);
}

// A step draws the running form straight into its layer, at a fraction of the cost of its pens: at every
// scale and phase it must look like the strokes it stands for.
TEST(ConnectAura, TheRunningFormAsRasterizedLooksLikeItsStrokes)
{
    const ConnectAura aura{.glow = QColor(0xFF1976D2),
                           .pulsing = true,
                           .animating = true,
                           .outerRadius = 110,
                           .innerRadius = 92,
                           .rippleStrength = 0.48};
    // Off the pixel grid, as the page places it.
    const QPointF centre(114.3, 114.6);
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const qreal t : {0.05, 0.3, 0.55, 0.8}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", t " << t);
            const auto layer = [&] {
                QImage image(QSize(228, 228) * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                return image;
            };
            QImage pens = layer();
            {
                QPainter painter(&pens);
                paintPulse(painter, centre, aura, t);
            }
            QImage rasterized = layer();
            rasterizePulse(rasterized, centre * ratio, ratio, aura, t);
            qint64 inked = 0, penInk = 0, rasterInk = 0, difference = 0;
            // The colour where both are well inked, in 255ths of a channel.
            int colourDifference = 0;
            for (int y = 0; y < pens.height(); ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(pens.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(rasterized.constScanLine(y));
                for (int x = 0; x < pens.width(); ++x) {
                    if (qAlpha(a[x]) == 0 && qAlpha(b[x]) == 0)
                        continue;
                    ++inked;
                    penInk += qAlpha(a[x]);
                    rasterInk += qAlpha(b[x]);
                    difference += std::abs(qAlpha(a[x]) - qAlpha(b[x]));
                    if (qAlpha(a[x]) > 64 && qAlpha(b[x]) > 64) {
                        const QRgb pen = qUnpremultiply(a[x]);
                        const QRgb raster = qUnpremultiply(b[x]);
                        colourDifference = std::max({colourDifference, std::abs(qRed(pen) - qRed(raster)),
                                                     std::abs(qGreen(pen) - qGreen(raster)),
                                                     std::abs(qBlue(pen) - qBlue(raster))});
                    }
                }
            }
            ASSERT_GT(inked, 0);
            // As much ink, in the same places: a pixel differs by a few 256ths on average.
            EXPECT_NEAR(double(rasterInk) / double(penInk), 1.0, 0.06);
            EXPECT_LT(double(difference) / double(inked), 7.0);
            // (Unpremultiplying pixels this faint magnifies their rounding.)
            EXPECT_LE(colourDifference, 12);
        }
    }
}

struct StateCase
{
    const char *name;
    bool init;
    bool validPlan;
    CoreStatus core;
    bool running;
    bool enabled;
    std::optional<QString> label;
    qreal opacity;
    bool hint;
};

class ConnectButtonTest : public DashboardTest
{
  protected:
    std::unique_ptr<CircularConnectButton> makeButton()
    {
        auto button = std::make_unique<CircularConnectButton>(store, [this](bool running) { taps.push_back(running); });
        button->resize(400, 400);
        layOut(*button);
        return button;
    }

    std::vector<bool> taps;
};

TEST_F(ConnectButtonTest, VisibleStates)
{
    const QString quick = QStringLiteral("Quick connect");
    const QString disconnect = QStringLiteral("Disconnect port");
    const std::vector<StateCase> cases{
        {"starting up", false, true, CoreStatus::connected, false, false, std::nullopt, 0.62, false},
        {"no plan", true, false, CoreStatus::connected, false, false, std::nullopt, 0.75, true},
        {"stopped", true, true, CoreStatus::connected, false, true, quick, 1.0, false},
        {"running", true, true, CoreStatus::connected, true, true, disconnect, 1.0, false},
        // The core was lost and nothing starts another: a tap starts one.
        {"core lost", true, true, CoreStatus::disconnected, false, true, quick, 1.0, false},
        {"core connecting", true, true, CoreStatus::connecting, true, false, disconnect, 0.78, false},
    };
    const auto button = makeButton();
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        store.notifier(initProvider).setValue(c.init);
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = c.validPlan});
        store.notifier(coreStatusProvider).setValue(c.core);
        store.notifier(runTimeProvider).setValue(c.running ? std::optional<qint64>(5) : std::nullopt);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->label(), c.label);
        EXPECT_DOUBLE_EQ(connectDiskOpacity(button->inputs()), c.opacity);
        EXPECT_EQ(button->hint().has_value(), c.hint);
        taps.clear();
        input::click(button.get(), button->diskRect().center().toPoint());
        // Keyboard activation goes the same way.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(button.get(), &enter);
        EXPECT_EQ(taps, (c.enabled ? std::vector<bool>{c.running, c.running} : std::vector<bool>{}));
        // To assistive technology a toggle of one name, whatever the disk shows, pressed while the proxy
        // runs (the taps only ask for the change), and described by the hint when it may not connect.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button.get());
        EXPECT_EQ(face->text(QAccessible::Name), quick);
        EXPECT_TRUE(face->state().checkable);
        EXPECT_EQ(bool(face->state().checked), c.running);
        EXPECT_EQ(face->text(QAccessible::Description), button->hint().value_or(QString()));
    }
}

TEST_F(ConnectButtonTest, ATapOutsideTheDiskDoesNothing)
{
    makeReady();
    const auto button = makeButton();
    const QRectF disk = button->diskRect();
    input::click(button.get(), QPoint(int(disk.right()) + 6, int(disk.bottom()) + 6));
    EXPECT_TRUE(taps.empty());
    input::click(button.get(), disk.center().toPoint());
    EXPECT_EQ(taps, std::vector<bool>{false});
}

// A press on the disk gives it the keyboard but draws no ring around it; focus that came with Tab does.
TEST_F(ConnectButtonTest, TheFocusRingShowsForTheKeyboardOnly)
{
    makeReady();
    const auto button = makeButton();
    QApplication::setActiveWindow(button.get());
    const QImage rest = render(*button);
    button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(render(*button), rest);
    button->clearFocus();
    button->setFocus(Qt::TabFocusReason);
    EXPECT_NE(render(*button), rest);
}

TEST_F(ConnectButtonTest, AuraRunsOnlyWhileActiveAndKeepsItsLoopPeriodUntilRestarted)
{
    makeReady();
    const auto button = makeButton();
    EXPECT_TRUE(button->isAnimationRunning());
    EXPECT_EQ(button->loopPeriod(), CircularConnectButton::idlePeriod);
    EXPECT_FALSE(button->aura().pulsing);

    advance(1500ms);
    EXPECT_NEAR(button->animationValue(), 0.5, 0.02);
    setRunning(true);
    EXPECT_TRUE(button->aura().pulsing);
    EXPECT_EQ(button->storedPeriod(), CircularConnectButton::pulsePeriod);
    EXPECT_EQ(button->loopPeriod(), CircularConnectButton::idlePeriod);

    // The window loses focus: everything stands at 0, only the base glow is left.
    store.notifier(desktopWindowFocusedProvider).setFocused(false);
    EXPECT_FALSE(button->isAnimationRunning());
    EXPECT_EQ(button->animationValue(), 0.0);
    EXPECT_FALSE(button->aura().animating);
    advance(500ms);
    EXPECT_EQ(button->animationValue(), 0.0);

    // Focus back: the loop starts from 0 with the running period.
    store.notifier(desktopWindowFocusedProvider).setFocused(true);
    EXPECT_TRUE(button->isAnimationRunning());
    EXPECT_EQ(button->loopPeriod(), CircularConnectButton::pulsePeriod);
    advance(1200ms);
    EXPECT_NEAR(button->animationValue(), 0.5, 0.02);
    // It loops rather than stopping at the end.
    advance(2400ms);
    EXPECT_TRUE(button->isAnimationRunning());
}

TEST_F(ConnectButtonTest, AStepOfTheAuraRepaintsItsSquareOnlyAndReusesTheDisk)
{
    makeReady();
    const auto button = makeButton();
    const QImage first = render(*button);
    EXPECT_EQ(button->diskRenders(), 1);

    // The aura's square holds the disk and is a small part of the area the button fills.
    const QRect aura = button->auraRect();
    EXPECT_TRUE(aura.contains(button->diskRect().toAlignedRect()));
    EXPECT_LT(aura.width() * aura.height(), button->width() * button->height() / 2);

    // A breath, frame by frame: a step that would draw the pixels already shown asks for no repaint, so
    // the picture after it is the one before; the others are at most auraFramesPerSecond a second.
    const auto frame = std::chrono::milliseconds(1000 / CircularConnectButton::auraFramesPerSecond + 1);
    // The disk's look settles first: only the aura moves from here on.
    advance(500ms);
    QImage shown = render(*button);
    int asked = 0;
    int skipped = 0;
    for (auto elapsed = 0ms; elapsed < CircularConnectButton::idlePeriod; elapsed += frame) {
        const int before = button->auraRepaints();
        advance(frame);
        const QImage now = render(*button);
        if (button->auraRepaints() == before) {
            ++skipped;
            ASSERT_EQ(now, shown) << "a skipped step at " << elapsed.count() << " ms";
        }
        asked += button->auraRepaints() - before;
        shown = now;
    }
    EXPECT_GT(skipped, 0);
    EXPECT_GT(asked, 10);
    EXPECT_LE(asked, 3 * CircularConnectButton::auraFramesPerSecond + 1);
    // The disk is blitted from its layer while the aura moves (the aura shows through the disk's
    // translucent parts, so pixels are not compared).
    render(*button);
    EXPECT_EQ(button->diskRenders(), 1);
    // So are the glow and the resting ring: a step changes only their strength.
    EXPECT_EQ(button->auraRenders(), 1);

    // A new state draws the disk again, once it has settled.
    setRunning(true);
    advance(500ms);
    render(*button);
    const int settled = button->diskRenders();
    EXPECT_GT(settled, 1);
    advance(500ms);
    render(*button);
    EXPECT_EQ(button->diskRenders(), settled);
}

TEST_F(ConnectButtonTest, NoAnimationWhileConnectingIsNotAllowed)
{
    makeReady();
    store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = false});
    const auto button = makeButton();
    EXPECT_FALSE(button->isAnimationRunning());
    EXPECT_EQ(button->aura().baseLevel, 0.0);
    EXPECT_EQ(button->hint(), QStringLiteral(
                                  "You currently do not have a valid subscription package, please purchase after use"));
    // The hint sits under the disk and is drawn in the error colour.
    const QImage image = render(*button);
    EXPECT_TRUE(contains(image, style::Theme::current().colors().error, 40));
}

} // namespace

namespace {

// The icon and the label keep 4.5:1 on the disk wherever the label lies on its gradient (a quarter to
// three quarters of the way from the top left), light and dark, idle and running, in every scheme variant.
TEST(ConnectVisualPalette, ContentReadsOnTheDiskInEveryScheme)
{
    const std::vector<SchemeVariant> variants{
        SchemeVariant::tonalSpot, SchemeVariant::fidelity, SchemeVariant::monochrome,
        SchemeVariant::neutral,   SchemeVariant::vibrant,  SchemeVariant::expressive,
        SchemeVariant::content,   SchemeVariant::rainbow,  SchemeVariant::fruitSalad};
    for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFFFFFF00), QRgb(0xFF665390)}) {
        for (const SchemeVariant variant : variants) {
            for (const bool dark : {false, true}) {
                const ColorScheme scheme =
                    colorSchemeFromSeed(seed, variant, dark ? Brightness::dark : Brightness::light);
                for (const bool running : {false, true}) {
                    SCOPED_TRACE(testing::Message() << std::hex << seed << std::dec << " variant " << int(variant)
                                                    << (dark ? " dark" : " light") << (running ? " running" : ""));
                    const ConnectVisualPalette palette = connectVisualPalette(dark, running, scheme, true);
                    ASSERT_TRUE(palette.content.isValid());
                    for (const qreal t : {0.25, 0.5, 0.75}) {
                        const QColor disk = style::textContrast::composite(
                            style::lerpColor(palette.gradientStart, palette.gradientEnd, t), scheme.surface);
                        const QColor content = style::textContrast::composite(palette.content, disk);
                        EXPECT_GE(contrastRatio(content.rgba(), disk.rgba()), style::textContrast::body) << t;
                    }
                }
            }
        }
    }
}

} // namespace
namespace {

// The disk's label stays on one line in every language, the column of icon and label scaled down to fit
// the disk instead: as painted, the disk holds two runs of content-coloured rows, the icon and one line.
TEST_F(ConnectButtonTest, TheLabelStaysOnOneLine)
{
    makeReady();
    for (const char *language : {"en", "ru", "vi", "ja"}) {
        SCOPED_TRACE(language);
        AppLocalizations::load(AppLocale{QString::fromLatin1(language), {}, {}});
        const auto button = makeButton();
        ASSERT_TRUE(button->label());
        const QImage painted = button->grab().toImage();
        const QColor content = connectVisualPalette(style::Theme::current().isDark(), false,
                                                    style::Theme::current().colors(), true)
                                   .content;
        // The middle of the disk, clear of its rim.
        const QRectF disk = button->diskRect();
        const QRect middle = disk.adjusted(disk.width() * 0.15, disk.height() * 0.15, -disk.width() * 0.15,
                                           -disk.height() * 0.15)
                                 .toRect();
        int runs = 0;
        bool inRun = false;
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            int inked = 0;
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const QColor c = painted.pixelColor(x, y);
                if (std::abs(c.red() - content.red()) + std::abs(c.green() - content.green()) +
                        std::abs(c.blue() - content.blue()) <
                    60)
                    ++inked;
            }
            const bool inkedRow = inked >= 2;
            runs += inkedRow && !inRun;
            inRun = inkedRow;
        }
        EXPECT_EQ(runs, 2) << button->label()->toStdString();
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

} // namespace
