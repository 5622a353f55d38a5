#pragma once

#include "common/store/store.h"
#include "widgets/card.h"

#include <QWidget>
#include <functional>

class CommonSwitch;
class FadeThroughBox;

// Tiles that other parts of the program contribute to the Feature panel. A factory makes a new tile
// for the given parent each time the panel opens; while one is empty the panel shows a plain card with
// the tile's name in its place.
struct FeatureTileFactories
{
    std::function<QWidget *(QWidget *)> campus;
    std::function<QWidget *(QWidget *)> chainProxy;
};

// The process-wide factories; set once when the program wires its pages (tests replace and restore).
FeatureTileFactories &featureTileFactories();

// The frame of the switch tiles: one tile row high, a plain card with the tile's name whose tap runs
// `onTap`, and the switch at the bottom right. A tap on the switch only flips the switch.
class FeatureToggleCard : public QWidget
{
    Q_OBJECT

  public:
    FeatureToggleCard(Info info, std::function<void()> onTap, QWidget *parent = nullptr);

    CommonCard *card() const { return m_card; }
    CommonSwitch *toggle() const { return m_switch; }

  Q_SIGNALS:
    // The user flipped the switch: the position asked for.
    void toggled(bool requested);

  private:
    CommonCard *m_card = nullptr;
    CommonSwitch *m_switch = nullptr;
};

// The TUN tile: its switch is the stored TUN switch; a tap on the card opens the TUN sheet.
FeatureToggleCard *makeTunTile(store::Store &store, QWidget *parent = nullptr);
// The system-proxy tile: its switch is the system-proxy setting; a tap opens the system-proxy sheet.
FeatureToggleCard *makeSystemProxyTile(store::Store &store, QWidget *parent = nullptr);

// The TUN rows (switch, stack) and the system-proxy rows (switch, bypass domains) in a sheet.
void showTunSheet(QWidget *anchor, store::Store &store);
void showSystemProxySheet(QWidget *anchor, store::Store &store);

// The intranet-IP tile: a spinner while the address is being looked up, "No network" when none was
// found, else the address on one line (whole on long press when cut).
class IntranetIpTile : public QWidget
{
    Q_OBJECT

  public:
    explicit IntranetIpTile(store::Store &store, QWidget *parent = nullptr);

    CommonCard *card() const { return m_card; }
    // "loading" while the spinner shows, "ip" while a text shows.
    QString stateKey() const;
    // The text shown; empty while the spinner shows.
    QString text() const;

  private:
    void showAddress(const std::optional<QString> &address);

    CommonCard *m_card = nullptr;
    FadeThroughBox *m_box = nullptr;
};

// A card with a tile's name only, standing in for a tile whose factory is not set.
QWidget *makePlaceholderFeatureTile(const Info &info, QWidget *parent = nullptr);
