#pragma once

#include "common/color_scheme.h"
#include "common/store/store.h"
#include "enums/enums.h"
#include "widgets/animation_clock.h"
#include "widgets/backdrop.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class Ink;

// Sizes of the connect button for the page's width class.
struct ConnectButtonSizes
{
    qreal diameter = 144;
    // The square the aura is painted in.
    qreal box = 208;
    qreal outerRadius = 104;
    qreal innerRadius = 86;
    qreal iconSize = 43.2;
    qreal labelFontSize = 13;

    bool operator==(const ConnectButtonSizes &) const = default;
};
ConnectButtonSizes connectButtonSizes(bool wide);

// The colours of one look of the button.
struct ConnectVisualPalette
{
    QColor glow;
    // Top left to bottom right.
    QColor gradientStart;
    QColor gradientEnd;
    double baseLevel = 0;
    double pulseLevel = 0;
    double rippleStrength = 0;
    // The icon and the label on the disk: the on-colour of the disk's role (a dark scheme's disk is
    // light, so its content is dark). Not set while the button is unavailable.
    QColor content;

    bool operator==(const ConnectVisualPalette &) const = default;
};
ConnectVisualPalette connectVisualPalette(bool isDark, bool running, const ColorScheme &scheme, bool available);

// What the button shows, read from the store.
struct ConnectButtonInputs
{
    bool init = false;
    bool canConnect = false;
    bool running = false;
    CoreStatus coreStatus = CoreStatus::disconnected;
    bool uiActive = false;
    std::optional<QString> statusMessage{};

    // Start-up has finished and connecting is allowed.
    bool available() const { return init && canConnect; }
    // ...and no core is starting: a tap then does something. While a core starts taps are ignored; with
    // the core lost and nothing starting another, a tap starts one (as "restart the core" does) and then
    // the proxy.
    bool enabled() const { return available() && coreStatus != CoreStatus::connecting; }
    // The aura shows the running form.
    bool pulsing() const { return running && available(); }
    // The aura moves at all.
    bool animating() const { return uiActive && available(); }

    bool operator==(const ConnectButtonInputs &) const = default;
};

// "Disconnect port" while running, "Quick connect" while stopped; nothing unless connecting is allowed
// and the button is available.
std::optional<QString> connectInnerLabel(bool canConnect, bool running, bool available);
// The disk's overall opacity: dimmed while it ignores taps.
qreal connectDiskOpacity(const ConnectButtonInputs &inputs);
// The hint under a button that may not connect: the subscription status text, else the no-plan text.
QString connectHintText(const std::optional<QString> &statusMessage);

// The aura's parameters; a change of any of them repaints it.
struct ConnectAura
{
    QColor glow;
    bool pulsing = false;
    bool animating = false;
    qreal outerRadius = 0;
    qreal innerRadius = 0;
    double baseLevel = 0;
    double pulseLevel = 0;
    double rippleStrength = 0;
    // The opaque disk hides the aura inside this radius (0: nothing covers it).
    qreal hiddenRadius = 0;

    bool operator==(const ConnectAura &) const = default;
};

// One ring of a ripple set: its radius and opacity, or nothing when it is too faint to draw.
struct AuraRing
{
    qreal radius = 0;
    qreal opacity = 0;

    bool operator==(const AuraRing &) const = default;
};
std::optional<AuraRing> auraRing(int index, qreal phase, qreal largestRadius, qreal startFraction,
                                 qreal strength);
// The glow level at animation value t.
double auraGlow(const ConnectAura &aura, qreal t);
// Paints the aura centred at `centre` for the animation value t (0..1).
void paintConnectAura(QPainter &painter, const QPointF &centre, const ConnectAura &aura, qreal t);
// The running form alone (what paintConnectAura adds to the glow while the proxy runs), stroked with pens.
void paintPulse(QPainter &painter, const QPointF &centre, const ConnectAura &aura, qreal t);
// The same drawn straight into `layer` (premultiplied), source over, with `centre` and `scale` (the layer's
// pixels per unit of the aura) in the layer's own pixels: how a step of the aura draws it, at a small part
// of the cost of the pens.
void rasterizePulse(QImage &layer, const QPointF &centre, qreal scale, const ConnectAura &aura, qreal t);

// The round button in the middle of the start page: starts or stops the proxy with one tap. It fills
// the area it is given and draws itself centred in it, scaled down (never up) when the area is too
// small; the hint under a button that may not connect is part of it.
class CircularConnectButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds idlePeriod{3000};
    static constexpr std::chrono::milliseconds pulsePeriod{2400};
    static constexpr std::chrono::milliseconds lookDuration{220};

    // `onTap` receives whether the proxy ran when the button was activated.
    CircularConnectButton(store::Store &store, std::function<void(bool running)> onTap,
                          QWidget *parent = nullptr);
    ~CircularConnectButton() override;

    void setWide(bool wide);
    bool isWide() const { return m_wide; }
    // Paints `source`'s background under itself and is opaque to the repaint manager, so a step of the
    // aura draws nothing behind it.
    void setBackdrop(BackdropSource *source) { m_backdrop.setSource(source); }

    const ConnectButtonInputs &inputs() const { return m_inputs; }
    ConnectButtonSizes sizes() const { return connectButtonSizes(m_wide); }
    ConnectAura aura() const { return m_aura; }
    std::optional<QString> label() const { return m_label; }
    // Empty while connecting is allowed.
    std::optional<QString> hint() const;

    // The aura's controller: its value, whether it runs, the period of the loop in progress and the
    // period the next start takes.
    qreal animationValue() const { return m_controller.value(); }
    bool isAnimationRunning() const { return m_controller.isAnimating(); }
    std::chrono::milliseconds loopPeriod() const { return m_loopPeriod; }
    std::chrono::milliseconds storedPeriod() const { return m_storedPeriod; }

    // The size it needs unscaled, and the factor it is drawn with in its current size (at most 1).
    QSizeF naturalSize() const;
    qreal contentScale() const;
    // The disk's circle in widget coordinates.
    QRectF diskRect() const;
    // The square the aura is painted in, in widget coordinates: all that a step of the aura repaints.
    QRect auraRect() const;
    // How many times the aura has asked for a repaint, and how many times the disk was drawn afresh
    // rather than taken from its cache.
    int auraRepaints() const { return m_auraRepaints; }
    int diskRenders() const { return m_diskRenders; }
    // How many times the aura's layers were drawn afresh.
    int auraRenders() const { return m_auraRenders; }

    // Steps of the aura per second: its motion is slow, so more would only cost repaints; at the rate of
    // the page's other lasting motions, so that they all step and are drawn in the same ticks.
    static constexpr int auraFramesPerSecond = AnimationClock::ambientFramesPerSecond;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The button shows whether the proxy runs; a click asks for the change and leaves the state to it.
    void nextCheckState() override {}

  private:
    // The disk's look, animated between two palettes.
    struct DiskLook
    {
        QColor content;
        QColor gradientStart;
        QColor gradientEnd;
        QColor border;
        qreal borderWidth = 1;
        // Fully transparent when there is no shadow.
        QColor shadow;
        QColor halo;
    };

    void refresh();
    void syncAnimation();
    void restartLoop();
    DiskLook targetLook() const;
    DiskLook currentLook() const;
    QSizeF hintSize(qreal width) const;
    QRectF contentRect() const;
    void paintDisk(QPainter &painter, const QRectF &disk, const DiskLook &look) const;
    // The disk with its shadows, its icon and its label, as painted at `scale` and the device pixel
    // ratio: redrawn only when one of these changes, so a step of the aura blits it.
    struct DiskKey
    {
        QColor content, gradientStart, gradientEnd, border, shadow, halo;
        qreal borderWidth = 0;
        qreal scale = 0;
        qreal ratio = 0;
        qreal opacity = 0;
        qreal naturalWidth = 0;
        QPointF offset;
        bool running = false;
        bool dark = false;
        bool available = false;
        bool focusRing = false;
        bool wide = false;
        QString label;
        QFont font;

        bool operator==(const DiskKey &) const = default;
    };
    void paintDiskLayer(QPainter &painter, const QRectF &content, qreal scale);
    // The glow and the resting ring only change in strength while the aura breathes: each is drawn
    // once at full strength into a layer placed on whole pixels, and a step blits the layer with the
    // step's opacity. (Drawing them afresh fills gradients and translucent strokes, which the raster
    // engine hands to other threads and waits for, many times a second.)
    void paintAuraLayers(QPainter &painter, const QRectF &content, qreal scale, qreal t);
    struct AuraKey
    {
        ConnectAura aura;
        qreal scale = 0;
        qreal ratio = 0;
        QPointF offset;

        bool operator==(const AuraKey &) const = default;
    };
    // What a step of the aura puts on screen: the strengths the glow and the resting ring are blitted
    // with, in the 256ths the raster engine applies an opacity in (-1 when not drawn), and the phase of
    // the running form's ripples, which move on every step. Two steps with the same frame draw the same
    // pixels, so the second is not drawn.
    struct AuraFrame
    {
        int glow = -1;
        int ring = -1;
        qreal ripples = -1;

        bool operator==(const AuraFrame &) const = default;
    };
    AuraFrame auraFrame(qreal t) const;
    void onAuraStep();
    void onClicked();

    store::Store &m_store;
    std::function<void(bool)> m_onTap;
    bool m_wide = false;
    ConnectButtonInputs m_inputs;
    std::optional<QString> m_label;
    ConnectAura m_aura;
    Animation m_controller{idlePeriod};
    std::chrono::milliseconds m_storedPeriod = idlePeriod;
    std::chrono::milliseconds m_loopPeriod = idlePeriod;
    bool m_lastAnimating = false;
    bool m_lastPulsing = false;
    Animation m_look{lookDuration};
    DiskLook m_lookFrom;
    DiskLook m_lookTo;
    bool m_lookSet = false;
    Ink *m_ink = nullptr;
    Backdrop m_backdrop{this};
    // The frame last painted.
    std::optional<AuraFrame> m_shownAura;
    int m_auraRepaints = 0;
    int m_diskRenders = 0;
    std::optional<DiskKey> m_diskKey;
    QPixmap m_diskCache;
    QPoint m_diskCacheOrigin;
    std::optional<AuraKey> m_auraKey;
    QImage m_glowLayer;
    QImage m_ringLayer;
    // The running form's ripples and arcs of the step being drawn.
    QImage m_pulseLayer;
    int m_auraRenders = 0;
};
