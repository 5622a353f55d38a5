/*
 * Draws a two-way mode switch with a sliding thumb and keeps it in step with the store. A tap on a
 * segment leaves the strip as a signal and reaches ModeSection::applyMode, which only asks for the
 * change; the thumb moves when the watch on the stored mode calls setMode. The strip paints the
 * track and thumb, and its two child segments paint icon and label over them. ModeSection also
 * watches start-up and permission to connect, and refresh turns those into visibility, dimming and
 * input blocking.
 */
#include "pages/home/mode_section.h"

#include "l10n/app_localizations.h"
#include "pages/home/dashboard_section_divider.h"
#include "providers/config.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "widgets/icon.h"
#include "widgets/ink.h"
#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr qreal trackRadius = 12;
constexpr qreal trackPadding = 3;
// Equals trackRadius minus trackPadding (12 - 3), which keeps the thumb's corners concentric with
// the track's; change the three together.
constexpr qreal thumbRadius = 9;
constexpr qreal segmentPadding = 4;
constexpr qreal segmentIcon = 16;
constexpr qreal iconGap = 5;

// A default-constructed QColor is invalid, so a scheme colour left unset gives way to the
// fallback.
QColor orElseForMode(const QColor &color, const QColor &fallback)
{
    return color.isValid() ? color : fallback;
}

qreal modeEaseOutCubic(qreal t)
{
    const qreal u = 1 - t;
    return 1 - u * u * u;
}

// Shared by sizeHint and paintEvent, so that the label is measured in the same font it is drawn
// in.
QFont segmentFont(qreal scale)
{
    QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    style::setTextPixelSize(font, modeSegmentFontSize(scale));
    style::setTextWeight(font, QFont::DemiBold);
    return font;
}

} // namespace

// The narrow scale 0.95 gives 12.35 and 1.0 gives 13; a scale of 0.8 would give 10.4 and is raised
// to 11.
qreal modeSegmentFontSize(qreal scale)
{
    return std::clamp<qreal>(13 * scale, 11, 14);
}

// ---- segment ----

ModeToggleSegment::ModeToggleSegment(IconName icon, QWidget *parent) : ChoiceButton(parent), m_icon(icon)
{
    setChosen(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_ink = new Ink(this);
    // Colours are read from the theme while painting, so a repaint is enough to follow a theme
    // change.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void ModeToggleSegment::setSelected(bool selected)
{
    if (isChecked() == selected)
        return;
    setChosen(selected);
    update();
}

void ModeToggleSegment::setScale(qreal scale)
{
    if (m_scale == scale)
        return;
    m_scale = scale;
    // The size hint depends on the font size, so the layout has to hear of a new scale as well as
    // the painter.
    updateGeometry();
    update();
}

QColor ModeToggleSegment::contentColor() const
{
    const ColorScheme &scheme = style::Theme::current().colors();
    if (isSelected())
        return scheme.primary;
    return style::withOpacity(orElseForMode(scheme.onSurfaceVariant, scheme.onSurface), style::home::modeStrip::labelOpacity);
}

QSize ModeToggleSegment::sizeHint() const
{
    const SizedFontMetrics metrics(segmentFont(m_scale));
    // Padding, icon and gap take 8 + 16 + 5 = 29, and the label's width comes on top. Rounding up
    // keeps a fraction of a pixel from eliding the label.
    const qreal width = 2 * segmentPadding + segmentIcon + iconGap + metrics.horizontalAdvance(text());
    return {qCeil(width), OutboundModeToggleStrip::stripHeight - 2 * int(trackPadding)};
}

// The strip places its segments itself and paintEvent copes with any width, so no minimum is asked
// for.
QSize ModeToggleSegment::minimumSizeHint() const
{
    return {0, 0};
}

void ModeToggleSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const ColorScheme &scheme = style::Theme::current().colors();
    const QRectF area = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, thumbRadius, thumbRadius);
    m_ink->paint(painter, shape, scheme.primary);
    if (focusShown()) {
        painter.setPen(QPen(scheme.secondary, 1.5));
        // The 1.5 pen reaches 0.75 to each side of its line, so an inset of 1 keeps the whole ring
        // inside the widget.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), thumbRadius - 1, thumbRadius - 1);
    }

    const QColor color = contentColor();
    const QFont font = segmentFont(m_scale);
    const SizedFontMetrics metrics(font);
    // A segment 60 wide has room 52, of which the label may use 31. One 20 wide has room 12: the
    // label gets nothing and the icon shrinks from 16 to 12.
    const qreal room = std::max<qreal>(0, area.width() - 2 * segmentPadding);
    // The label gives way before the icon does.
    const qreal labelRoom = std::max<qreal>(0, room - segmentIcon - iconGap);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, labelRoom);
    const qreal labelWidth = shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown);
    const qreal shownIcon = std::min(segmentIcon, room);
    // With no label left the gap is dropped too, so the icon alone sits in the centre.
    const qreal rowWidth = shownIcon + (labelWidth > 0 ? iconGap + labelWidth : 0);
    qreal x = area.center().x() - rowWidth / 2;
    const qreal y = area.center().y();
    paintIcon(painter, m_icon, QRectF(x, y - shownIcon / 2, shownIcon, shownIcon), color);
    if (labelWidth > 0) {
        x += shownIcon + iconGap;
        const qreal lineHeight = style::textPixelSize(font) * 1.15;
        painter.setFont(font);
        painter.setPen(color);
        drawSizedText(painter, QRectF(x, y - lineHeight / 2, labelWidth + 1, lineHeight),
                      Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
}

void ModeToggleSegment::enterEvent(QEnterEvent *event)
{
    m_ink->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ModeToggleSegment::leaveEvent(QEvent *event)
{
    m_ink->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ModeToggleSegment::mousePressEvent(QMouseEvent *event)
{
    // QAbstractButton answers to the left button only, so the ink starts for that button alone.
    if (event->button() == Qt::LeftButton)
        m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void ModeToggleSegment::mouseReleaseEvent(QMouseEvent *event)
{
    m_ink->release();
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- strip ----

OutboundModeToggleStrip::OutboundModeToggleStrip(QWidget *parent) : ChoiceGroup(parent)
{
    setAccessibleGroupName([] { return appLocalizations().outboundMode(); });
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_rule = new ModeToggleSegment(Icons::auto_awesome, this);
    m_rule->setObjectName(QStringLiteral("modeRuleSegment"));
    m_global = new ModeToggleSegment(Icons::public_, this);
    m_global->setObjectName(QStringLiteral("modeGlobalSegment"));
    const auto applyTexts = [this] {
        m_rule->setText(appLocalizations().rule());
        m_global->setText(appLocalizations().global());
    };
    applyTexts();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, applyTexts);
    connect(m_rule, &QAbstractButton::clicked, this, &OutboundModeToggleStrip::ruleTapped);
    connect(m_global, &QAbstractButton::clicked, this, &OutboundModeToggleStrip::globalTapped);
    // thumbRect reads the animation's value at paint time, so each step of the slide needs only a
    // repaint.
    connect(&m_slide, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    // Matches the initial m_mode: rule selected, thumb at the start edge, nothing to slide if the
    // first mode set is rule.
    m_rule->setSelected(true);
    m_slide.setValue(0);
}

// The selection is written before the early return, so the segments are brought back in line with
// the mode even when it has not changed. Only a real change starts the slide.
void OutboundModeToggleStrip::setMode(Mode mode)
{
    m_rule->setSelected(mode == Mode::rule);
    m_global->setSelected(mode == Mode::global);
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (mode == Mode::rule)
        m_slide.reverse();
    else
        m_slide.forward();
}

void OutboundModeToggleStrip::setScale(qreal scale)
{
    m_rule->setScale(scale);
    m_global->setScale(scale);
}

// On the way back the value falls from 1 to 0, so the curve is mirrored. At t = 0.5 the thumb is
// at 0.875 going forward and at 0.125 going back, seven eighths of the way in either case; both
// formulas agree at 0 and 1.
qreal OutboundModeToggleStrip::thumbPosition() const
{
    const qreal t = m_slide.value();
    // The curve eases out in the direction of travel.
    return m_slide.isForward() ? modeEaseOutCubic(t) : 1 - modeEaseOutCubic(1 - t);
}

// For a strip 206 wide the inner width is 200 and the thumb 100. Position 0.875 puts its left edge
// at 3 + 87.5 = 90.5; right to left, the position becomes 0.125 and the edge 15.5.
QRectF OutboundModeToggleStrip::thumbRect() const
{
    const QRectF inner = QRectF(rect()).adjusted(trackPadding, trackPadding, -trackPadding, -trackPadding);
    const qreal half = inner.width() / 2;
    qreal position = thumbPosition();
    if (layoutDirection() == Qt::RightToLeft)
        position = 1 - position;
    return {inner.left() + position * half, inner.top(), half, inner.height()};
}

void OutboundModeToggleStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSegments();
}

// The end segment takes the odd pixel: an inner width of 201 splits into 100 and 101, leaving no
// gap at the edge.
void OutboundModeToggleStrip::placeSegments()
{
    const QRect inner = rect().adjusted(int(trackPadding), int(trackPadding), -int(trackPadding), -int(trackPadding));
    const int half = inner.width() / 2;
    QRect start(inner.left(), inner.top(), half, inner.height());
    QRect end(inner.left() + half, inner.top(), inner.width() - half, inner.height());
    if (layoutDirection() == Qt::RightToLeft)
        std::swap(start, end);
    m_rule->setGeometry(start);
    m_global->setGeometry(end);
}

void OutboundModeToggleStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const bool dark = theme.isDark();

    // A 1-pixel pen is centred on its path; the half-pixel inset lands it on whole pixels and
    // inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    namespace strip = style::home::modeStrip;
    painter.setBrush(style::withOpacity(orElseForMode(scheme.surfaceContainerHighest, scheme.surface),
                                        strip::trackOpacity.of(dark)));
    painter.setPen(QPen(style::withOpacity(orElseForMode(scheme.outlineVariant, scheme.onSurface), dark ? 0.32 : 0.22), 1));
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    // The thumb belongs to the parent's painting, so the child segments come out on top of it and
    // their labels stay readable during the slide.
    const QRectF thumb = thumbRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(style::withOpacity(scheme.surface, strip::thumbOpacity.of(dark)));
    painter.setPen(QPen(style::withOpacity(scheme.outlineVariant, dark ? 0.22 : 0.16), 1));
    painter.drawRoundedRect(thumb, thumbRadius, thumbRadius);
}

// ---- section ----

ModeSection::ModeSection(store::Store &store, QWidget *parent, std::function<void(Mode)> changeMode)
    : QWidget(parent), m_store(store), m_changeMode(std::move(changeMode))
{
    setObjectName(QStringLiteral("modeSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_divider = new DashboardSectionDivider(this);
    m_strip = new OutboundModeToggleStrip(this);
    column->addWidget(m_divider);
    column->addWidget(m_strip);
    m_strip->setScale(0.95);
    m_fade = new QGraphicsOpacityEffect(this);
    // The opacity is set once; refresh only switches the effect on and off.
    m_fade->setOpacity(inertOpacity);
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);

    connect(m_strip, &OutboundModeToggleStrip::ruleTapped, this, [this] { applyMode(Mode::rule); });
    connect(m_strip, &OutboundModeToggleStrip::globalTapped, this, [this] { applyMode(Mode::global); });

    // The generic parameter lets one handler serve both watches. The value passed in is ignored
    // because refresh reads both providers again.
    const auto onChange = [this](const auto &) { refresh(); };
    store::tieTo(this, m_store.watch(initProvider, onChange));
    store::tieTo(this, m_store.watch(dashboardCanConnectProvider, onChange));
    store::tieTo(this, m_store.watch(store::select(patchClashConfigProvider, &ClashConfig::mode),
                                     [this](Mode mode) { m_strip->setMode(mode); }));
    // Sets the first visible and inert state without waiting for a provider to change.
    refresh();
}

void ModeSection::setWide(bool wide)
{
    m_wide = wide;
    m_strip->setScale(wide ? 1.0 : 0.95);
}

void ModeSection::setGap(double gap)
{
    m_divider->setGap(gap);
}

void ModeSection::setDividerColor(const QColor &color)
{
    m_divider->setColor(color);
}

// Derives everything from the store's present values, so it can be called at any time and in any
// order with the watches.
void ModeSection::refresh()
{
    // setVisible on a child of a hidden parent is remembered, so the section keeps its own flag.
    setVisible(m_store.read(dashboardCanConnectProvider));
    const bool inert = !m_store.read(initProvider);
    m_inert = inert;
    m_fade->setEnabled(inert);
    const Qt::FocusPolicy focus = inert ? Qt::NoFocus : Qt::StrongFocus;
    for (ModeToggleSegment *segment : {m_strip->ruleSegment(), m_strip->globalSegment()}) {
        // Blocking the mouse alone would leave the segments reachable by Tab and Space, so the
        // focus policy is withdrawn with it and given back later.
        segment->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
        segment->setFocusPolicy(focus);
    }
}

// The inert flag is tested here as well, since a click() made from code passes by both the mouse
// and the focus block. A tap on the mode already stored asks for nothing.
void ModeSection::applyMode(Mode mode)
{
    if (m_inert)
        return;
    if (m_store.read(patchClashConfigProvider).mode == mode)
        return;
    if (m_changeMode)
        m_changeMode(mode);
    else
        m_store.notifier(setupActionProvider).changeMode(mode);
}
