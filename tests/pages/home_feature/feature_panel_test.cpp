/*
 * Checks the feature panel and its tiles: which tiles appear and where, what their switches write
 * to the store, which sheets their cards open, and how the intranet address is shown and painted.
 * Whole panels are built to test layout, factories and switches, while the sheet and address tests
 * make single tiles. Settings pass both ways through the store: a switch changes its provider, and
 * a provider set by the test moves the switch. The tile factories are global, so the fixture
 * empties them for each test and restores them afterwards.
 */
#include "pages/home/feature_panel.h"
#include "pages/home/feature_tiles.h"
#include "pages/home_cards/home_cards_fixture.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "support_ui/paint_log.h"
#include "widgets/grid.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/modal_route.h"
#include "widgets/sheet_scaffold.h"

#include <QLabel>

namespace {

class FeaturePanelTest : public HomeCardsTest
{
  protected:
    // The initialiser copies the factories before the body clears them. With none set, the panel
    // makes its own campus and chain tiles, which the order test relies on.
    FeaturePanelTest() : m_savedFactories(featureTileFactories()) { featureTileFactories() = {}; }
    ~FeaturePanelTest() override { featureTileFactories() = m_savedFactories; }

    // The panel is shown and pending events are run so that the grid has laid out its tiles before
    // a test reads their geometry. The caller owns the panel.
    std::unique_ptr<FeaturePanel> panel(int width = 360)
    {
        auto made = std::make_unique<FeaturePanel>(store);
        made->resize(width, 600);
        made->show();
        QCoreApplication::processEvents();
        return made;
    }

    // Reads the label in the card's header. It is empty for a tile without a card or header, so
    // such a tile fails the comparison of names instead of crashing.
    static QString tileName(QWidget *tile)
    {
        const CommonCard *card = tile->findChild<CommonCard *>();
        return card && card->infoHeader() ? card->infoHeader()->info().label : QString();
    }

    // The rows of the sheet on top, by object name.
    QStringList sheetRows() const
    {
        // Without an open sheet the list stays empty.
        QStringList names;
        ModalRoute *route = ModalRoute::topmost(anchor);
        if (!route)
            return names;
        for (const ListItem *row : route->findChildren<ListItem *>())
            names.append(row->objectName());
        return names;
    }

  private:
    FeatureTileFactories m_savedFactories;
};

TEST_F(FeaturePanelTest, OffersTheFiveTilesInOrderTwoPerRow)
{
    EXPECT_EQ(featurePanelWidgets(),
              (QList<DashboardWidget>{DashboardWidget::tunButton, DashboardWidget::systemProxyButton,
                                      DashboardWidget::intranetIp, DashboardWidget::campusNetwork,
                                      DashboardWidget::landingProxyButton}));
    auto shown = panel();
    const QList<QWidget *> tiles = shown->grid()->tiles();
    // Fatal on a mismatch, because the tiles are indexed up to 4 below.
    ASSERT_EQ(tiles.size(), 5);
    QStringList names;
    for (QWidget *tile : tiles)
        names.append(tileName(tile));
    EXPECT_EQ(names,
              (QStringList{"TUN", "System proxy", "Intranet IP", "Campus Network Mode", "Chain proxy"}));

    // Eight columns with four taken by each tile make two tiles per row.
    EXPECT_EQ(shown->grid()->crossAxisCount(), 8);
    EXPECT_EQ(shown->grid()->mainAxisSpacing(), 8);
    for (QWidget *tile : tiles)
        EXPECT_EQ(shown->grid()->itemOf(tile).crossAxisCellCount, 4);
    // Two per row: the left tile of each row starts at the grid's edge, the right one past its middle.
    const int half = shown->grid()->width() / 2;
    EXPECT_EQ(tiles[0]->y(), tiles[1]->y());
    EXPECT_EQ(tiles[0]->x(), 0);
    EXPECT_GT(tiles[1]->x(), half);
    EXPECT_EQ(tiles[2]->y(), tiles[3]->y());
    // QRect::bottom() is y + height - 1, so a tile placed exactly 8 px below the first row passes
    // with one pixel to spare.
    EXPECT_GE(tiles[2]->y(), tiles[0]->geometry().bottom() + 8);
    // The fifth tile starts a third row on its own.
    EXPECT_EQ(tiles[4]->x(), 0);
    EXPECT_GT(tiles[4]->y(), tiles[2]->y());
}

TEST_F(FeaturePanelTest, OnASideSheetTheGridTakesTheWholeWidthWhetherOrNotItScrolls)
{
    // 360 wide, 16 of padding a side: 328 for the grid, two tiles of 160 at 0 and 168.
    for (const int height : {600, 160}) {
        // Built here because the helper fixes the height at 600. The tile width comes from (328 -
        // 8) / 2 = 160, and the second tile starts at 160 + 8 = 168. At a height of 160 the rows
        // no longer fit, and the same numbers show that scrolling takes no width from the grid.
        auto shown = std::make_unique<FeaturePanel>(store);
        shown->resize(360, height);
        shown->show();
        QCoreApplication::processEvents();
        const QList<QWidget *> tiles = shown->grid()->tiles();
        ASSERT_EQ(tiles.size(), 5);
        EXPECT_EQ(shown->grid()->width(), 328) << height;
        EXPECT_EQ(tiles[0]->geometry().x(), 0) << height;
        EXPECT_EQ(tiles[0]->width(), 160) << height;
        EXPECT_EQ(tiles[1]->geometry().x(), 168) << height;
        EXPECT_EQ(tiles[1]->width(), 160) << height;
    }
}

TEST_F(FeaturePanelTest, TakesTheCampusAndChainTilesFromTheirFactories)
{
    QStringList madeFor;
    // The tile is created under the parent handed in, so Qt's parent ownership deletes it.
    featureTileFactories().campus = [&madeFor](QWidget *parent) {
        madeFor.append(QStringLiteral("campus"));
        auto *tile = new QLabel(QStringLiteral("campus tile"), parent);
        tile->setObjectName(QStringLiteral("campusTile"));
        return tile;
    };
    featureTileFactories().chainProxy = [&madeFor](QWidget *parent) {
        madeFor.append(QStringLiteral("chain"));
        auto *tile = new QLabel(QStringLiteral("chain tile"), parent);
        tile->setObjectName(QStringLiteral("chainTile"));
        return tile;
    };
    auto shown = panel();
    const QList<QWidget *> tiles = shown->grid()->tiles();
    ASSERT_EQ(tiles.size(), 5);
    // Each factory is called exactly once, the campus one first.
    EXPECT_EQ(madeFor, (QStringList{"campus", "chain"}));
    // The factory tiles take the fourth and fifth places, the same ones the panel's own tiles
    // have.
    EXPECT_EQ(tiles[3]->objectName(), QStringLiteral("campusTile"));
    EXPECT_EQ(tiles[4]->objectName(), QStringLiteral("chainTile"));
}

TEST_F(FeaturePanelTest, SwitchesChangeOnlyTheirOwnSetting)
{
    // The neighbouring fields get distinctive values, so a switch that rebuilt the settings from
    // defaults instead of changing one field would be caught by the comparison of the whole value.
    ClashConfig patch = store.read(patchClashConfigProvider);
    patch.tun.stack = TunStack::gvisor;
    patch.tun.device = QStringLiteral("utun9");
    patch.tun.autoRoute = true;
    store.notifier(patchClashConfigProvider).setValue(patch);
    NetworkProps network = store.read(networkSettingProvider);
    network.systemProxy = true;
    network.bypassDomain = {QStringLiteral("*.lan")};
    store.notifier(networkSettingProvider).setValue(network);

    auto shown = panel();
    auto *tun = shown->findChild<FeatureToggleCard *>(QStringLiteral("tunTile"));
    auto *system = shown->findChild<FeatureToggleCard *>(QStringLiteral("systemProxyTile"));
    ASSERT_TRUE(tun && system);
    EXPECT_FALSE(tun->toggle()->value());
    EXPECT_TRUE(system->toggle()->value());

    input::click(tun->toggle());
    input::click(system->toggle());
    // Starts from the value stored before the click, so enable is the one field allowed to differ.
    ClashConfig expectedPatch = patch;
    expectedPatch.tun.enable = true;
    EXPECT_EQ(store.read(patchClashConfigProvider), expectedPatch);
    NetworkProps expectedNetwork = network;
    expectedNetwork.systemProxy = false;
    EXPECT_EQ(store.read(networkSettingProvider), expectedNetwork);
    EXPECT_TRUE(tun->toggle()->value());
    EXPECT_FALSE(system->toggle()->value());
    // A change made elsewhere shows at once.
    patch.tun.enable = false;
    // The local copy never had TUN enabled, so storing it undoes the click from outside the tile.
    // The switch is read straight afterwards, with no events run in between.
    store.notifier(patchClashConfigProvider).setValue(patch);
    EXPECT_FALSE(tun->toggle()->value());
    // Flipping the switch opened no sheet.
    EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
}

TEST_F(FeaturePanelTest, CardTapsOpenTheSettingsSheets)
{
    auto *tun = makeTunTile(store, anchor);
    auto *system = makeSystemProxyTile(store, anchor);
    // Presses the card and not its switch, which is the other half of the tile's behaviour.
    tun->card()->press();
    advance(400ms);
    EXPECT_EQ(sheetRows(), (QStringList{"tunItem", "tunStackItem"}));
    // The first sheet is closed before the next card is pressed, since sheetRows looks only at the
    // topmost route.
    ModalRoute::topmost(anchor)->pop();
    advance(400ms);
    system->card()->press();
    advance(400ms);
    EXPECT_EQ(sheetRows(), (QStringList{"systemProxyItem", "bypassDomainItem"}));
    auto *frame = ModalRoute::topmost(anchor)->findChild<AdaptiveSheetScaffold *>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->title(), QStringLiteral("System proxy"));
    ModalRoute::topmost(anchor)->pop();
    advance(400ms);
}

TEST_F(FeaturePanelTest, IntranetIpShowsASpinnerNoNetworkOrTheAddress)
{
    struct Case
    {
        // Three states in one value: nullopt means the address is not known yet and shows the
        // spinner, an empty string means there is no network, and other text is the address
        // itself.
        std::optional<QString> address;
        QString key;
        QString text;
    };
    const Case cases[] = {
        {std::nullopt, "loading", ""},
        {QString(), "ip", "No network"},
        {QStringLiteral("192.168.1.23"), "ip", "192.168.1.23"},
        {QStringLiteral("fd00:1234:5678:9abc:def0:1234:5678:9abc"), "ip",
         "fd00:1234:5678:9abc:def0:1234:5678:9abc"},
        {std::nullopt, "loading", ""},
    };
    // One tile goes through all the cases, so each also tests the change from the state before it;
    // the last returns from an address to the spinner.
    IntranetIpTile tile(store);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.value_or(QStringLiteral("<none>")).toStdString());
        store.notifier(localIpProvider).setValue(c.address);
        // Gives the change from one state to the next time to finish.
        advance(400ms);
        EXPECT_EQ(tile.stateKey(), c.key);
        EXPECT_EQ(tile.text(), c.text);
    }
    // "No network" follows a change of language.
    store.notifier(localIpProvider).setValue(QString());
    advance(400ms);
    // The store is not touched here, so the text can change only if the tile reacts to the
    // language itself.
    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    EXPECT_EQ(tile.text(), QStringLiteral("无网络"));
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    EXPECT_EQ(tile.text(), QStringLiteral("No network"));
}

// The address is the medium body style made lighter (on-surface at 80 %) and a size larger (15 px), in
// either theme.
TEST_F(FeaturePanelTest, IntranetIpIsTheLightMediumBodyStyleOneSizeUp)
{
    IntranetIpTile tile(store);
    tile.resize(200, 90);
    store.notifier(localIpProvider).setValue(QStringLiteral("192.168.1.23"));
    advance(400ms);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        style::ThemeData theme;
        // Both themes grow from the same seed and differ only in brightness, so the expected
        // colour is taken from each scheme in turn.
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(theme);
        PaintLog log;
        // Records what the tile paints, so the test sees the size and colour really used and not
        // just the label's settings.
        log.record(&tile, QWidget::DrawChildren);
        const auto address =
            std::find_if(log.texts.cbegin(), log.texts.cend(), [](const PaintLog::Text &text) {
                return text.text == QStringLiteral("192.168.1.23");
            });
        // Must be fatal, as the iterator is dereferenced next. It also fails if the address is
        // elided or drawn in pieces.
        ASSERT_NE(address, log.texts.cend());
        EXPECT_NEAR(address->pixelSize, 15, 0.01);
        // 204 / 255 is exactly 0.8, which gives an alpha of 204 in the 8-bit colours compared
        // here.
        EXPECT_EQ(address->color.rgba(), style::withOpacity(theme.colors.onSurface, 204 / 255.0).rgba());
    }
}

} // namespace
