#include "widget_fixture.h"
#include "widgets/icon_button.h"
#include "widgets/side_bar.h"
#include "widgets/window_app_icon.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

namespace {

QIcon squareIcon()
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(4, 4, 16, 16, Qt::black);
    return QIcon(pixmap);
}

QList<SideBarItem> items(int selected)
{
    QList<SideBarItem> list;
    const QStringList labels{QStringLiteral("Dashboard"), QStringLiteral("Logs"), QStringLiteral("Plans"),
                             QStringLiteral("Profile")};
    for (int i = 0; i < labels.size(); ++i)
        list.append(SideBarItem{labels[i], squareIcon(), i == selected});
    return list;
}

class SideBarTest : public WidgetTest
{
  protected:
    // The bar with four destinations, the first chosen, shown at its width and 600 high.
    void showWithItems(SideBar &bar)
    {
        bar.setItems(items(0));
        bar.resize(bar.sizeHint().width(), 600);
        bar.show();
        advance(300ms);
    }
};

TEST_F(SideBarTest, RailPaintsTheSelectionAndReportsChoices)
{
    SideBar bar;
    showWithItems(bar);

    const ColorScheme &colors = style::Theme::current().colors();
    const QImage image = render(bar);
    // Light theme: the indicator is the primary container, the bar the surface container.
    EXPECT_TRUE(contains(image, colors.primaryContainer));
    EXPECT_TRUE(contains(image, colors.surfaceContainer));

    NavigationRail *rail = bar.rail();
    EXPECT_EQ(rail->selectedIndex(), 0);
    Recorder<int> activated(&bar, &SideBar::itemActivated);
    const QPoint third = rail->itemRect(2).center();
    input::click(rail, third);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(std::get<0>(activated.last()), 2);

    // A press that ends on another destination chooses nothing.
    input::press(rail, rail->itemRect(1).center());
    input::release(rail, rail->itemRect(3).center());
    EXPECT_EQ(activated.count(), 1);

    Recorder<> settings(&bar, &SideBar::settingsRequested);
    input::click(bar.settingsButton());
    EXPECT_EQ(settings.count(), 1);
}

// The destinations by the keys: Up and Down one at a time, Home and End to the first and the last, Enter
// to go there.
TEST_F(SideBarTest, TheArrowsHomeAndEndMoveAlongTheDestinations)
{
    SideBar bar;
    bar.setItems(items(0));
    bar.resize(bar.sizeHint().width(), 600);
    bar.show();
    NavigationRail *rail = bar.rail();
    rail->setFocus(Qt::TabFocusReason);
    Recorder<int> activated(&bar, &SideBar::itemActivated);
    const struct
    {
        Qt::Key key;
        int current;
    } steps[] = {{Qt::Key_End, 3}, {Qt::Key_Up, 2}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}, {Qt::Key_End, 3}};
    for (const auto &step : steps) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(rail, &press);
        EXPECT_EQ(rail->accessibleCurrentItem(), step.current) << QKeySequence(step.key).toString().toStdString();
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(rail, &enter);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(std::get<0>(activated.last()), 3);
}

// The bar's head is the application icon: the mark 34 x 34 on a tile of 8 pixels' padding in the
// surface-container-highest colour, its corners rounded 14, centred across the bar 10 below its top.
TEST_F(SideBarTest, TheHeadIsTheAppIconOnItsTile)
{
    SideBar bar;
    showWithItems(bar);
    AppIcon *icon = bar.appIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(50, 50));
    EXPECT_EQ(icon->y(), 10);
    EXPECT_LE(std::abs(icon->geometry().center().x() - bar.width() / 2), 1);

    const QImage image = render(bar);
    const ColorScheme &colors = style::Theme::current().colors();
    const QPoint tile = icon->geometry().topLeft();
    // The tile's padding, its rounded corner left open, and the mark inside.
    EXPECT_EQ(image.pixelColor(tile + QPoint(25, 3)).rgb(), colors.surfaceContainerHighest.rgb());
    EXPECT_EQ(image.pixelColor(tile + QPoint(3, 25)).rgb(), colors.surfaceContainerHighest.rgb());
    EXPECT_EQ(image.pixelColor(tile + QPoint(0, 0)).rgb(), colors.surfaceContainer.rgb());
    EXPECT_NE(image.pixelColor(tile + QPoint(25, 24)).rgb(), colors.surfaceContainerHighest.rgb());
}

TEST_F(SideBarTest, DestinationsAreCentredAndScrollWhenShort)
{
    NavigationRail rail;
    rail.setItems(items(1));
    rail.resize(rail.sizeHint().width(), 1000);
    const int content = rail.itemRect(3).bottom() - rail.itemRect(0).top();
    EXPECT_NEAR(rail.itemRect(0).top(), (1000 - content) / 2, 2);

    rail.resize(rail.sizeHint().width(), 100);
    EXPECT_EQ(rail.itemRect(0).top(), 0);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&rail, &wheel);
    EXPECT_LT(rail.itemRect(0).top(), 0);
}

TEST_F(SideBarTest, ContainerShowsTheBarAboveSixHundredAndReportsSizesLater)
{
    SideBarContainer container;
    container.sideBar()->setItems(items(0));
    auto *content = new QWidget;
    container.setContent(content);
    Recorder<QSizeF> viewSizes(&container, &SideBarContainer::viewSizeChanged);
    Recorder<qreal> sideWidths(&container, &SideBarContainer::sideWidthChanged);

    container.resize(601, 500);
    container.show();
    EXPECT_TRUE(container.sideBar()->isVisible());
    EXPECT_EQ(content->x(), container.sideBar()->width());
    // Reported one turn later, not during the layout.
    EXPECT_EQ(viewSizes.count(), 0);
    advance(0ms);
    ASSERT_EQ(viewSizes.count(), 1);
    EXPECT_EQ(std::get<0>(viewSizes.last()), QSizeF(601, 500));
    ASSERT_EQ(sideWidths.count(), 1);
    const qreal sideWidth = std::get<0>(sideWidths.last());
    EXPECT_EQ(sideWidth, container.sideBar()->width());

    // The same size reports nothing.
    container.resize(601, 500);
    advance(0ms);
    EXPECT_EQ(viewSizes.count(), 1);

    // 600 is the narrow layout: no bar, and the side width keeps its last value.
    container.resize(600, 500);
    advance(0ms);
    EXPECT_FALSE(container.sideBar()->isVisible());
    EXPECT_EQ(content->x(), 0);
    EXPECT_EQ(viewSizes.count(), 2);
    EXPECT_EQ(sideWidths.count(), 1);

    container.resize(602, 500);
    advance(0ms);
    EXPECT_EQ(viewSizes.count(), 3);
}

TEST_F(SideBarTest, DarkRailUsesTranslucentPrimaryIndicator)
{
    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    NavigationRail rail;
    rail.setItems(items(0));
    rail.resize(rail.sizeHint().width(), 400);
    QImage image(rail.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(dark.colors.surfaceContainer);
    rail.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(contains(image, style::blend(dark.colors.surfaceContainer, dark.colors.primary, 0.2), 8));
}

} // namespace

namespace {

// The focus ring rings the focused destination only while the keyboard moves the focus: focus handed to
// the rail when the page that held it went away, or by a click, leaves it as it was, unless the keyboard
// had moved the focus in the window before.
TEST_F(SideBarTest, TheRailRingsItsFocusedDestinationOnlyForTheKeyboard)
{
    struct Case
    {
        const char *name;
        Qt::FocusReason reason;
        bool arrowAfter;
        bool ringed;
        bool keyboardBefore = false;
    };
    const Case cases[] = {{"handed on by a page that went", Qt::OtherFocusReason, false, false},
                          {"a click", Qt::MouseFocusReason, false, false},
                          {"the window activated", Qt::ActiveWindowFocusReason, false, false},
                          {"Tab", Qt::TabFocusReason, false, true},
                          {"Backtab", Qt::BacktabFocusReason, false, true},
                          {"handed on, then an arrow key", Qt::OtherFocusReason, true, true},
                          {"handed on after Tab", Qt::OtherFocusReason, false, true, true},
                          {"the window activated after Tab", Qt::ActiveWindowFocusReason, false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        auto *rail = new NavigationRail(&window);
        rail->setItems(items(0));
        rail->resize(rail->sizeHint().width(), 400);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        if (c.keyboardBefore) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(other, &tab);
            ASSERT_TRUE(rail->hasFocus());
        }
        other->setFocus();
        const QImage unfocused = render(*rail);
        rail->setFocus(c.reason);
        ASSERT_TRUE(rail->hasFocus());
        if (c.arrowAfter) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(rail, &down);
            QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QCoreApplication::sendEvent(rail, &up);
        }
        EXPECT_EQ(render(*rail) != unfocused, c.ringed);
    }
}

} // namespace
