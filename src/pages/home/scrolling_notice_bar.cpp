#include "pages/home/scrolling_notice_bar.h"

#include "common/html_content.h"
#include "common/store/store.h"
#include "providers/notice.h"
#include "providers/shell_state.h"
#include "widgets/animation_clock.h"
#include "widgets/elided_label.h"
#include "widgets/list_section.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace {

constexpr int sideMargin = 16;
constexpr int bottomMargin = 8;
constexpr int iconSize = 14;
constexpr int iconSpace = 10;
constexpr int chevronSize = 16;
// The marquee fades out from this share of its width to its right edge.
constexpr qreal fadeFrom = 0.78;
// Steps a second: the line moves under 29 pixels a second, a pixel or two a step; in the same ticks as
// the page's other lasting motions (the connect button's aura), so that the window is drawn once for both.
constexpr int marqueeFramesPerSecond = AnimationClock::ambientFramesPerSecond;

QString firstNoticeText(const ClientNotices::State &state)
{
    const NoticeRows &rows = *state.value();
    if (rows.empty())
        return {};
    const Json &first = rows.front();
    if (!first.is_object())
        return {};
    const auto content = first.find("content");
    if (content == first.end() || !content->is_string())
        return {};
    return QString::fromStdString(content->get<std::string>()).trimmed();
}

void paintMegaphone(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal u = box.width() / 24;
    QPainterPath path;
    path.moveTo(box.left() + 3 * u, box.top() + 9 * u);
    path.lineTo(box.left() + 9 * u, box.top() + 9 * u);
    path.lineTo(box.left() + 18 * u, box.top() + 4 * u);
    path.lineTo(box.left() + 18 * u, box.top() + 20 * u);
    path.lineTo(box.left() + 9 * u, box.top() + 15 * u);
    path.lineTo(box.left() + 3 * u, box.top() + 15 * u);
    path.closeSubpath();
    painter.fillPath(path, color);
    painter.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(box.left() + 7 * u, box.top() + 15 * u),
                     QPointF(box.left() + 9 * u, box.top() + 21 * u));
    painter.drawLine(QPointF(box.left() + 21 * u, box.top() + 10 * u),
                     QPointF(box.left() + 21 * u, box.top() + 14 * u));
}

} // namespace

ScrollingNoticeBar::ScrollingNoticeBar(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("scrollingNoticeBar"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
    hide();
    store::tieTo(this, m_store.watch(clientNoticesProvider, [this](const ClientNotices::State &state) {
        if (state.isLoading())
            return;
        if (state.hasError()) {
            applyText({}, true);
            return;
        }
        const QString candidate = firstNoticeText(state);
        applyText(candidate.isEmpty() ? candidate : noticeBarText(candidate), false);
    }));
    store::tieTo(this, m_store.watch(dashboardUiActiveProvider, [this](bool active) {
        m_uiActive = active;
        syncPlayback();
    }));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        m_appActive = state == Qt::ApplicationActive;
        syncPlayback();
    });
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        // The text scale may have changed the width.
        if (!m_text.isEmpty())
            measureAndStart();
        update();
    });
}

ScrollingNoticeBar::~ScrollingNoticeBar() = default;

void ScrollingNoticeBar::applyText(const QString &text, bool hide)
{
    const QString next = hide ? QString() : text;
    if (next == m_text && !m_loading)
        return;
    m_loading = false;
    m_text = next;
    const bool shown = !m_text.isEmpty();
    setFixedHeight(shown ? barHeight + bottomMargin : 0);
    setVisible(shown);
    if (shown)
        measureAndStart();
    else if (m_marquee)
        m_marquee->stop();
    updateGeometry();
    update();
    accessibleNameChanged();
}

QString ScrollingNoticeBar::accessibleText() const
{
    return oneLineText(m_text);
}

QStringList ScrollingNoticeBar::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

QFont ScrollingNoticeBar::marqueeFont() const
{
    QFont font = style::Theme::current().font(style::TextRole::bodySmall);
    style::setTextWeight(font, QFont::Medium);
    return font;
}

void ScrollingNoticeBar::measureAndStart()
{
    if (m_text.isEmpty())
        return;
    // Measured with the font it is painted in, text scale included, so one cycle is exactly seamless.
    m_font = marqueeFont();
    m_cycleWidth = QFontMetricsF(m_font).horizontalAdvance(m_text) + marqueeGap;
    delete m_marquee;
    m_marquee = new Animation(marqueeCycleDuration(m_cycleWidth), this);
    m_marquee->setFramesPerSecond(marqueeFramesPerSecond);
    connect(m_marquee, &Animation::valueChanged, this, &ScrollingNoticeBar::onMarqueeStep);
    connect(m_marquee, &Animation::finished, this, [this] {
        if (isPlaying() || (m_uiActive && m_appActive))
            m_marquee->forward(0);
    });
    m_shownOffset = -1;
    syncPlayback();
    update();
}

void ScrollingNoticeBar::onMarqueeStep()
{
    // At under 29 pixels a second a step often leaves the line on the device pixel it was drawn at: such
    // a frame would look the same and is not drawn. The ratio is the one the last paint used (a new
    // screen repaints the whole bar anyway), as asking the widget for it walks up to its screen.
    const int offset = int(std::lround(progress() * m_cycleWidth * m_paintRatio));
    if (offset == m_shownOffset)
        return;
    ++m_marqueeRepaints;
    AnimationClock::instance().repaint(this, marqueeStepRect());
}

void ScrollingNoticeBar::syncPlayback()
{
    if (!m_marquee)
        return;
    const bool play = m_uiActive && m_appActive && !m_text.isEmpty();
    if (play && !m_marquee->isAnimating())
        m_marquee->forward(m_marquee->value() >= 1 ? 0 : m_marquee->value());
    else if (!play && m_marquee->isAnimating())
        m_marquee->stop();
}

std::chrono::milliseconds ScrollingNoticeBar::cycleDuration() const
{
    return m_marquee ? m_marquee->duration() : std::chrono::milliseconds(0);
}

bool ScrollingNoticeBar::isPlaying() const
{
    return m_marquee && m_marquee->isAnimating();
}

qreal ScrollingNoticeBar::progress() const
{
    return m_marquee ? m_marquee->value() : 0;
}

QSize ScrollingNoticeBar::sizeHint() const
{
    return {200, m_text.isEmpty() ? 0 : barHeight + bottomMargin};
}

namespace {

QRectF stripRect(int width)
{
    return QRectF(sideMargin + 0.5, 0.5, width - 2 * sideMargin - 1, ScrollingNoticeBar::barHeight - 1);
}

// Where the marquee starts, right of the megaphone and its divider.
qreal marqueeLeft(const QRectF &strip)
{
    return strip.left() + iconSpace + iconSize + iconSpace + 1 + 2;
}

qreal chevronLeftOf(const QRectF &strip)
{
    return strip.right() - iconSpace - chevronSize;
}

} // namespace

QRect ScrollingNoticeBar::marqueeRect() const
{
    const QRectF strip = stripRect(width());
    const qreal left = marqueeLeft(strip);
    return QRectF(left, strip.top(), std::max<qreal>(0, chevronLeftOf(strip) - left), strip.height())
        .toAlignedRect();
}

QRect ScrollingNoticeBar::marqueeStepRect() const
{
    const QRect area = marqueeRect();
    if (m_strip.isNull() || m_stripKey.height != area.height())
        return area;
    const auto [top, bottom] = m_inkRows;
    if (top >= bottom)
        return {};
    return QRect(area.left(), area.top() + top, area.width(), bottom - top);
}

std::pair<int, int> ScrollingNoticeBar::inkRows(const QPixmap &strip)
{
    const QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto inked = [&image](int y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        return std::any_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; });
    };
    int top = 0;
    while (top < image.height() && !inked(top))
        ++top;
    int bottom = image.height();
    while (bottom > top && !inked(bottom - 1))
        --bottom;
    if (top >= bottom)
        return {0, 0};
    // Device rows to the logical rows that hold them.
    const qreal ratio = strip.devicePixelRatio();
    return {int(std::floor(top / ratio)), int(std::ceil(bottom / ratio))};
}

const QPixmap &ScrollingNoticeBar::textStrip(int height, qreal ratio, const QColor &color)
{
    if (m_font == QFont())
        m_font = marqueeFont();
    StripKey key{m_text, m_font, color, height, ratio};
    if (key == m_stripKey && !m_strip.isNull())
        return m_strip;
    ++m_textRenders;
    // The text's advance, and a little room for glyphs that reach past it.
    const qreal textWidth = std::max<qreal>(1, m_cycleWidth - marqueeGap + 4);
    QPixmap strip(QSize(int(std::ceil(textWidth * ratio)), int(std::ceil(height * ratio))));
    strip.setDevicePixelRatio(ratio);
    strip.fill(Qt::transparent);
    {
        QPainter text(&strip);
        text.setRenderHint(QPainter::TextAntialiasing);
        text.setFont(key.font);
        text.setPen(color);
        text.drawText(QRectF(0, 0, textWidth, height), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      m_text);
    }
    m_strip = strip;
    m_stripKey = std::move(key);
    m_inkRows = inkRows(m_strip);
    return m_strip;
}

void ScrollingNoticeBar::paintEvent(QPaintEvent *event)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    m_backdrop.paint(painter, event->rect());
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &c = theme.colors();
    const bool dark = theme.isDark();
    const qreal ratio = devicePixelRatioF();
    m_paintRatio = ratio;
    BackgroundKey key{.size = size(),
                      .ratio = ratio,
                      .pressed = m_pressed,
                      .fill = style::withOpacity(c.surfaceContainerHighest, dark ? 0.92 : 0.96),
                      .outline = style::withOpacity(c.outlineVariant, 0.2),
                      .icon = c.primary,
                      .divider = style::withOpacity(c.outlineVariant, dark ? 0.35 : 0.28),
                      .chevron = style::withOpacity(c.onSurfaceVariant, 0.45)};
    if (key != m_backgroundKey || m_background.isNull()) {
        m_background = QPixmap(size() * ratio);
        m_background.setDevicePixelRatio(ratio);
        m_background.fill(Qt::transparent);
        QPainter layer(&m_background);
        layer.setRenderHint(QPainter::Antialiasing);
        const QRectF strip = stripRect(width());
        QColor fill = key.fill;
        if (m_pressed)
            fill = style::blend(fill, c.onSurface, style::stateLayer::pressed);
        layer.setBrush(fill);
        layer.setPen(QPen(key.outline, 1));
        layer.drawRoundedRect(strip, barHeight / 2.0, barHeight / 2.0);

        qreal x = strip.left() + iconSpace;
        paintMegaphone(layer, QRectF(x, strip.center().y() - iconSize / 2.0, iconSize, iconSize), key.icon);
        x += iconSize + iconSpace;
        paintDividerLine(layer, QRectF(x, strip.center().y() - 8, 1, 16), key.divider);

        const QRectF chevron(chevronLeftOf(strip), strip.center().y() - chevronSize / 2.0, chevronSize,
                             chevronSize);
        layer.setPen(QPen(key.chevron, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        layer.setBrush(Qt::NoBrush);
        layer.drawPolyline(QPolygonF{QPointF(chevron.left() + 6, chevron.top() + 4),
                                     QPointF(chevron.left() + 10, chevron.center().y()),
                                     QPointF(chevron.left() + 6, chevron.bottom() - 4)});
        m_backgroundKey = key;
    }
    painter.drawPixmap(0, 0, m_background);

    // The marquee: the laid-out line, gap, line again, moved left by the cycle's progress in whole
    // device pixels, clipped and faded at the right.
    const QRect area = marqueeRect();
    if (area.width() <= 0)
        return;
    const QPixmap &line = textStrip(area.height(), ratio, c.onSurfaceVariant);
    const int offset = int(std::lround(progress() * m_cycleWidth * ratio));
    // Only a paint of all the rows a step changes leaves this offset on screen.
    m_shownOffset = QRegion(marqueeStepRect()).subtracted(event->region()).isEmpty() ? offset : -1;
    const qreal shift = -offset / ratio;
    // Left of the fade the mask is opaque: there the line is drawn straight onto the bar, which gives
    // the pixels the layer would. Only the fading end goes through the layer.
    const int fadeStart = int(std::floor(area.width() * fadeFrom));
    painter.save();
    painter.setClipRect(QRect(area.left(), area.top(), fadeStart, area.height()), Qt::IntersectClip);
    painter.drawPixmap(QPointF(area.left() + shift, area.top()), line);
    painter.drawPixmap(QPointF(area.left() + shift + m_cycleWidth, area.top()), line);
    painter.restore();
    // Above and below the rows the line has ink in, the layer would stay clear.
    const auto [inkTop, inkBottom] = m_inkRows;
    if (inkBottom <= inkTop)
        return;
    const QRect fading(area.left() + fadeStart, area.top() + inkTop, area.width() - fadeStart,
                       inkBottom - inkTop);
    const FadeKey fadeKey{.marqueeWidth = area.width(), .size = fading.size(), .ratio = ratio};
    if (fadeKey != m_fadeKey || m_layer.isNull()) {
        m_layer = QImage(fading.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(ratio);
        // What the layer keeps of the line, drawn once: all at the left, nothing at the right edge.
        m_fade = QImage(m_layer.size(), QImage::Format_ARGB32_Premultiplied);
        m_fade.setDevicePixelRatio(ratio);
        m_fade.fill(Qt::transparent);
        QPainter mask(&m_fade);
        QLinearGradient fade(-fadeStart, 0, area.width() - fadeStart, 0);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(fadeFrom, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        mask.fillRect(QRect(QPoint(0, 0), fading.size()), fade);
        m_fadeKey = fadeKey;
    }
    m_layer.fill(Qt::transparent);
    {
        QPainter text(&m_layer);
        text.drawPixmap(QPointF(shift - fadeStart, -inkTop), line);
        text.drawPixmap(QPointF(shift - fadeStart + m_cycleWidth, -inkTop), line);
        text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        text.drawImage(0, 0, m_fade);
    }
    painter.drawImage(fading.topLeft(), m_layer);
}

void ScrollingNoticeBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void ScrollingNoticeBar::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

bool ScrollingNoticeBar::event(QEvent *event)
{
    if (event->type() == QEvent::Leave && m_pressed) {
        m_pressed = false;
        update();
    }
    return QWidget::event(event);
}
