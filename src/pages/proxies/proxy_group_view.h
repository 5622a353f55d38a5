#pragma once

#include "common/store/subscription.h"
#include "enums/enums.h"
#include "models/group.h"
#include "pages/proxies/proxy_card.h"
#include "widgets/accessible_control.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

class SpokenNote;

namespace store {
class Store;
} // namespace store

// Grid metrics of a group page.
namespace proxy_grid {
inline constexpr int spacing = 8;
inline constexpr int paddingLeft = 14;
inline constexpr int paddingRight = 14;
inline constexpr int paddingTop = 8;
inline constexpr int paddingBottom = 16;
} // namespace proxy_grid

// The row height of the proxy grid: 56 (expand), 52 (shrink) or 48 (min), plus the one-line height of the
// medium body text less 20, clamped to 0..6.
int getSheetItemHeight(ProxyCardType type, qreal bodyMediumHeight);
// The same at the current theme's text metrics.
int getSheetItemHeight(ProxyCardType type);

// The scroll offset of the row holding entry `index` (r × H + (r − 1) × spacing); the caller adds the
// grid's top padding and row spacing.
qreal getScrollToSelectedOffset(qsizetype index, int columns, int rowHeight);
// The index of `selectedName` among `proxies`, 0 when it is not there.
qsizetype selectedProxyIndex(const QList<Proxy> &proxies, const std::optional<QString> &selectedName);

// The entries a group page shows: the group's members, except that the GLOBAL group in global mode leaves
// out DIRECT and REJECT.
QList<Proxy> shownProxiesOf(const Group &group, Mode mode);

// "<profile id or null>_proxiesTabList_<group name>": the key a page's scroll position is kept under.
QString proxiesPageStorageKey(std::optional<qint64> profileId, const QString &groupName);
// Scroll positions of the group pages by storage key, kept for the whole run.
QHash<QString, int> &proxiesPageScrollMemory();

// One group page: a grid of proxy cards of which only the visible rows are laid out and painted, so a
// group of thousands scrolls like a small one. The grid is one Tab stop holding a current card, which
// starts on the group's selected entry: the arrows, Home, End and the page keys move it, Space and Enter
// tap it. To the accessibility bus it is a list of the cards.
class ProxyGroupView : public QAbstractScrollArea, public AccessibleControl
{
    Q_OBJECT

  public:
    ProxyGroupView(store::Store &store, Group group, int columns, ProxyCardType cardType,
                   QWidget *parent = nullptr);
    ~ProxyGroupView() override;

    void setGroup(const Group &group);
    void setColumns(int columns);
    void setCardType(ProxyCardType cardType);

    QString groupName() const { return m_group.name; }
    GroupType groupType() const { return m_group.type; }
    int columns() const { return m_columns; }
    int rowHeight() const { return m_rowHeight; }
    // The entries shown at the last update and the group's test URL.
    const QList<Proxy> &currentProxies() const { return m_proxies; }
    const std::optional<QString> &testUrl() const { return m_group.testUrl; }

    // Jumps to the selected entry's row now and once more after the next frame.
    void scrollToSelected();

    // The cell of entry `index` in viewport coordinates, and the entry under a viewport point (-1: none).
    QRect cellRect(qsizetype index) const;
    qsizetype indexAt(const QPoint &position) const;
    // The look of entry `index` as it would be painted now.
    ProxyCardLook lookAt(qsizetype index);
    // The cards drawn by the last paint, and the looks computed since the view was made.
    int paintedCardCount() const { return m_paintedCards; }
    qint64 computedLookCount() const { return m_computedLooks; }
    int contentHeight() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    QString accessibleText() const override { return m_group.name; }
    int accessibleItemCount() const override { return int(m_proxies.size()); }
    AccessibleItem accessibleItem(int index) const override;
    int accessibleItemAt(const QPoint &position) const override;
    int accessibleCurrentItem() const override { return int(m_current); }
    void doAccessibleItemAction(int index, const QString &action) override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    // Makes `index` the current card, brought into view when `reveal` (not under a pressed pointer).
    void setCurrent(qsizetype index, bool reveal = true);
    void ensureVisible(qsizetype index);
    // Picks the current card as a tap on it does.
    void pickCurrent();
    // Keeps what the current card says while the bus listens, and with `announce` tells it when that has
    // changed since.
    void followCurrentLook(bool announce);
    void rebuildProxies();
    void updateRowHeight();
    void updateScrollRange();
    void restoreScroll();
    void watchGroup();
    void onInputsChanged();
    const ProxyCardInputs &inputs() const;
    // The look of entry `index` as it would be painted now, not counted among the painted ones.
    ProxyCardLook lookNow(qsizetype index) const;
    void jumpIfReady();
    QString storageKey() const;

    store::Store &m_store;
    Group m_group;
    int m_columns = 2;
    ProxyCardType m_cardType = ProxyCardType::expand;
    int m_rowHeight = 56;
    Mode m_mode = Mode::rule;
    std::optional<qint64> m_profileId;
    QList<Proxy> m_proxies;
    // Read again from the store on first use after a change.
    mutable ProxyCardInputs m_inputs;
    mutable bool m_inputsDirty = true;
    qsizetype m_hovered = -1;
    qsizetype m_pressed = -1;
    qsizetype m_current = -1;
    // The look of the current card the bus heard last.
    std::optional<ProxyCardLook> m_currentLook;
    // Reads out the entry the keyboard chose.
    QPointer<SpokenNote> m_note;
    bool m_restoring = false;
    int m_paintedCards = 0;
    qint64 m_computedLooks = 0;
    DelaySpinner m_spinner;
    std::vector<store::Subscription> m_groupWatch;
    std::vector<store::Subscription> m_watch;
};
