#pragma once

#include "common/clock.h"
#include "common/store/store.h"
#include "providers/campus_network.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class CommonCard;
class CommonSwitch;

// The campus-network tile of the Feature panel: one tile row high, the mode's name, the chosen line as a
// chip (not for the automatic line) and a switch. Turning the switch on asks first; a long press on the
// row opens the line picker. The switch follows the settings, never its own taps.
class CampusNetworkTile : public QWidget
{
    Q_OBJECT

  public:
    // The result message closes itself after this long.
    static constexpr std::chrono::milliseconds resultMessageTime{2000};

    explicit CampusNetworkTile(store::Store &store, QWidget *parent = nullptr);

    CommonCard *card() const { return m_card; }
    CommonSwitch *toggle() const { return m_switch; }
    // The line chip; hidden for the automatic line.
    QWidget *lineChip() const { return m_chip; }

    // The line picker, then the change of line (see the .cpp).
    QCoro::Task<> pickOperator();

    // The dialogs of the tile, shown over the window of `context`.
    // The confirmation with the mode's note in bold red; true only when confirmed.
    static QCoro::Task<bool> confirmEnabling(QWidget *context);
    // The lines with the current one checked: the line chosen, none when dismissed.
    static QCoro::Task<std::optional<CampusOperator>> chooseOperator(QWidget *context, CampusOperator current);
    // The outcome with a check mark; not dismissed by a click beside it, it closes itself after
    // resultMessageTime.
    static void showResultMessage(QWidget *context, const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QCoro::Task<> onToggled(bool requested);
    // Turns the mode on or off under the program's error reporting; true when it succeeded.
    QCoro::Task<bool> turn(bool on);
    void sync();

    store::Store &m_store;
    CommonCard *m_card = nullptr;
    CommonSwitch *m_switch = nullptr;
    QWidget *m_chip = nullptr;
    Timer m_longPress;
    bool m_longPressed = false;
    bool m_busy = false;
    std::vector<store::Subscription> m_watches;
};

// A new campus-network tile on the program's store, for the Feature panel's tile factory.
QWidget *createCampusNetworkTile(QWidget *parent);
