#pragma once

#include "common/store/store.h"
#include "models/app_setting_props.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class Grid;

// The tiles the Feature panel offers on this system, in order: TUN, system proxy, intranet IP, campus
// network, chain proxy. The outbound-mode and traffic tiles stand on the start page itself, and the VPN
// tile belongs to other systems.
QList<DashboardWidget> featurePanelWidgets();

// A new tile for `widget` (a placeholder card where the tile comes from a factory that is not set).
QWidget *makeFeatureTile(DashboardWidget widget, store::Store &store, QWidget *parent = nullptr);

// The Feature panel's body: a scrolling column with 16 of padding around a grid of 8 columns (spacing 8)
// in which every tile spans 4, so two share a row. The tiles act at once; there is nothing to save.
class FeaturePanel : public QWidget
{
    Q_OBJECT

  public:
    explicit FeaturePanel(store::Store &store, QWidget *parent = nullptr);

    Grid *grid() const { return m_grid; }

  private:
    Grid *m_grid = nullptr;
};

// The Feature button's action: the panel in a sheet titled "Feature" (a bottom sheet in the mobile
// view, a side sheet otherwise).
QCoro::Task<> showFeaturePanel(QWidget *anchor, store::Store &store);
