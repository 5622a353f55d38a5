/*
 * Builds a row of a status button, a running-time and speed pill and two round buttons. The row
 * paints the frames behind its children and the children paint just their content, so a child
 * whose change affects its frame has to ask the parent for a repaint. Store watches bring in the
 * core status, the running time and the traffic samples; the widgets keep the latest values and
 * draw from them. For a new status the status button replaces its content widget and then decides
 * whether the spinner runs. Fonts and colours are read from the theme at measuring and painting
 * time, so a theme change needs no cached values refreshed.
 */
#include "pages/home/dashboard_top_bar.h"

#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "pages/home/dashboard_metrics.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "state.h"
#include "widgets/common_theme.h"
#include "widgets/ink.h"
#include "widgets/style_tokens.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace {

// These sizes feed both the size hint and the drawing rectangles of the status content, so
// measuring and painting change together.
constexpr qreal statusMark = 14;
constexpr qreal statusPaddingH = 8;
constexpr qreal statusPaddingV = 6;
// After the mark, and after the status text when one shows.
constexpr qreal statusGap = 1;
constexpr qreal inkRadius = 14;
constexpr qreal pillIcon = 14;
// With this side equal to twice the frame radius of 20, the shared frame comes out as a circle.
constexpr int circleSide = 40;
constexpr qreal circleIcon = 20;

// Only 500 changes the weight; for other values the theme's font is returned as it is. Text must
// be measured with the same weight it is drawn in, or the rectangles no longer fit.
QFont labelSmallFont(int weight = 400)
{
    QFont font = style::Theme::current().font(style::TextRole::labelSmall);
    if (weight == 500)
        style::setTextWeight(font, QFont::Medium);
    return font;
}

// Used by naturalWidth and by the pill's painting, which have to agree on the font for the scale
// to be right.
QFont pillTextFont()
{
    QFont font = style::Theme::current().font(style::TextRole::bodySmall);
    style::setTextWeight(font, QFont::Medium);
    return font;
}

// Package info can be absent, in which case the version set on the application object stands in.
QString appVersion()
{
    const std::optional<AppPackageInfo> &info = globalState().packageInfo();
    return info ? info->version : QCoreApplication::applicationVersion();
}

} // namespace

// ---- frame ----

qreal dashboardPill::fillOpacity(bool dark)
{
    return dark ? 0.90 : 0.95;
}

namespace {
// The frame's shadow: this many widening rings, dropped this far.
constexpr int shadowRings = 3;
constexpr int shadowDrop = 2;
} // namespace

// The row skips frames whose reach lies outside the dirty area, so this must cover all that
// paintFrame draws. The reach is 4 pixels left, up and right and 6 down: a 40 by 40 rect at (10,
// 10) becomes 48 by 50 at (6, 6).
QRect dashboardPill::frameReach(const QRect &rect)
{
    // A pixel more each way for the rings' antialiased edges.
    const int reach = shadowRings + 1;
    return rect.adjusted(-reach, -reach, reach, reach + shadowDrop);
}

void dashboardPill::paintFrame(QPainter &painter, const QRectF &rect, const QColor &fill)
{
    const ColorScheme &scheme = style::Theme::current().colors();
    // Limits the radius to half the shorter side: a 40-pixel-high pill keeps 20 and gets fully
    // round ends, while a 30 by 30 rect would get 15.
    const qreal radius = std::min(dashboardPill::radius, std::min(rect.width(), rect.height()) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A shadow at 4 % offset (0, 2) with blur 6: a few widening rings that fade out.
    painter.setPen(Qt::NoPen);
    // The rings overlap, so near the pill three layers add up to about 4 % and at the outer edge a
    // single one is left. The divisor 3 stands for shadowRings and has to change with it.
    const QColor shadow = style::withOpacity(scheme.shadow.isValid() ? scheme.shadow : QColor(Qt::black), 0.04 / 3);
    for (int i = 1; i <= shadowRings; ++i) {
        // For a rect reaching from 0 to 40 vertically the widest ring runs from -1 to 45, so the
        // shadow shows mostly below.
        const QRectF ring = rect.translated(0, shadowDrop).adjusted(-i, -i, i, i);
        painter.setBrush(shadow);
        painter.drawRoundedRect(ring, radius + i, radius + i);
    }
    painter.setBrush(fill);
    painter.setPen(QPen(style::withOpacity(scheme.outlineVariant, 0.18), 1));
    // The half-pixel inset centres the 1-pixel pen inside the rect, so the border stays sharp and
    // does not spill over the edge; the radius shrinks by the same amount to stay parallel.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

// ---- status content ----

CoreStatusContent::CoreStatusContent(CoreStatus status, QString version, std::function<qreal()> spin,
                                     QWidget *parent)
    : QWidget(parent), m_status(status), m_version(std::move(version)), m_spin(std::move(spin))
{
    // Hover and clicks pass through to the button underneath, which would otherwise miss them over
    // its own content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString CoreStatusContent::statusText() const
{
    switch (m_status) {
    case CoreStatus::connecting:
        return appLocalizations().connecting();
    case CoreStatus::disconnected:
        return appLocalizations().disconnected();
    case CoreStatus::connected:
        break;
    }
    return {};
}

QString CoreStatusContent::versionText() const
{
    return QStringLiteral("V") + m_version;
}

// Adds up the row from left to right, where the status text and its gap count only when there is
// text. With a status 60 wide and a version 40 wide that is 14 + 1 + 60 + 1 + 40 = 116, plus 16 of
// padding, so 132. Rounding up keeps fractional text widths from being cut.
QSize CoreStatusContent::sizeHint() const
{
    const QFontMetricsF plain(labelSmallFont());
    const QFontMetricsF medium(labelSmallFont(500));
    qreal width = statusMark + statusGap;
    const QString status = statusText();
    if (!status.isEmpty())
        width += plain.horizontalAdvance(status) + statusGap;
    width += medium.horizontalAdvance(versionText());
    const qreal height = std::max(statusMark, medium.height());
    return {qCeil(width + 2 * statusPaddingH), qCeil(height + 2 * statusPaddingV)};
}

void CoreStatusContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const ColorScheme &scheme = style::Theme::current().colors();

    const QRectF mark = markRect();
    if (const std::optional<IconName> icon = markIcon()) {
        paintIcon(painter, *icon, mark, m_status == CoreStatus::disconnected ? scheme.error : scheme.primary);
    } else {
        // Inset by 2, the ring is 10 wide; its 2-pixel pen adds 1 on each side, which still fits
        // the 14-pixel mark.
        const QRectF ring = mark.adjusted(2, 2, -2, -2);
        const qreal turn = m_spin ? m_spin() : 0;
        painter.setPen(QPen(scheme.onSurfaceVariant, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, with negative angles running clockwise. A turn
        // of 0.25 starts the arc at -90 degrees, and the sweep of 270 degrees leaves a quarter
        // open.
        painter.drawArc(ring, -qRound(turn * 360 * 16), -270 * 16);
    }

    const QString status = statusText();
    if (!status.isEmpty()) {
        painter.setFont(labelSmallFont());
        painter.setPen(m_status == CoreStatus::disconnected ? scheme.error : scheme.onSurfaceVariant);
        // The extra pixel of width is slack for rounding, so the last glyph is not clipped.
        painter.drawText(statusTextRect().adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft, status);
    }
    painter.setFont(labelSmallFont(500));
    painter.setPen(scheme.onSurfaceVariant);
    painter.drawText(versionRect().adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft, versionText());
}

// Centres the whole row in the widget, then steps over the padding. At a hint of 132 and a width
// of 140 the mark starts at 4 + 8 = 12; in a narrower widget the first part turns negative and the
// row overflows equally on both sides.
qreal CoreStatusContent::markLeft() const
{
    return (width() - sizeHint().width()) / 2.0 + statusPaddingH;
}

std::optional<IconName> CoreStatusContent::markIcon() const
{
    switch (m_status) {
    case CoreStatus::connecting:
        break;
    case CoreStatus::connected:
        return Icons::check;
    case CoreStatus::disconnected:
        return Icons::refresh;
    }
    return std::nullopt;
}

QRectF CoreStatusContent::markRect() const
{
    return QRectF(markLeft(), height() / 2.0 - statusMark / 2, statusMark, statusMark);
}

QRectF CoreStatusContent::statusTextRect() const
{
    const QString status = statusText();
    if (status.isEmpty())
        return {};
    const qreal x = markLeft() + statusMark + statusGap;
    return QRectF(x, 0, QFontMetricsF(labelSmallFont()).horizontalAdvance(status), height());
}

QRectF CoreStatusContent::versionRect() const
{
    const QRectF status = statusTextRect();
    // The version closes up to the mark when there is no status text, so no double gap is left.
    const qreal x = status.isEmpty() ? markLeft() + statusMark + statusGap : status.right() + statusGap;
    return QRectF(x, 0, QFontMetricsF(labelSmallFont(500)).horizontalAdvance(versionText()), height());
}

// ---- status button ----

CoreStatusButton::CoreStatusButton(store::Store &store, QWidget *parent) : KeyboardFocusShown(parent), m_store(store)
{
    setObjectName(QStringLiteral("coreStatusButton"));
    // Run once now and again on each language change, since the strings are copied into the
    // widget.
    const auto applyTexts = [this] {
        setToolTip(appLocalizations().coreStatus());
        setAccessibleName(appLocalizations().coreStatus());
    };
    applyTexts();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, applyTexts);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(dashboardPill::height);
    m_ink = new Ink(this);
    connect(&m_spin, &Animation::valueChanged, this, [this] {
        if (m_content)
            m_content->update();
    });
    // One run of the animation is one turn. When it finishes, syncSpin starts the next turn as
    // long as spinning is still wanted, which makes the loop.
    connect(&m_spin, &Animation::finished, this, [this] { syncSpin(); });
    store::tieTo(this, m_store.watch(coreStatusProvider, [this](CoreStatus status) { setStatus(status); }));
    // If the watch has not delivered a status by now, content is built for the default one, so the
    // button has content from the start.
    if (!m_content)
        setStatus(m_status);
}

CoreStatusContent *CoreStatusButton::content() const
{
    return m_content;
}

void CoreStatusButton::setStatus(CoreStatus status)
{
    // The content check lets the first call through even when its status equals the default in
    // m_status.
    if (m_content && status == m_status)
        return;
    m_status = status;
    delete m_content;
    // The content asks for the spin value at each paint and holds no animation itself. It is a
    // child of this button, whose members the callback reads.
    m_content = new CoreStatusContent(status, appVersion(), [this] { return m_spin.value(); }, this);
    placeContent();
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    m_content->show();
    syncSpin();
    updateGeometry();
    // The parent paints this button's frame and shadow, which lie partly outside the button, so
    // updating the button alone would leave old pixels behind.
    if (QWidget *parent = parentWidget())
        parent->update();
}

void CoreStatusButton::setAnimationsActive(bool active)
{
    m_active = active;
    syncSpin();
}

// Brings the animation in line with the page's activity and the status. It can be called at any
// time: a spinner already turning is left alone, so the ring does not jump back to its start.
void CoreStatusButton::syncSpin()
{
    const bool wanted = m_active && m_status == CoreStatus::connecting;
    if (!wanted) {
        m_spin.stop();
        return;
    }
    if (!m_spin.isAnimating())
        m_spin.forward(0);
}

QRect CoreStatusButton::contentRect() const
{
    return rect().adjusted(dashboardPill::horizontalPadding, 0, -dashboardPill::horizontalPadding, 0);
}

QSize CoreStatusButton::sizeHint() const
{
    // Content 132 wide makes the button 144 wide; the height does not depend on the content.
    const QSize inner = m_content ? m_content->sizeHint() : QSize();
    return {inner.width() + 2 * dashboardPill::horizontalPadding, dashboardPill::height};
}

QSize CoreStatusButton::minimumSizeHint() const
{
    return sizeHint();
}

void CoreStatusButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeContent();
}

// Places the content at the left edge of the padded area, centred vertically and cut to the room
// there is. Content 27 high in the 40-pixel button starts at 6. Needed after a resize as well as
// after a change of content.
void CoreStatusButton::placeContent()
{
    if (!m_content)
        return;
    const QRect area = contentRect();
    const QSize size = m_content->sizeHint().boundedTo(area.size());
    m_content->setGeometry(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(),
                           size.height());
}

void CoreStatusButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = style::Theme::current().colors();
    const QSize inner = m_content ? m_content->sizeHint() : QSize();
    const QRect area = contentRect();
    const QRectF row(area.left(), area.center().y() - inner.height() / 2.0, inner.width(), inner.height());
    QPainterPath shape;
    shape.addRoundedRect(row, inkRadius, inkRadius);
    // Qt paints a parent before its children, so the ink and the focus ring appear beneath the
    // mark and the text.
    m_ink->paint(painter, shape, scheme.onSurface);
    if (focusShown()) {
        painter.setPen(QPen(scheme.secondary, 1.5));
        painter.setBrush(Qt::NoBrush);
        // An inset of half the 1.5-pixel pen keeps the focus ring within the ink's shape.
        painter.drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), inkRadius, inkRadius);
    }
}

void CoreStatusButton::enterEvent(QEnterEvent *event)
{
    m_ink->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void CoreStatusButton::leaveEvent(QEvent *event)
{
    m_ink->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void CoreStatusButton::mousePressEvent(QMouseEvent *event)
{
    // QAbstractButton reacts to the left button only, so the ink does the same. The base call
    // below must stay, as it does the press and click handling.
    if (event->button() == Qt::LeftButton)
        m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void CoreStatusButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_ink->release();
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- connection pill ----

DashboardTopConnectionPill::DashboardTopConnectionPill(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("dashboardConnectionPill"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(dashboardPill::height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    store::tieTo(this, m_store.watch(runTimeProvider, [this](const std::optional<qint64> &runTime) {
        // Taken before m_runTime is replaced, since isShown reads it. Only appearing or
        // disappearing changes the frame, which the parent paints; an ordinary tick of the time
        // repaints just this pill.
        const bool wasShown = isShown();
        m_runTime = runTime;
        if (wasShown != isShown() && parentWidget())
            parentWidget()->update();
        update();
    }));
    store::tieTo(this, m_store.watch(trafficsProvider, [this](const FixedList<Traffic> &samples) {
        m_speed = connectionSpeed(samples);
        update();
    }));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QString DashboardTopConnectionPill::timeText() const
{
    return Utils::getTimeText(m_runTime.value_or(0));
}

QString DashboardTopConnectionPill::downText() const
{
    return speedText(m_speed.down);
}

QString DashboardTopConnectionPill::upText() const
{
    return speedText(m_speed.up);
}

QString DashboardTopConnectionPill::accessibleText() const
{
    if (!isShown())
        return {};
    const AppLocalizations &l10n = appLocalizations();
    // The arg overload with several values fills all places in one pass, so a percent sign inside
    // a value is not taken for a place marker.
    return QStringLiteral("%1, %2 %3, %4 %5")
        .arg(timeText(), l10n.download(), downText(), l10n.upload(), upText());
}

void DashboardTopConnectionPill::addAccessibleState(QAccessible::State &state) const
{
    // Stopped, it shows nothing.
    if (!isShown())
        state.invisible = true;
}

// The icons and gaps come to 58, to which the three texts are added: texts of 50, 45 and 45 give
// 198. The steps must match those in paintEvent, or the content is drawn off centre or too wide.
qreal DashboardTopConnectionPill::naturalWidth() const
{
    const QFontMetricsF metrics(pillTextFont());
    return pillIcon + 2 + metrics.horizontalAdvance(timeText()) + 6 + pillIcon + 2 +
           metrics.horizontalAdvance(downText()) + 4 + pillIcon + 2 + metrics.horizontalAdvance(upText());
}

// Shrinks the content to fit and never enlarges it. With a natural width of 198, a pill 200 wide
// has 188 of room and gets about 0.95, while one 300 wide stays at 1. Zero means there is no room,
// and paintEvent then draws nothing.
qreal DashboardTopConnectionPill::contentScale() const
{
    const qreal room = width() - 2 * dashboardPill::horizontalPadding;
    const qreal natural = naturalWidth();
    if (room <= 0 || natural <= 0)
        return 0;
    return std::min(1.0, room / natural);
}

QSize DashboardTopConnectionPill::sizeHint() const
{
    // No width is asked for, so the pill takes what the row leaves over and longer texts do not
    // shift its neighbours.
    return {0, dashboardPill::height};
}

QSize DashboardTopConnectionPill::minimumSizeHint() const
{
    return {0, dashboardPill::height};
}

void DashboardTopConnectionPill::paintEvent(QPaintEvent *)
{
    if (!isShown())
        return;
    const qreal scale = contentScale();
    if (scale <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const CommonTheme shades(scheme, theme.textScale());
    const QFont font = pillTextFont();
    const QFontMetricsF metrics(font);
    const qreal natural = naturalWidth();
    // With the origin in the middle, before scaling, content running from -natural / 2 to natural
    // / 2 stays centred at any scale.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.setFont(font);
    qreal x = -natural / 2;
    // This helper and the next one both draw at x and move it on, so the calls below must stay in
    // left-to-right order.
    const auto icon = [&](IconName which, const QColor &color) {
        paintIcon(painter, which, QRectF(x, -pillIcon / 2, pillIcon, pillIcon), color);
        x += pillIcon;
    };
    const auto text = [&](const QString &value) {
        const qreal w = metrics.horizontalAdvance(value);
        painter.setPen(scheme.onSurface);
        painter.drawText(QRectF(x, -metrics.height() / 2, w + 1, metrics.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         value);
        x += w;
    };
    icon(Icons::bolt, scheme.primary);
    x += 2;
    text(timeText());
    x += 6;
    icon(Icons::arrow_downward, shades.darken2SecondaryContainer());
    x += 2;
    text(downText());
    x += 4;
    icon(Icons::arrow_upward, shades.darken3PrimaryContainer());
    x += 2;
    text(upText());
}

// ---- circle button ----

DashboardCircleButton::DashboardCircleButton(IconName icon, QWidget *parent)
    : KeyboardFocusShown(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(circleSide, circleSide);
    m_ink = new Ink(this);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize DashboardCircleButton::sizeHint() const
{
    return {circleSide, circleSide};
}

void DashboardCircleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = style::Theme::current().colors();
    const QRectF circle = QRectF(rect());
    QPainterPath shape;
    shape.addEllipse(circle);
    // The ink goes first and the icon last, so the icon stays readable over the hover and press
    // effects. The fill behind them comes from the row.
    m_ink->paint(painter, shape, scheme.onSurfaceVariant);
    if (focusShown()) {
        painter.setPen(QPen(scheme.secondary, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    // Centres the icon by hand: 20 in a circle of 40 leaves 10 on each side.
    const QRectF icon(circle.center().x() - circleIcon / 2, circle.center().y() - circleIcon / 2, circleIcon,
                      circleIcon);
    paintIcon(painter, m_icon, icon, scheme.onSurfaceVariant);
}

void DashboardCircleButton::enterEvent(QEnterEvent *event)
{
    m_ink->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DashboardCircleButton::leaveEvent(QEvent *event)
{
    m_ink->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DashboardCircleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void DashboardCircleButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_ink->release();
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- top row ----

DashboardTopRow::DashboardTopRow(store::Store &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardTopRow"));
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 6 equals the reach of a frame below its pill, so the shadow is not cut
    // off at the row's lower edge.
    row->setContentsMargins(style::spacing::l, style::spacing::s, style::spacing::l, 6);
    row->setSpacing(0);

    m_status = new CoreStatusButton(store, this);
    m_connection = new DashboardTopConnectionPill(store, this);
    m_notice = new DashboardCircleButton(Icons::notifications_none, this);
    m_notice->setObjectName(QStringLiteral("noticeCenterButton"));
    m_feature = new DashboardCircleButton(Icons::menu_open, this);
    m_feature->setObjectName(QStringLiteral("featureButton"));
    const auto applyTexts = [this] {
        const AppLocalizations &l = appLocalizations();
        m_notice->setToolTip(l.noticeCenter());
        m_notice->setAccessibleName(l.noticeCenter());
        m_feature->setToolTip(l.feature());
        m_feature->setAccessibleName(l.feature());
    };
    applyTexts();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, applyTexts);

    row->addWidget(m_status, 0, Qt::AlignVCenter);
    row->addSpacing(style::spacing::s);
    // The only item with a stretch, so it absorbs changes in width. While stopped it draws nothing
    // but keeps its place, so the round buttons do not move.
    row->addWidget(m_connection, 1);
    row->addSpacing(style::spacing::s);
    row->addWidget(m_notice, 0, Qt::AlignVCenter);
    row->addSpacing(style::spacing::s);
    row->addWidget(m_feature, 0, Qt::AlignVCenter);

    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void DashboardTopRow::setAnimationsActive(bool active)
{
    // The connecting spinner is the one animation this row passes the switch on to.
    m_status->setAnimationsActive(active);
}

void DashboardTopRow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const qreal opacity = dashboardPill::fillOpacity(theme.isDark());
    const QColor highest = style::withOpacity(scheme.surfaceContainerHighest, opacity);
    // Only the frames the paint reaches: the running time and the speeds repaint their own pill every
    // second or two, and a frame's shadows and border are antialiased paths.
    const QRect dirty = event->rect();
    // A child's geometry is in the row's coordinates, the same as the painter's and the dirty
    // rect's, so no mapping is needed.
    const auto frame = [&](const QWidget *pill, const QColor &fill) {
        if (dirty.intersects(dashboardPill::frameReach(pill->geometry())))
            dashboardPill::paintFrame(painter, QRectF(pill->geometry()), fill);
    };
    frame(m_status, highest);
    // Without this check an empty frame would remain while the proxy is stopped.
    if (m_connection->isShown())
        frame(m_connection, style::withOpacity(scheme.surfaceContainerHigh, opacity));
    frame(m_notice, highest);
    frame(m_feature, highest);
}
