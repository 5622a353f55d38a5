#pragma once

#include "common/store/subscription.h"
#include "enums/enums.h"
#include "models/group.h"
#include "models/group_compute.h"
#include "providers/proxies_state.h"
#include "widgets/animation_clock.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace store {
class Store;
} // namespace store

// One cell of a group page: the entry's name, its delay chip, and the marks of the group's selection.
// The grid paints thousands of these, so the card is a paint routine over a computed look; ProxyCard
// below is the same card as a stand-alone widget.

enum class DelayChipKind {
    // A test is under way: a spinner, not tappable.
    testing,
    // Never tested: a lightning bolt.
    untested,
    // The test failed or timed out.
    timeout,
    // Measured below 600 ms.
    fast,
    // Measured at 600 ms or more.
    slow,
};

struct DelayChip
{
    DelayChipKind kind = DelayChipKind::untested;
    // "Timeout" or "<ms> ms"; empty for the icon chips.
    QString text;

    bool tappable() const { return kind != DelayChipKind::testing; }
    bool operator==(const DelayChip &) const = default;
};

// The chip for a delay as the core measured it (absent: never tested; negative: failed) and whether a
// test of it is running. A running test wins over an older value.
DelayChip delayChipOf(std::optional<int> delay, bool testing);
// The colour of a text chip (text, border, faint background); the primary colour for the icon chips.
QColor delayChipColor(DelayChipKind kind);

// Everything a card shows.
struct ProxyCardLook
{
    QString name;
    // The group's selected entry is this one.
    bool selected = false;
    // In a group whose member the core picks: the user fixed this entry.
    bool fixed = false;
    DelayChip chip;

    bool operator==(const ProxyCardLook &) const = default;
};

// What the looks of one group's cards are computed from, read once per change of the store rather than
// once per card.
struct ProxyCardInputs
{
    QList<Group> groups;
    SelectedMap selectedMap;
    DelayMap delays;
    // The tests under way.
    DelayTestingMarks testing;
    QString effectiveTestUrl;
    // The group's selected entry as shown (the core's choice or the stored one) and the stored choice.
    std::optional<QString> selectedName;
    std::optional<QString> storedName;
};

ProxyCardInputs readProxyCardInputs(store::Store &store, const QString &groupName);
// Watches every slice the inputs come from; `changed` runs after any of them changes.
std::vector<store::Subscription> watchProxyCardInputs(store::Store &store, const QString &groupName,
                                                      std::function<void()> changed);

// The look of the card of `proxy` in a group of `groupType` tested under `testUrl`. The delay is that of
// the node the entry leads to (an entry naming a group follows that group's selection).
ProxyCardLook proxyCardLookOf(const ProxyCardInputs &inputs, GroupType groupType,
                              const std::optional<QString> &testUrl, const Proxy &proxy);

// What a card says to the accessibility bus: the entry's name, its delay as the chip shows it (or that a
// test runs), and whether it is the group's selected entry or the one the user fixed.
QString proxyCardAccessibleName(const ProxyCardLook &look);

// Where the parts of a card sit inside its cell.
struct ProxyCardGeometry
{
    QRectF card;
    QRectF name;
    QRectF chip;
    // The check circle of the selected entry and the badge of the fixed one; empty when not shown.
    QRectF check;
    QRectF badge;
};
ProxyCardGeometry proxyCardGeometry(const QRectF &cell, const ProxyCardLook &look);

// Pointer state of a card; `spinner` is the turn (0..1) of a running test's indicator.
struct ProxyCardPaintState
{
    bool hovered = false;
    bool pressed = false;
    qreal spinner = 0;
};
void paintProxyCard(QPainter &painter, const QRectF &cell, const ProxyCardLook &look,
                    const ProxyCardPaintState &state = {});

// Tapping a card: in Selector, URLTest and Fallback groups the entry becomes the stored choice (a second
// tap on the fixed entry of a URLTest or Fallback group releases it) and the core is told after the
// per-group debounce; other groups cannot be selected and say so in a toast.
void selectProxyInGroup(store::Store &store, const QString &groupName, GroupType groupType,
                        const Proxy &proxy);
// Tapping the delay chip: starts a test of the entry and does not wait for it.
void startProxyDelayTest(store::Store &store, const Proxy &proxy, const std::optional<QString> &testUrl);

// Turns the indicator of running tests on the animation clock, only while something shows one.
class DelaySpinner : public QObject
{
    Q_OBJECT

  public:
    explicit DelaySpinner(QObject *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The turn of the indicator, 0..1.
    qreal phase() const { return m_turn.value(); }

  Q_SIGNALS:
    void changed();

  private:
    Animation m_turn;
    bool m_active = false;
};

// A single proxy card as a widget, following the store.
class ProxyCard : public QWidget
{
    Q_OBJECT

  public:
    ProxyCard(store::Store &store, QString groupName, Proxy proxy, GroupType groupType,
              ProxyCardType cardType, std::optional<QString> testUrl, QWidget *parent = nullptr);
    ~ProxyCard() override;

    // "<group name>.<entry name>".
    QString key() const { return m_groupName + QLatin1Char('.') + m_proxy.name; }
    const ProxyCardLook &look() const { return m_look; }
    ProxyCardGeometry geometry() const { return proxyCardGeometry(QRectF(rect()), m_look); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void refresh();

    store::Store &m_store;
    QString m_groupName;
    Proxy m_proxy;
    GroupType m_groupType;
    ProxyCardType m_cardType;
    std::optional<QString> m_testUrl;
    ProxyCardLook m_look;
    ProxyCardPaintState m_paint;
    DelaySpinner m_spinner;
    std::vector<store::Subscription> m_watching;
};
