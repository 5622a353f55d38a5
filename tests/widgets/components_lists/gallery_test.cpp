/*
 * Draws a page of list rows, cards, chips and an empty state together, once in each brightness, as
 * a broad check that they can be built, laid out and painted side by side. Each pass sets the
 * theme first, then builds a fresh page, shows it and renders it to an image. The only check on
 * the result is that one expected surface colour appears in it, so finer changes need a look at
 * the saved pages.
 */
#include "widgets/card.h"
#include "widgets/chip.h"
#include "widgets/empty_state.h"
#include "widgets/list_decoration_item.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/widget_fixture.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using GalleryTest = WidgetTest;

// One page of the components in the light and the dark theme. With MORVANE_SCREENSHOT_DIR set the pages
// are saved there as components_lists_<theme>.png for a look by eye.
TEST_F(GalleryTest, ComponentsDrawInBothThemes)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        style::ThemeData theme;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::tonalSpot, brightness);
        // Set before any widget is made, so the whole page is built under the theme it is judged
        // by.
        style::Theme::current().setData(theme);

        QWidget page;
        // A plain QWidget paints its palette colour only when asked to fill its background. Both
        // steps are needed to put the scheme's surface behind the components.
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, theme.colors.surface);
        page.setPalette(palette);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The section comes back as a list of separate widgets, not as one container, so the
        // caller adds them to the column in order.
        const QList<QWidget *> section = generateSection(
            {new ListItem({.leading = Icons::settings,
                           .title = QStringLiteral("Mixed port"),
                           .subtitle = QStringLiteral("7890")},
                          InputDelegate{}),
             new ListItem({.leading = Icons::search, .title = QStringLiteral("Allow LAN")},
                          SwitchDelegate{true, [](bool) {}}),
             new ListItem(
                 {.title = QStringLiteral("A long row title that does not fit the row at all, so it is cut"),
                  .onTap = [] {}})},
            QStringLiteral("General"), true);
        for (QWidget *row : section)
            column->addWidget(row);

        auto *rules = new QWidget;
        auto *rulesColumn = new QVBoxLayout(rules);
        rulesColumn->setContentsMargins(16, 8, 16, 8);
        rulesColumn->setSpacing(0);
        // Attached to the container rather than to the item, and in place before the item is added
        // below it.
        new ItemPositionProvider(ItemPosition::start, rules);
        rulesColumn->addWidget(new SelectedDecorationListItem({.isSelected = true,
                                                               .title = QStringLiteral("DOMAIN,a.com,DIRECT"),
                                                               .onSelected = [] {},
                                                               .onPressed = [] {}}));
        column->addWidget(rules);

        auto *cards = new QWidget;
        auto *cardRow = new QHBoxLayout(cards);
        cardRow->setContentsMargins(16, 8, 16, 8);
        cardRow->addWidget(new CommonCard({.onPressed = [] {},
                                           .child = new QLabel(QStringLiteral("10.0.0.2")),
                                           .info = Info{QStringLiteral("Intranet IP"), Icons::settings}}));
        cardRow->addWidget(new SettingTextCard(QStringLiteral("Delay"), true, [] {}));
        cardRow->addWidget(new CommonChip(
            QStringLiteral("Sync"), [] {}, ChipType::action, Icons::check));
        cardRow->addWidget(new CommonChip(
            QStringLiteral("hk"), [] {}, ChipType::delete_));
        column->addWidget(cards);
        // The stretch of 1 gives the empty state the height the other rows leave free, which it
        // needs to place its picture and message.
        column->addWidget(logsNullStatus(), 1);

        page.resize(420, 900);
        page.show();
        // Lets the layouts settle after showing the page, so the image does not catch widgets at
        // their initial sizes.
        QApplication::processEvents();
        const QImage image = render(page);
        // The colour comes from the theme set in this pass, so a component that kept the previous
        // theme's colours would not satisfy it.
        EXPECT_TRUE(contains(image, theme.colors.surfaceContainerHigh, 3));
        // Unset and empty count the same, so an ordinary run writes no files.
        if (const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(QDir(dir).filePath(
                QStringLiteral("components_lists_%1.png")
                    .arg(brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
}

} // namespace
