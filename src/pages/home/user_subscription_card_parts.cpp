/*
 * Draws the card's buttons, tiles and usage bar by hand from the current theme and lays out the
 * two buttons. Each widget paints from values stored by its setter, so a setter stores first and
 * then asks for a repaint. SubscriptionActionSection decides between one button, a row and a
 * column; place, heightForWidth and isRow repeat the same width test and have to agree. It
 * switches a button's compact mode before reading its size hint, because the hint depends on that
 * mode. Measuring and painting share the same metrics and fonts, so a change to one side needs the
 * same change in the other.
 */
#include "pages/home/user_subscription_card_parts.h"

#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kButtonRadius = 10;
constexpr qreal kLetterSpacing = 0.15;
constexpr int kIconGap = 6;
constexpr qreal kPressedScale = 0.95;
constexpr int kSectionGap = 6;
constexpr int kBoxPadding = 4;
constexpr qreal kBoxRadius = 12;
constexpr qreal kTileRadius = 10;
constexpr int kTilePadX = 8;
constexpr int kTilePadY = 7;
constexpr int kTileIcon = 12;
constexpr int kTileIconGap = 3;
constexpr qreal kTileLabelPx = 10.5;
constexpr qreal kTileValuePx = 12;
constexpr qreal kTileValueLine = 1.1;
constexpr int kBarHeight = 6;
constexpr qreal kBarRadius = 2;

struct ButtonMetrics
{
    int minHeight;
    int padX;
    int padY;
    int icon;
    qreal labelPx;
};

ButtonMetrics metricsFor(bool compact)
{
    // The values follow the field order of ButtonMetrics: height, horizontal and vertical padding,
    // icon, label size.
    return compact ? ButtonMetrics{36, 8, 7, 14, 11.5} : ButtonMetrics{38, 12, 8, 15, 12.5};
}

QFont buttonFont(const ButtonMetrics &m)
{
    QFont font = homeCardFont(m.labelPx, 600);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    return font;
}

} // namespace

// Sizes are given before the theme's text scale, which is applied here. They may be fractional,
// such as 10.5, which QFont::setPixelSize cannot take because it accepts whole pixels only.
QFont homeCardFont(qreal px, int weight)
{
    const style::ThemeData &theme = style::Theme::current().data();
    QFont font = theme.baseFont();
    style::setTextPixelSize(font, px * theme.textScale);
    style::setTextWeight(font, weight);
    return font;
}

// ---------------------------------------------------------------------------------------------
// SubscriptionActionButton

SubscriptionActionButton::SubscriptionActionButton(QWidget *parent)
    : BusyButton(parent), m_press(std::chrono::milliseconds(150))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Created at the regular icon size; setCompact resizes it along with the icon.
    m_spinner = new HomeCardSpinner(metricsFor(false).icon, 2, this);
    m_spinner->hide();
    connect(&m_press, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    // A theme change can alter the font and the text scale, hence the size hint, so a repaint
    // alone would not be enough.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void SubscriptionActionButton::setContent(IconName icon, const QString &label, Look look)
{
    m_icon = icon;
    m_look = look;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void SubscriptionActionButton::setCompact(bool compact)
{
    // The section calls this on every layout pass. Without the early return each pass would post a
    // new layout request.
    if (m_compact == compact)
        return;
    m_compact = compact;
    const int icon = metricsFor(compact).icon;
    m_spinner->setFixedSize(icon, icon);
    updateGeometry();
    update();
}

void SubscriptionActionButton::setBusy(bool busy)
{
    setWorking(busy);
    m_spinner->setVisible(busy);
    update();
}

qreal SubscriptionActionButton::pressScale() const
{
    const qreal t = style::motion::transform(style::motion::Curve::easeInOut, m_press.value());
    // Falls from 1 at rest to 0.95 when fully pressed; an eased value of 0.5 gives 0.975. The
    // scale affects painting only, not the geometry or the clickable area.
    return 1 - (1 - kPressedScale) * t;
}

QSize SubscriptionActionButton::sizeHint() const
{
    const ButtonMetrics m = metricsFor(m_compact);
    const SizedFontMetrics fm(buttonFont(m));
    // For a regular button with a label 60 wide this is 24 + 15 + 6 + 60 = 105.
    const int width = int(std::ceil(2 * m.padX + m.icon + kIconGap + fm.horizontalAdvance(text())));
    // The minimum height wins until the text outgrows it: a regular button with text 20 high needs
    // 36 and gets 38, with text 24 high it gets 40.
    const int height =
        std::max(m.minHeight, int(std::ceil(2 * m.padY + std::max<qreal>(m.icon, fm.height()))));
    return {width, height};
}

QSize SubscriptionActionButton::minimumSizeHint() const
{
    const ButtonMetrics m = metricsFor(m_compact);
    // Leaves no room for the label, which paintEvent can elide away, so a narrow card can still
    // shrink the button.
    return {2 * m.padX + m.icon, sizeHint().height()};
}

void SubscriptionActionButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    const ButtonMetrics m = metricsFor(m_compact);
    QColor fill, fg, border;
    switch (m_look) {
    case Look::filledPrimary:
        fill = c.primaryContainer;
        fg = c.onPrimaryContainer;
        break;
    case Look::filledError:
        fill = c.errorContainer;
        fg = c.onErrorContainer;
        break;
    case Look::outlined:
        fill = style::withOpacity(c.onSurface, 0.04);
        fg = c.onSurface;
        border = style::withOpacity(c.outlineVariant, 0.8);
        break;
    }
    if (!isEnabled() || isWorking()) {
        fg = style::withOpacity(fg, style::stateLayer::disabledContent + 0.2);
        // Taking the smaller opacity keeps the faint 0.04 fill of the outlined look from being
        // raised to 0.6.
        fill = style::withOpacity(fill, std::min<qreal>(fill.alphaF(), 0.6));
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal scale = pressScale();
    if (scale != 1) {
        // Moves the origin to the centre and back so that the button shrinks around its middle
        // instead of its top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    // The half pixel places the one-pixel border on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Only the outlined look sets a border; for the others the colour stays invalid and no line is
    // drawn.
    painter.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kButtonRadius, kButtonRadius);
    // A working button gives no hover response. The overlay takes the foreground colour, so it
    // suits each look.
    if (isDown() || (underMouse() && !isWorking())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            style::withOpacity(fg, isDown() ? style::stateLayer::pressed : style::stateLayer::hover));
        painter.drawRoundedRect(box, kButtonRadius, kButtonRadius);
    }
    if (focusShown()) {
        painter.setPen(QPen(c.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kButtonRadius, kButtonRadius);
    }

    const QFont font = buttonFont(m);
    const SizedFontMetrics fm(font);
    const qreal textWidth = fm.horizontalAdvance(text());
    // Negative when the button is narrower than its fixed parts, which is why each use below is
    // bounded at 0.
    const qreal available = width() - 2 * m.padX - m.icon - kIconGap;
    const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, available));
    const qreal contentWidth = m.icon + kIconGap + std::min(textWidth, std::max<qreal>(0, available));
    // Centres icon and label as one group. At width 200 with a regular label 60 wide the group is
    // 81 wide and starts at 59.5; an elided label fills the space and starts at the padding.
    const qreal left = std::max<qreal>(m.padX, (width() - contentWidth) / 2);
    const QRectF iconRect(left, (height() - m.icon) / 2.0, m.icon, m.icon);
    if (isWorking()) {
        // The spinner is a child widget that has to sit exactly where the icon would be, and that
        // place is known only once the label has been measured.
        m_spinner->move(iconRect.topLeft().toPoint());
        m_spinner->setColor(c.primary);
    } else {
        paintIcon(painter, m_icon, iconRect, fg);
    }
    painter.setFont(font);
    painter.setPen(fg);
    drawSizedText(painter, QRectF(iconRect.right() + kIconGap, 0, std::max<qreal>(0, available), height()),
                  Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void SubscriptionActionButton::mousePressEvent(QMouseEvent *event)
{
    if (m_pressAnimation)
        m_press.forward();
    QAbstractButton::mousePressEvent(event);
}

void SubscriptionActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Runs before the base call, because that call emits clicked and so runs the connected
    // handlers first.
    if (m_pressAnimation)
        m_press.reverse();
    QAbstractButton::mouseReleaseEvent(event);
}

void SubscriptionActionButton::leaveEvent(QEvent *event)
{
    // While the button is held down it keeps its pressed look; mouseReleaseEvent reverses it.
    if (m_pressAnimation && !isDown())
        m_press.reverse();
    QAbstractButton::leaveEvent(event);
    update();
}

// ---------------------------------------------------------------------------------------------
// SubscriptionActionSection

SubscriptionActionSection::SubscriptionActionSection(SubscriptionActionButton *action,
                                                     SubscriptionActionButton *advance, QWidget *parent)
    : QWidget(parent), m_action(action), m_advance(advance)
{
    // Reparenting makes the section the owner of both buttons and hides them; setShown below sets
    // their visibility explicitly.
    m_action->setParent(this);
    m_advance->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The buttons stack when space is short, so the height cannot be known without the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setShown(false, false);
}

void SubscriptionActionSection::setShown(bool action, bool advance)
{
    // The flags are stored because isVisible() on a button is also false while a parent is hidden.
    // They are set first, since place and heightForWidth read them.
    m_showAction = action;
    m_showAdvance = advance;
    m_action->setVisible(action);
    m_advance->setVisible(advance);
    setVisible(action || advance);
    place();
    updateGeometry();
}

bool SubscriptionActionSection::isRow() const
{
    // The padding is taken off first, so the limit applies to the space inside the box, as in
    // place.
    return m_showAction && m_showAdvance && width() - 2 * kBoxPadding >= rowWidth;
}

int SubscriptionActionSection::heightForWidth(int width) const
{
    if (!m_showAction && !m_showAdvance)
        return 0;
    // A lone button has no box around it, only the gap beneath: a hint of 38 gives 44.
    if (m_showAction != m_showAdvance) {
        const SubscriptionActionButton *only = m_showAction ? m_action : m_advance;
        return metricsFor(false).minHeight > 0 ? only->sizeHint().height() + kSectionGap : kSectionGap;
    }
    const bool row = width - 2 * kBoxPadding >= rowWidth;
    const int compact = metricsFor(true).minHeight;
    const int regular = metricsFor(false).minHeight;
    // With hints at the minimum heights a row comes to 36 + 8 + 6 = 50, and a column to 2 × 38 + 6
    // + 8 + 6 = 96. The last gap is the space below the box.
    const int inner = row ? std::max(compact, m_action->sizeHint().height())
                          : 2 * std::max(regular, m_action->sizeHint().height()) + kSectionGap;
    return inner + 2 * kBoxPadding + kSectionGap;
}

QSize SubscriptionActionSection::sizeHint() const
{
    // The floor keeps the hint from being worked out for a very small width before the first real
    // layout.
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

void SubscriptionActionSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SubscriptionActionSection::place()
{
    const int w = width();
    if (m_showAction != m_showAdvance) {
        SubscriptionActionButton *only = m_showAction ? m_action : m_advance;
        // Has to come before sizeHint is read, or the height would be that of the previous mode.
        only->setCompact(false);
        only->setGeometry(0, 0, w, only->sizeHint().height());
        return;
    }
    // Both flags are equal by now, so this leaves only the case of two visible buttons.
    if (!m_showAction)
        return;
    // The extra gap at the bottom lies outside the painted box and separates it from what follows.
    const QRect inner = rect().adjusted(kBoxPadding, kBoxPadding, -kBoxPadding, -kBoxPadding - kSectionGap);
    // The early-renewal button comes first: beside the action button, or above it.
    if (inner.width() >= rowWidth) {
        m_advance->setCompact(true);
        m_action->setCompact(true);
        // An odd pixel goes into the gap: an inner width of 301 gives two buttons of 147 with 7
        // between them.
        const int half = (inner.width() - kSectionGap) / 2;
        // Both buttons take the taller hint so that their edges line up.
        const int h = std::max(m_action->sizeHint().height(), m_advance->sizeHint().height());
        m_advance->setGeometry(inner.left(), inner.top(), half, h);
        // QRect::right() is the last pixel inside, one less than the edge, hence the + 1 that
        // aligns the button with the right side.
        m_action->setGeometry(inner.right() + 1 - half, inner.top(), half, h);
    } else {
        m_advance->setCompact(false);
        m_action->setCompact(false);
        const int h = std::max(m_action->sizeHint().height(), m_advance->sizeHint().height());
        m_advance->setGeometry(inner.left(), inner.top(), inner.width(), h);
        m_action->setGeometry(inner.left(), inner.top() + h + kSectionGap, inner.width(), h);
    }
}

void SubscriptionActionSection::paintEvent(QPaintEvent *)
{
    if (!(m_showAction && m_showAdvance))
        return;
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves out the same bottom gap that place reserves, so the box closes evenly around the
    // buttons.
    const QRectF box = QRectF(rect().adjusted(0, 0, 0, -kSectionGap)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.5), 1));
    painter.setBrush(style::withOpacity(c.primary, 0.04));
    painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
}

// ---------------------------------------------------------------------------------------------
// SubscriptionInfoTile

SubscriptionInfoTile::SubscriptionInfoTile(IconName icon, bool alignEnd, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_alignEnd(alignEnd)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void SubscriptionInfoTile::setContent(const QString &label, const QString &value, const QColor &valueColor)
{
    m_label = label;
    m_value = value;
    m_valueColor = valueColor;
    // The texts are painted rather than held in labels, so a screen reader gets them only through
    // this name.
    setAccessibleName(label + QStringLiteral(": ") + value);
    // A repaint is enough: the size hint depends on the fonts, not on the texts, and long texts
    // are elided.
    update();
}

QSize SubscriptionInfoTile::sizeHint() const
{
    const SizedFontMetrics label(homeCardFont(kTileLabelPx));
    const SizedFontMetrics value(homeCardFont(kTileValuePx, 700));
    // Padding, label row, a gap of 2 and the value line. With text heights of 14 and 16 this is 14
    // + 14 + 2 + 17.6, rounded up to 48.
    const qreal height =
        2 * kTilePadY + std::max<qreal>(kTileIcon, label.height()) + 2 + value.height() * kTileValueLine;
    return {120, int(std::ceil(height))};
}

QSize SubscriptionInfoTile::minimumSizeHint() const
{
    return {2 * kTilePadX, sizeHint().height()};
}

void SubscriptionInfoTile::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.6), 0.8));
    painter.setBrush(style::withOpacity(c.onSurface, 0.02));
    painter.drawRoundedRect(box, kTileRadius, kTileRadius);

    const QRectF inner = QRectF(rect()).adjusted(kTilePadX, kTilePadY, -kTilePadX, -kTilePadY);
    const QFont labelFont = homeCardFont(kTileLabelPx);
    const SizedFontMetrics lm(labelFont);
    const qreal labelRowHeight = std::max<qreal>(kTileIcon, lm.height());
    const QString label = lm.elidedText(m_label, Qt::ElideRight, inner.width() - kTileIcon - kTileIconGap);
    // Measured after eliding, so that a tile aligned to the end finishes its label exactly at the
    // inner edge.
    const qreal labelWidth = lm.horizontalAdvance(label);
    const qreal rowWidth = kTileIcon + kTileIconGap + labelWidth;
    const qreal rowLeft = m_alignEnd ? inner.right() - rowWidth : inner.left();
    const QColor muted = c.onSurfaceVariant;
    paintIcon(painter, m_icon,
                      QRectF(rowLeft, inner.top() + (labelRowHeight - kTileIcon) / 2, kTileIcon, kTileIcon),
                      muted);
    painter.setFont(labelFont);
    painter.setPen(muted);
    // The spare pixel in the width keeps rounding from cutting off the last letter.
    drawSizedText(painter,
                  QRectF(rowLeft + kTileIcon + kTileIconGap, inner.top(), labelWidth + 1, labelRowHeight),
                  Qt::AlignLeft | Qt::AlignVCenter, label);

    const QFont valueFont = homeCardFont(kTileValuePx, 700);
    const SizedFontMetrics vm(valueFont);
    painter.setFont(valueFont);
    painter.setPen(m_valueColor.isValid() ? m_valueColor : c.onSurface);
    const QString value = vm.elidedText(m_value, Qt::ElideRight, inner.width());
    drawSizedText(
        painter,
        QRectF(inner.left(), inner.top() + labelRowHeight + 2, inner.width(), vm.height() * kTileValueLine),
        (m_alignEnd ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, value);
}

// ---------------------------------------------------------------------------------------------
// SubscriptionUsageBar

SubscriptionUsageBar::SubscriptionUsageBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SubscriptionUsageBar::setProgress(double progress, const QColor &color)
{
    // Bounded here so that the fill width in paintEvent stays between nothing and the full bar.
    m_progress = std::clamp(progress, 0.0, 1.0);
    m_color = color;
    update();
}

void SubscriptionUsageBar::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The track is a faint tint of the fill's own colour, so it changes with the usage tone.
    painter.setBrush(style::withOpacity(m_color.isValid() ? m_color : c.primary, 0.15));
    painter.drawRoundedRect(QRectF(rect()), kBarRadius, kBarRadius);
    if (m_progress <= 0)
        return;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), kBarRadius, kBarRadius);
    // Clipping to the track keeps a very narrow fill within the rounded end: 1 % of a bar 200 wide
    // is only 2 pixels, too little to form the corners itself.
    painter.setClipPath(track);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(0, 0, width() * m_progress, height()), kBarRadius, kBarRadius);
}
