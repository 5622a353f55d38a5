#pragma once

#include "common/store/store.h"

#include <QColor>
#include <QWidget>
#include <optional>

class DashboardSectionDivider;
class ModeSection;
class ProxySelector;
class UserSubscriptionCard;

// The floating card at the bottom of the start page: the subscription card, a divider, the proxy
// selector and the outbound-mode strip. Its accent colour follows whether the proxy runs and may run.
class FloatingBottomCard : public QWidget
{
    Q_OBJECT

  public:
    static constexpr qreal radius = 24;
    static constexpr int paddingH = 14;
    static constexpr int paddingV = 12;

    explicit FloatingBottomCard(store::Store &store, QWidget *parent = nullptr);

    // Sets the gap between the rows (clamped to 8..10) and the width class.
    void setSpacing(double spacing);
    void setWide(bool wide);

    QColor accentColor() const { return m_accent; }
    double gap() const { return m_gap; }
    QColor dividerColor() const;

    UserSubscriptionCard *subscriptionCard() const { return m_subscription; }
    DashboardSectionDivider *divider() const { return m_divider; }
    ProxySelector *proxySelector() const { return m_selector; }
    ModeSection *modeSection() const { return m_mode; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void refreshAccent();
    void applyTheme();

    store::Store &m_store;
    QColor m_accent;
    double m_gap = 8;
    UserSubscriptionCard *m_subscription = nullptr;
    DashboardSectionDivider *m_divider = nullptr;
    ProxySelector *m_selector = nullptr;
    ModeSection *m_mode = nullptr;
};

// The strip under the connect button that holds the card: centred, at most 480 wide when the page is
// wide, with side margins of 20 (wide) or 16 and 16 below. It paints the card's shadow, which reaches
// past the card.
class DashboardBottomArea : public QWidget
{
    Q_OBJECT

  public:
    explicit DashboardBottomArea(store::Store &store, QWidget *parent = nullptr);

    FloatingBottomCard *card() const { return m_card; }
    void setWide(bool wide);
    void setSpacing(double spacing);
    bool isWide() const { return m_wide; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QRect cardGeometry(int width) const;
    int cardHeight(int cardWidth) const;
    void place();

    FloatingBottomCard *m_card = nullptr;
    bool m_wide = false;
};
