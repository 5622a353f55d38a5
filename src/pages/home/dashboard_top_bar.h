#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "models/core.h"
#include "widgets/accessible_control.h"
#include "widgets/animation_clock.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class Ink;

// The pills and round buttons of the top row share one frame: a 1-pixel border in the outline variant
// at 18 %, a faint shadow below, and a fill at 90 % (dark) or 95 % (light).
namespace dashboardPill {
inline constexpr int height = 40;
inline constexpr qreal radius = 20;
inline constexpr int horizontalPadding = 6;
qreal fillOpacity(bool dark);
// Paints the shadow, the fill and the border of a pill (or circle) occupying `rect`.
void paintFrame(QPainter &painter, const QRectF &rect, const QColor &fill);
// All that paintFrame may touch for a pill occupying `rect`: the pill and its shadow's reach.
QRect frameReach(const QRect &rect);
} // namespace dashboardPill

// The status pill's content for one core status: the status mark, the status text unless connected,
// and "V" with the version.
class CoreStatusContent : public QWidget
{
    Q_OBJECT

  public:
    CoreStatusContent(CoreStatus status, QString version, std::function<qreal()> spin, QWidget *parent = nullptr);

    CoreStatus status() const { return m_status; }
    // The status text, empty when connected.
    QString statusText() const;
    QString versionText() const;
    // The icon of the status mark: a check when connected, a refresh when disconnected, none while
    // connecting (a turning ring).
    std::optional<IconName> markIcon() const;
    // Where the mark, the status text (empty when connected) and the version are drawn.
    QRectF markRect() const;
    QRectF statusTextRect() const;
    QRectF versionRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    qreal markLeft() const;

    CoreStatus m_status;
    QString m_version;
    std::function<qreal()> m_spin;
};

// The core status and the program's version; a tap asks whether to restart the core.
class CoreStatusButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    CoreStatusButton(store::Store &store, QWidget *parent = nullptr);

    CoreStatus status() const { return m_status; }
    CoreStatusContent *content() const;
    // The connecting spinner turns only while the page is active.
    void setAnimationsActive(bool active);
    bool isSpinning() const { return m_spin.isAnimating(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void setStatus(CoreStatus status);
    void syncSpin();
    QRect contentRect() const;
    void placeContent();

    store::Store &m_store;
    CoreStatus m_status = CoreStatus::disconnected;
    bool m_active = false;
    QPointer<CoreStatusContent> m_content;
    Animation m_spin{std::chrono::milliseconds(1000)};
    Ink *m_ink = nullptr;
};

// The running time and the current speeds; nothing while the proxy is stopped. Assistive technology
// reads the three as one text, the speeds with their direction's word.
class DashboardTopConnectionPill : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit DashboardTopConnectionPill(store::Store &store, QWidget *parent = nullptr);

    bool isShown() const { return m_runTime.has_value(); }
    std::optional<qint64> runTime() const { return m_runTime; }
    Traffic speed() const { return m_speed; }
    QString timeText() const;
    QString downText() const;
    QString upText() const;
    // Natural width of the content and the factor it is drawn with in the current width (at most 1).
    qreal naturalWidth() const;
    qreal contentScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override;
    void addAccessibleState(QAccessible::State &state) const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    store::Store &m_store;
    std::optional<qint64> m_runTime;
    Traffic m_speed;
};

// A 40 × 40 round button of the top row with a 20-pixel icon.
class DashboardCircleButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    DashboardCircleButton(IconName icon, QWidget *parent = nullptr);

    IconName icon() const { return m_icon; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    IconName m_icon;
    Ink *m_ink = nullptr;
};

// The top row of the start page: status pill, connection pill, notice centre and Feature. It paints the
// frames of its pills and circles itself, so their shadows may reach past the children.
class DashboardTopRow : public QWidget
{
    Q_OBJECT

  public:
    explicit DashboardTopRow(store::Store &store, QWidget *parent = nullptr);

    CoreStatusButton *statusButton() const { return m_status; }
    DashboardTopConnectionPill *connectionPill() const { return m_connection; }
    DashboardCircleButton *noticeButton() const { return m_notice; }
    DashboardCircleButton *featureButton() const { return m_feature; }

    void setAnimationsActive(bool active);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    CoreStatusButton *m_status = nullptr;
    DashboardTopConnectionPill *m_connection = nullptr;
    DashboardCircleButton *m_notice = nullptr;
    DashboardCircleButton *m_feature = nullptr;
};
