/*
 * Draws the account pages' cards and buttons and builds their labels and dividers. Cards and
 * buttons read the colours from the current theme inside paintEvent and repaint when it changes,
 * so they keep no colour of their own; colour overrides are kept as functions for the same reason.
 * A button works out its size and its painting from the same few measures (padding, lead width,
 * label font), so the size hints, the wrapped height and the painted label agree as long as all of
 * them go through those helpers. Labels differ: they take font and colour once, when told.
 */
#include "pages/account/account_kit.h"

#include "pages/home/user_subscription_card_kit.h"
#include "widgets/list_section.h"
#include "widgets/theme_follow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace {

// The side of the busy spinner. The constructor builds the spinner with it and paintEvent centres
// the spinner by half of it, so the two must share this value.
constexpr int kSpinner = 16;

} // namespace

AccountCard::AccountCard(QWidget *parent) : QWidget(parent)
{
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void AccountCard::setTint(std::function<QColor()> tint)
{
    // The function is kept, not its result: paintEvent calls it on each paint, so a tint taken
    // from the theme follows a theme change.
    m_tint = std::move(tint);
    update();
}

void AccountCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, because a stroke straddles its path: on the bare rect the
    // outer half of the outline would be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.6), style::size::outlineWidth));
    painter.setBrush(c.surfaceContainerLow);
    painter.drawRoundedRect(box, style::radius::large, style::radius::large);
    // The tint goes on last, over the base and the inner half of the outline, so it should be
    // translucent if the card beneath is to show. An empty function leaves the plain card.
    if (m_tint) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint());
        painter.drawRoundedRect(box, style::radius::large, style::radius::large);
    }
}

AccountButton::AccountButton(Look look, const QString &text, std::optional<IconName> icon, QWidget *parent)
    : BusyButton(parent), m_look(look), m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The spinner is a child widget that paints itself; paintEvent only gives it a colour and a
    // place, and setBusy shows or hides it.
    m_spinner = new HomeCardSpinner(kSpinner, 2, this);
    m_spinner->hide();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void AccountButton::setLook(Look look)
{
    m_look = look;
    update();
}

void AccountButton::setIcon(std::optional<IconName> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void AccountButton::setBusy(bool busy)
{
    if (isWorking() == busy)
        return;
    // The working flag decides leadWidth and whether paintEvent draws the icon or leaves its place
    // to the spinner, so it changes together with the spinner's visibility.
    setWorking(busy);
    m_spinner->setVisible(busy);
    update();
}

void AccountButton::setCompact(bool compact)
{
    // Compact swaps all the measures at once: 32 instead of 44 high, 12 instead of 20 padding, a
    // 16 instead of 18 icon and a smaller label role. Hence the new geometry as well as the
    // repaint.
    m_compact = compact;
    updateGeometry();
    update();
}

void AccountButton::setWrapping(bool wrapping)
{
    m_wrapping = wrapping;
    updateGeometry();
    update();
}

void AccountButton::setOutlineColor(std::function<QColor()> color)
{
    m_outline = std::move(color);
    update();
}

QFont AccountButton::labelFont() const
{
    return accountFont(m_compact ? style::TextRole::labelMedium : style::TextRole::labelLarge, 600);
}

QSize AccountButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    // With an icon and a label 100 wide, a normal button asks for 20 + (18 + 8) + 100 + 20 = 166.
    const int width = padding() + leadWidth() + fm.horizontalAdvance(text()) + padding();
    // A wrapping button's height depends on the width it has now; without a width yet it asks for
    // the height of one line.
    return {width, m_wrapping && this->width() > 0 ? heightForWidth(this->width()) : oneLineHeight()};
}

TextBlock AccountButton::labelBlock(int width) const
{
    const QFont font = labelFont();
    // A wrapped label keeps the full padding on either side; one line may run into half of the right one.
    const qreal available = width - padding() - leadWidth() - (m_wrapping ? padding() : padding() / 2.0);
    return layoutTextBlock(text(), font, QFontMetricsF(font).height(), available, m_wrapping ? 0 : 1);
}

int AccountButton::heightForWidth(int width) const
{
    if (!m_wrapping)
        return oneLineHeight();
    // A label on one line sits in the usual height; each further line adds its own height.
    const TextBlock block = labelBlock(width);
    // Only what exceeds one line is added. With lines of 20, a label on two lines gives 44 + 20 =
    // 64, and one on a single line adds nothing.
    const qreal extra = block.height() - QFontMetricsF(block.font).height();
    return oneLineHeight() + int(std::ceil(std::max<qreal>(0, extra)));
}

QStringList AccountButton::labelLines() const
{
    return labelBlock(width()).lines;
}

QSize AccountButton::minimumSizeHint() const
{
    // At most 64 wide, so a layout may squeeze the button below its label's length; the label is
    // then elided or wrapped.
    return {std::min(sizeHint().width(), 64), sizeHint().height()};
}

QColor AccountButton::contentColor() const
{
    const ColorScheme &c = style::Theme::current().colors();
    QColor color;
    switch (m_look) {
    case Look::filled:
        color = c.onPrimary;
        break;
    case Look::tonal:
        color = c.onSecondaryContainer;
        break;
    case Look::outlined:
    case Look::text:
        color = c.primary;
        break;
    case Look::filledError:
        color = c.onError;
        break;
    case Look::outlinedError:
        color = c.error;
        break;
    case Look::primaryContainer:
        color = c.onPrimaryContainer;
        break;
    case Look::errorContainer:
        color = c.onErrorContainer;
        break;
    }
    // Checked after the switch, so the disabled colour replaces that of whichever look was chosen.
    if (!isEnabled())
        color = style::withOpacity(c.onSurface, style::stateLayer::disabledContent);
    return color;
}

void AccountButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the height as the radius makes the ends full semicircles.
    const qreal radius = box.height() / 2;
    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent;
    switch (m_look) {
    case Look::filled:
        fill = c.primary;
        break;
    case Look::tonal:
        fill = c.secondaryContainer;
        break;
    case Look::outlined:
        outline = m_outline ? m_outline() : c.outline;
        break;
    case Look::text:
        break;
    case Look::filledError:
        fill = c.error;
        break;
    case Look::outlinedError:
        outline = m_outline ? m_outline() : c.error;
        break;
    case Look::primaryContainer:
        fill = c.primaryContainer;
        break;
    case Look::errorContainer:
        fill = c.errorContainer;
        break;
    }
    // The alpha tests grey only what the look really draws: an outlined button gets no fill and a
    // text button stays bare when disabled.
    if (!isEnabled()) {
        if (fill.alpha() > 0)
            fill = style::withOpacity(c.onSurface, style::stateLayer::disabledContainer);
        if (outline.alpha() > 0)
            outline = style::withOpacity(c.onSurface, style::stateLayer::disabledContainer);
    }
    painter.setPen(outline.alpha() > 0 ? QPen(outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    const QColor content = contentColor();
    // Hover, press and shown focus lay the content colour thinly over the fill. Focus shares the
    // hover strength, and a press wins over both.
    if (isEnabled() && (isDown() || underMouse() || focusShown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            style::withOpacity(content, isDown() ? style::stateLayer::pressed : style::stateLayer::hover));
        painter.drawRoundedRect(box, radius, radius);
    }
    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const TextBlock block = m_wrapping ? labelBlock(width()) : TextBlock{};
    const bool wrapped = block.lines.size() > 1;
    const int iconSize = this->iconSize();
    const bool lead = m_icon || isWorking();
    const qreal contentWidth = leadWidth() + (wrapped ? block.width : fm.horizontalAdvance(text()));
    const int pad = padding();
    // Centred, but never closer to the left edge than the padding. At width 200 with content 100
    // wide x is 50; at width 120 it would be 10, so the padding of 20 holds and a label too long
    // gets elided.
    qreal x = std::max<qreal>(pad, (width() - contentWidth) / 2.0);
    if (lead) {
        const QRectF iconRect(x, (height() - iconSize) / 2.0, iconSize, iconSize);
        if (isWorking()) {
            m_spinner->setColor(content);
            m_spinner->move(int(iconRect.center().x() - kSpinner / 2.0),
                            int(iconRect.center().y() - kSpinner / 2.0));
        } else {
            // Reached only with a lead and no work running, which means m_icon is set; the
            // dereference relies on that.
            paintIcon(painter, *m_icon, iconRect, content);
        }
        x += iconSize + 8;
    }
    if (wrapped) {
        // The lines centred on one another, the block centred in the height beside the icon.
        const QRectF textRect(x, (height() - block.height()) / 2.0, std::ceil(block.width), block.height());
        paintTextBlock(painter, block, textRect, content, Qt::AlignHCenter);
        return;
    }
    painter.setFont(font);
    painter.setPen(content);
    // Half the right padding is given to a single line, the same allowance labelBlock makes, so
    // labelLines reports what is painted here.
    const QRectF textRect(x, 0, width() - x - pad / 2.0, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

void AccountButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The state layer depends on underMouse, so coming and going of the pointer needs a repaint.
    update();
}

void AccountButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

QFont accountFont(style::TextRole role, int weight)
{
    QFont font = style::Theme::current().font(role);
    style::setTextWeight(font, weight);
    return font;
}

QLabel *accountLabel(const QString &text, style::TextRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The font is taken once and does not follow a later change of the type scale; the same goes
    // for a colour set by setAccountLabelColor.
    label->setFont(style::Theme::current().font(role));
    return label;
}

void setAccountLabelColor(QLabel *label, const QColor &color)
{
    // Works on a copy of the label's palette and changes WindowText alone, the role a QLabel draws
    // its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QWidget *accountDivider(int indent, QWidget *parent)
{
    auto *line = new ListDivider(0, {}, parent);
    line->setInsets(indent, 0);
    line->setOpacity(0.6);
    return line;
}
