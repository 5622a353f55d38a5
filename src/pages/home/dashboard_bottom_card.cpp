/*
 * Builds the card at the bottom of the start page and the strip that holds it, and paints both.
 * The card stacks its rows in a column and hands them an accent, a gap and a divider colour, which
 * it works out again when the store or the theme changes. The strip has no layout: it derives the
 * card's rectangle from its own width and its own height from the card's, and places the card by
 * hand. The shadow belongs to the strip because a widget's painting is clipped to its own
 * rectangle.
 */
#include "pages/home/dashboard_bottom_card.h"

#include "pages/home/dashboard_metrics.h"
#include "pages/home/dashboard_section_divider.h"
#include "pages/home/mode_section.h"
#include "pages/home/proxy_selector.h"
#include "pages/home/user_subscription_card.h"
#include "providers/runtime_state.h"
#include "providers/shell_state.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Added to the card's height in both heightForWidth() and place(). The two must agree, or place()
// would find the height wrong on every call and keep asking for a new layout.
constexpr int bottomPadding = 16;

QColor orElseForCard(const QColor &color, const QColor &fallback)
{
    return color.isValid() ? color : fallback;
}

// A soft shadow under a rounded card: the colour fades out over `blur` around the card grown by
// `spread` and moved by `offsetY`.
void paintCardShadow(QPainter &painter, const QRectF &card, qreal radius, const QColor &color, qreal blur,
                     qreal spread, qreal offsetY)
{
    if (color.alpha() == 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    // A negative spread shrinks the shadow's base: with -2 and an offset of 8 it is the card moved
    // 8 down and cut by 2 on each side.
    const QRectF base = card.translated(0, offsetY).adjusted(-spread, -spread, spread, spread);
    const int steps = 12;
    // Rings from the outside in, each adding a share, so the middle is darkest and the edge fades out.
    for (int i = steps; i >= 1; --i) {
        // With a blur of 24 the rings grow by 12, 11 and so on down to 1, so the shadow ends half
        // the blur outside `base`.
        const qreal grow = blur / 2 * qreal(i) / steps;
        QColor ring = color;
        // All 12 rings overlap inside `base`. Blended over one another they come close to the
        // colour's own alpha but stay under it: 0.28 gives about 0.25.
        ring.setAlphaF(float(color.alphaF() / steps));
        painter.setBrush(ring);
        painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    painter.restore();
}

} // namespace

// ---- card ----

FloatingBottomCard::FloatingBottomCard(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("floatingBottomCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(paddingH, paddingV, paddingH, paddingV);
    // The layout adds no space between rows; the divider and the mode strip get the gap through
    // setSpacing().
    column->setSpacing(0);
    m_subscription = new UserSubscriptionCard(store, this);
    m_divider = new DashboardSectionDivider(this);
    m_selector = new ProxySelector(store, this);
    m_mode = new ModeSection(store, this);
    column->addWidget(m_subscription);
    column->addWidget(m_divider);
    column->addWidget(m_selector);
    column->addWidget(m_mode);

    // Ignores the value passed in and reads both providers again, so it does not matter which one
    // changed. It is registered after the rows exist because refreshAccent() writes to
    // m_subscription.
    const auto onChange = [this](const auto &) { refreshAccent(); };
    store::tieTo(this, m_store.watch(isStartProvider, onChange));
    store::tieTo(this, m_store.watch(dashboardCanConnectProvider, onChange));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        applyTheme();
        refreshAccent();
    });
    applyTheme();
    refreshAccent();
}

QColor FloatingBottomCard::dividerColor() const
{
    const style::Theme &theme = style::Theme::current();
    return style::withOpacity(theme.colors().outlineVariant, theme.isDark() ? 0.18 : 0.10);
}

void FloatingBottomCard::setSpacing(double spacing)
{
    m_gap = dashboardInfoGap(spacing);
    m_divider->setGap(m_gap);
    m_mode->setGap(m_gap);
}

void FloatingBottomCard::setWide(bool wide)
{
    m_mode->setWide(wide);
}

void FloatingBottomCard::applyTheme()
{
    const QColor divider = dividerColor();
    m_divider->setColor(divider);
    m_mode->setDividerColor(divider);
    update();
}

void FloatingBottomCard::refreshAccent()
{
    const ColorScheme &scheme = style::Theme::current().colors();
    const bool running = m_store.read(isStartProvider);
    const bool canConnect = m_store.read(dashboardCanConnectProvider);
    // The running colour needs both conditions; a scheme without a valid tertiary colour falls
    // back to its secondary one.
    const QColor accent = running && canConnect ? orElseForCard(scheme.tertiary, scheme.secondary) : scheme.primary;
    // m_accent starts out invalid, so the first valid colour passes this test and reaches the
    // subscription card.
    if (accent == m_accent)
        return;
    m_accent = accent;
    m_subscription->setAccentColor(accent);
}

void FloatingBottomCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const bool dark = theme.isDark();
    // A pen 1 wide is centred on the outline. Moving the outline in by half a pixel keeps the
    // whole stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(dark ? scheme.surfaceContainerHigh : scheme.surface);
    painter.setPen(QPen(style::withOpacity(scheme.outlineVariant, dark ? 0.22 : 0.12), 1));
    painter.drawRoundedRect(frame, radius, radius);
}

// ---- area ----

DashboardBottomArea::DashboardBottomArea(store::Store &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardBottomArea"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_card = new FloatingBottomCard(store, this);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void DashboardBottomArea::setWide(bool wide)
{
    if (m_wide == wide)
        return;
    // The flag and the card's width class come before place(), which measures the card with both.
    m_wide = wide;
    m_card->setWide(wide);
    updateGeometry();
    place();
}

void DashboardBottomArea::setSpacing(double spacing)
{
    m_card->setSpacing(spacing);
}

// Returns the card's rectangle for a strip of this width. A wide page of 800 leaves 760 between
// the margins, capped to 480 at x = 160; a narrow one of 360 gives 328 at x = 16. A strip smaller
// than its margins gives a width of 0.
QRect DashboardBottomArea::cardGeometry(int width) const
{
    const BottomCardPlacement placement = bottomCardPlacement(m_wide);
    int cardWidth = std::max(0, width - 2 * placement.horizontalMargin);
    if (placement.maxWidth)
        cardWidth = std::min(cardWidth, *placement.maxWidth);
    const int x = (width - cardWidth) / 2;
    return {x, 0, cardWidth, cardHeight(cardWidth)};
}

int DashboardBottomArea::cardHeight(int cardWidth) const
{
    if (m_card->hasHeightForWidth())
        return m_card->heightForWidth(cardWidth);
    return m_card->sizeHint().height();
}

int DashboardBottomArea::heightForWidth(int width) const
{
    return cardGeometry(width).height() + bottomPadding;
}

QSize DashboardBottomArea::sizeHint() const
{
    const int w = std::max(width(), 360);
    return {w, heightForWidth(w)};
}

QSize DashboardBottomArea::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

// With no layout on the strip, Qt sends it a LayoutRequest when the card's size needs change.
bool DashboardBottomArea::event(QEvent *event)
{
    // The card's rows change height (plan loaded, strip shown or hidden): follow them.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void DashboardBottomArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void DashboardBottomArea::place()
{
    const QRect geometry = cardGeometry(width());
    if (m_card->geometry() != geometry)
        m_card->setGeometry(geometry);
    // The height is the parent layout's to set, so a mismatch only asks for a new one; the resize
    // that follows leads back here through resizeEvent().
    const int wanted = geometry.height() + bottomPadding;
    if (height() != wanted)
        updateGeometry();
    // The shadow is painted from the card's geometry, so it has to be redrawn when the card moves
    // or grows.
    update();
}

void DashboardBottomArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const bool dark = theme.isDark();
    const QColor shadowBase = theme.colors().shadow.isValid() ? theme.colors().shadow : QColor(Qt::black);
    paintCardShadow(painter, QRectF(m_card->geometry()), FloatingBottomCard::radius,
                    style::withOpacity(shadowBase, dark ? 0.28 : 0.08), 24, dark ? 0 : -2, 8);
}
