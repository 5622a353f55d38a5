/*
 * Turns an ordered list of tile kinds into a scrolling grid of live tiles and opens that grid in a
 * sheet. Opening runs showFeaturePanel, whose builder makes a FeaturePanel; the constructor walks
 * featurePanelWidgets and asks makeFeatureTile for each entry. No tile is kept here for a later
 * opening: a new panel makes its tiles anew, and the store passed down the whole way carries the
 * settings from one panel to the next.
 */
#include "pages/home/feature_panel.h"

#include "l10n/app_localizations.h"
#include "pages/home/feature_tiles.h"
#include "pages/tools/settings_row.h"
#include "widgets/grid.h"
#include "widgets/sheet_scaffold.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int panelColumns = 8;
constexpr int tileColumns = 4;
constexpr double tileSpacing = 8;
constexpr int panelPadding = 16;

} // namespace

// The constructor below creates and adds the tiles in the order of this list, so moving an entry
// moves its tile.
QList<DashboardWidget> featurePanelWidgets()
{
    return {DashboardWidget::tunButton, DashboardWidget::systemProxyButton, DashboardWidget::intranetIp,
            DashboardWidget::campusNetwork, DashboardWidget::landingProxyButton};
}

QWidget *makeFeatureTile(DashboardWidget widget, store::Store &store, QWidget *parent)
{
    const FeatureTileFactories &factories = featureTileFactories();
    switch (widget) {
    case DashboardWidget::tunButton:
        return makeTunTile(store, parent);
    case DashboardWidget::systemProxyButton:
        return makeSystemProxyTile(store, parent);
    case DashboardWidget::intranetIp:
        return new IntranetIpTile(store, parent);
    case DashboardWidget::campusNetwork:
        // The factory is looked up when the tile is made, so setting one later changes the next
        // tile made, not a placeholder already shown.
        if (factories.campus)
            return factories.campus(parent);
        return makePlaceholderFeatureTile(Info{appLocalizations().campusNetworkMode(), {}}, parent);
    case DashboardWidget::landingProxyButton:
        if (factories.chainProxy)
            return factories.chainProxy(parent);
        return makePlaceholderFeatureTile(Info{appLocalizations().landingProxy(), {}}, parent);
    // Named one by one rather than caught by a default, so a compiler that checks switches over
    // enums can report a new value that has no case.
    case DashboardWidget::outboundMode:
    case DashboardWidget::trafficUsage:
    case DashboardWidget::vpnButton:
        break;
    }
    return nullptr;
}

FeaturePanel::FeaturePanel(store::Store &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("featurePanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    settings_row::useOverlayScrollBar(scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    m_grid = new Grid(panelColumns, tileSpacing, tileSpacing, content);
    for (const DashboardWidget widget : featurePanelWidgets()) {
        // A null tile is skipped and takes no cell. The others get the grid as parent, which
        // deletes them with itself.
        if (QWidget *tile = makeFeatureTile(widget, store, m_grid))
            m_grid->addItem(tile, GridItem{tileColumns, std::nullopt});
    }
    column->addWidget(m_grid);
    // Takes up the spare height, so a short grid stays at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

QCoro::Task<> showFeaturePanel(QWidget *anchor, store::Store &store)
{
    auto showing = showSheet(anchor, store, [&store](SheetType type) -> QWidget * {
        auto *frame = new AdaptiveSheetScaffold(type, new FeaturePanel(store),
                                                [] { return appLocalizations().feature(); });
        // The side sheet's whole width, which the tiles and their labels share.
        frame->setSizePolicy(QSizePolicy::Expanding, frame->sizePolicy().verticalPolicy());
        return frame;
    });
    co_await std::move(showing);
}
