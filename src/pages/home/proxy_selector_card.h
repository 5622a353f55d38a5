#pragma once

#include "common/store/subscription.h"
#include "models/group.h"
#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace store {
class Store;
} // namespace store

// The card's text: the chosen proxy (with the proxy an automatic group currently uses), or why there is
// nothing to choose.
QString resolveProxySelectorText(bool hasProxies, bool enabled, const std::optional<QString> &statusMessage,
                                 const std::optional<Group> &group, const std::optional<Group> &nestedGroup,
                                 const std::optional<QString> &selected);

// The colour of a measured delay: green below 100 ms, orange below 200 ms, red from 200 ms.
QColor proxyDelayColor(int delay);

// The inputs of the node selection card, as the selector derives them.
struct ProxySelectorCardInputs
{
    std::optional<QString> groupName;
    bool hasProxies = false;
    bool enabled = false;
    std::optional<QString> statusMessage;
    bool isNarrow = false;

    bool operator==(const ProxySelectorCardInputs &) const = default;
};

// The "Node selection" card: a globe badge, the caption and the chosen proxy, its last delay as a
// coloured pill and a chevron, tinted with the primary colour while enabled. A click (or Enter/Space)
// calls onTap when enabled, else onDisabledTap. Watches only the chosen group's selection, that group
// and the selected proxy's delay. Assistive technology reads a button named by the caption and the
// chosen proxy, with the delay as its description.
class ProxySelectorCard : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit ProxySelectorCard(store::Store &store, QWidget *parent = nullptr);
    ~ProxySelectorCard() override;

    void setInputs(const ProxySelectorCardInputs &inputs);
    const ProxySelectorCardInputs &inputs() const { return m_inputs; }

    std::function<void()> onTap;
    std::function<void()> onDisabledTap;

    QString displayText() const { return m_text; }
    // The delay pill's value; none when no pill is shown.
    std::optional<int> shownDelay() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleDetail() const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { activate(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void rewatch();
    void recompute();
    void activate();

    store::Store &m_store;
    ProxySelectorCardInputs m_inputs;
    std::optional<QString> m_selected;
    std::optional<Group> m_group;
    std::optional<Group> m_nestedGroup;
    std::optional<int> m_delay;
    QString m_text;
    bool m_pressed = false;
    bool m_hovered = false;
    store::Subscription m_selectedWatch;
    store::Subscription m_groupsWatch;
    store::Subscription m_delayWatch;
};
