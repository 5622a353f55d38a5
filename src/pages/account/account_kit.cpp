#include "pages/account/account_kit.h"

#include "pages/home/user_subscription_card_kit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr qreal kStroke = 1.8;
constexpr int kSpinner = 16;

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void polyline(QPainter &p, std::initializer_list<QPointF> points)
{
    p.drawPolyline(std::data(points), int(points.size()));
}

// Two arrows turning around a circle: the renew mark (also the refresh mark with one arrow).
void paintTurn(QPainter &p, bool twoArrows)
{
    p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 260 * 16);
    polyline(p, {{17, 3.5}, {18.2, 7.2}, {14.5, 8}});
    if (twoArrows)
        polyline(p, {{7, 20.5}, {5.8, 16.8}, {9.5, 16}});
}

} // namespace

void paintAccountIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainter &p = painter;
    switch (icon) {
    case AccountIcon::person:
    case AccountIcon::account:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
        break;
    case AccountIcon::wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2.5, 2.5);
        p.drawRoundedRect(QRectF(14, 10.5, 7, 4.5), 1.5, 1.5);
        line(p, 5, 6, 16, 3.5);
        break;
    case AccountIcon::receipt:
        polyline(p, {{5, 3}, {5, 21}, {8, 19}, {10.5, 21}, {13, 19}, {15.5, 21}, {19, 19}, {19, 3}, {5, 3}});
        line(p, 8.5, 8, 15.5, 8);
        line(p, 8.5, 12, 15.5, 12);
        break;
    case AccountIcon::dataUsage:
        p.drawArc(QRectF(3.5, 3.5, 17, 17), 60 * 16, 300 * 16);
        p.drawArc(QRectF(7.5, 7.5, 9, 9), 90 * 16, 270 * 16);
        break;
    case AccountIcon::support:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        line(p, 6, 6, 9.5, 9.5);
        line(p, 18, 6, 14.5, 9.5);
        line(p, 6, 18, 9.5, 14.5);
        line(p, 18, 18, 14.5, 14.5);
        break;
    case AccountIcon::headset:
        p.drawArc(QRectF(4, 4, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3.5, 12, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16.5, 12, 4, 7), 1.5, 1.5);
        polyline(p, {{18.5, 19}, {18.5, 20.5}, {13, 20.5}});
        break;
    case AccountIcon::globe:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        line(p, 3, 12, 21, 12);
        break;
    case AccountIcon::messenger: {
        QPainterPath path;
        path.moveTo(12, 3.5);
        path.cubicTo(6.5, 3.5, 3, 7.2, 3, 11.5);
        path.cubicTo(3, 14, 4.2, 16, 6, 17.3);
        path.lineTo(6, 21);
        path.lineTo(9.3, 19.2);
        path.cubicTo(10.2, 19.4, 11, 19.5, 12, 19.5);
        path.cubicTo(17.5, 19.5, 21, 15.8, 21, 11.5);
        path.cubicTo(21, 7.2, 17.5, 3.5, 12, 3.5);
        p.drawPath(path);
        polyline(p, {{7.5, 13.5}, {10.5, 10}, {13, 12.5}, {16.5, 9.5}});
        break;
    }
    case AccountIcon::people:
        p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
        p.drawArc(QRectF(3, 13.5, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(16.5, 8.5), 2.6, 2.6);
        p.drawArc(QRectF(13, 14, 9, 8), 0, 110 * 16);
        break;
    case AccountIcon::book:
        polyline(p, {{12, 6},
                     {8, 4.5},
                     {3, 4.5},
                     {3, 18.5},
                     {8, 18.5},
                     {12, 20},
                     {16, 18.5},
                     {21, 18.5},
                     {21, 4.5},
                     {16, 4.5},
                     {12, 6},
                     {12, 20}});
        break;
    case AccountIcon::lockReset:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        line(p, 8, 8.5, 8, 10.5);
        line(p, 16, 8.5, 16, 10.5);
        p.drawEllipse(QPointF(12, 15.5), 1.2, 1.2);
        break;
    case AccountIcon::settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            line(p, 12 + 6 * qCos(a), 12 + 6 * qSin(a), 12 + 8.5 * qCos(a), 12 + 8.5 * qSin(a));
        }
        p.drawEllipse(QPointF(12, 12), 6, 6);
        break;
    }
    case AccountIcon::logout:
        polyline(p, {{13, 4}, {5, 4}, {5, 20}, {13, 20}});
        line(p, 10, 12, 20.5, 12);
        polyline(p, {{17, 8.5}, {20.5, 12}, {17, 15.5}});
        break;
    case AccountIcon::eye:
    case AccountIcon::eyeOff: {
        QPainterPath path;
        path.moveTo(2.5, 12);
        path.quadTo(12, 1.5, 21.5, 12);
        path.quadTo(12, 22.5, 2.5, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AccountIcon::eyeOff)
            line(p, 4, 3.5, 20, 20.5);
        break;
    }
    case AccountIcon::verified:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        polyline(p, {{8, 12.3}, {10.8, 15}, {16.2, 9.3}});
        break;
    case AccountIcon::qrCode:
        p.drawRect(QRectF(3.5, 3.5, 7, 7));
        p.drawRect(QRectF(13.5, 3.5, 7, 7));
        p.drawRect(QRectF(3.5, 13.5, 7, 7));
        p.setBrush(color);
        p.drawRect(QRectF(6, 6, 2, 2));
        p.drawRect(QRectF(16, 6, 2, 2));
        p.drawRect(QRectF(6, 16, 2, 2));
        p.drawRect(QRectF(14, 14, 2.5, 2.5));
        p.drawRect(QRectF(18, 18, 2.5, 2.5));
        break;
    case AccountIcon::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        polyline(p, {{16, 5.5}, {16, 3}, {4, 3}, {4, 17}, {6, 17}});
        break;
    case AccountIcon::swap:
        line(p, 4, 8, 19, 8);
        polyline(p, {{15.5, 4.5}, {19, 8}, {15.5, 11.5}});
        line(p, 20, 16, 5, 16);
        polyline(p, {{8.5, 12.5}, {5, 16}, {8.5, 19.5}});
        break;
    case AccountIcon::bank:
        polyline(p, {{3, 9}, {12, 3.5}, {21, 9}, {3, 9}});
        line(p, 6, 11.5, 6, 17);
        line(p, 10, 11.5, 10, 17);
        line(p, 14, 11.5, 14, 17);
        line(p, 18, 11.5, 18, 17);
        line(p, 3, 20, 21, 20);
        break;
    case AccountIcon::code:
    case AccountIcon::codeOff:
        polyline(p, {{8.5, 7}, {3.5, 12}, {8.5, 17}});
        polyline(p, {{15.5, 7}, {20.5, 12}, {15.5, 17}});
        if (icon == AccountIcon::codeOff)
            line(p, 4, 3.5, 20, 20.5);
        break;
    case AccountIcon::clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        polyline(p, {{12, 7}, {12, 12}, {15.5, 14}});
        break;
    case AccountIcon::redeem:
        p.drawRect(QRectF(3.5, 8.5, 17, 4));
        p.drawRect(QRectF(5, 12.5, 14, 8));
        line(p, 12, 8.5, 12, 20.5);
        p.drawArc(QRectF(7, 4, 5, 5), 0, 270 * 16);
        p.drawArc(QRectF(12, 4, 5, 5), -90 * 16, 270 * 16);
        break;
    case AccountIcon::cloudOff: {
        QPainterPath path;
        path.moveTo(7, 19);
        path.cubicTo(2.5, 19, 2.5, 12.5, 6.5, 12);
        path.cubicTo(7, 7.5, 10, 5, 13, 5);
        path.cubicTo(16.5, 5, 18.5, 8, 18.8, 10.5);
        path.cubicTo(22.5, 11, 22.5, 19, 17.5, 19);
        path.closeSubpath();
        p.drawPath(path);
        line(p, 4, 3.5, 20, 21);
        break;
    }
    case AccountIcon::add:
        line(p, 12, 5, 12, 19);
        line(p, 5, 12, 19, 12);
        break;
    case AccountIcon::save:
        polyline(p, {{4, 4}, {16.5, 4}, {20, 7.5}, {20, 20}, {4, 20}, {4, 4}});
        p.drawRect(QRectF(8, 4, 7, 5));
        p.drawEllipse(QPointF(12, 14.5), 2.5, 2.5);
        break;
    case AccountIcon::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        line(p, 12, 7, 12, 13);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.5), 0.6, 0.6);
        break;
    case AccountIcon::chevronRight:
        polyline(p, {{9.5, 6}, {15.5, 12}, {9.5, 18}});
        break;
    case AccountIcon::expandMore:
        polyline(p, {{6, 9.5}, {12, 15.5}, {18, 9.5}});
        break;
    case AccountIcon::expandLess:
        polyline(p, {{6, 14.5}, {12, 8.5}, {18, 14.5}});
        break;
    case AccountIcon::close:
        line(p, 6, 6, 18, 18);
        line(p, 18, 6, 6, 18);
        break;
    case AccountIcon::refresh:
        paintTurn(p, false);
        break;
    case AccountIcon::autorenew:
        paintTurn(p, true);
        break;
    case AccountIcon::shoppingCart:
        polyline(p, {{2.5, 4}, {5.5, 4}, {8, 15.5}, {18.5, 15.5}, {20.5, 7.5}, {6.5, 7.5}});
        p.drawEllipse(QPointF(9, 19.5), 1.5, 1.5);
        p.drawEllipse(QPointF(17.5, 19.5), 1.5, 1.5);
        break;
    }
    painter.restore();
}

AccountIconView::AccountIconView(AccountIcon icon, int size, std::function<QColor()> color, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_color(std::move(color))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void AccountIconView::setIcon(AccountIcon icon)
{
    m_icon = icon;
    update();
}

void AccountIconView::setColor(std::function<QColor()> color)
{
    m_color = std::move(color);
    update();
}

void AccountIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = m_color ? m_color() : style::Theme::current().colors().onSurfaceVariant;
    paintAccountIcon(painter, m_icon, QRectF(rect()), color);
}

AccountCard::AccountCard(QWidget *parent) : QWidget(parent)
{
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void AccountCard::setTint(std::function<QColor()> tint)
{
    m_tint = std::move(tint);
    update();
}

void AccountCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.6), style::size::outlineWidth));
    painter.setBrush(c.surfaceContainerLow);
    painter.drawRoundedRect(box, style::radius::large, style::radius::large);
    if (m_tint) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint());
        painter.drawRoundedRect(box, style::radius::large, style::radius::large);
    }
}

AccountButton::AccountButton(Look look, const QString &text, std::optional<AccountIcon> icon, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_spinner = new HomeCardSpinner(kSpinner, 2, this);
    m_spinner->hide();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void AccountButton::setLook(Look look)
{
    m_look = look;
    update();
}

void AccountButton::setIcon(std::optional<AccountIcon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void AccountButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    update();
}

void AccountButton::setCompact(bool compact)
{
    m_compact = compact;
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
    const int iconSize = m_compact ? 16 : 18;
    const int pad = m_compact ? 12 : 20;
    const int lead = (m_icon || m_busy) ? iconSize + 8 : 0;
    return {pad + lead + fm.horizontalAdvance(text()) + pad, m_compact ? 32 : 44};
}

QSize AccountButton::minimumSizeHint() const
{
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
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            style::withOpacity(content, isDown() ? style::stateLayer::pressed : style::stateLayer::hover));
        painter.drawRoundedRect(box, radius, radius);
    }
    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const int iconSize = m_compact ? 16 : 18;
    const bool lead = m_icon || m_busy;
    const int contentWidth = (lead ? iconSize + 8 : 0) + fm.horizontalAdvance(text());
    const int pad = m_compact ? 12 : 20;
    qreal x = std::max<qreal>(pad, (width() - contentWidth) / 2.0);
    if (lead) {
        const QRectF iconRect(x, (height() - iconSize) / 2.0, iconSize, iconSize);
        if (m_busy) {
            m_spinner->setColor(content);
            m_spinner->move(int(iconRect.center().x() - kSpinner / 2.0),
                            int(iconRect.center().y() - kSpinner / 2.0));
        } else {
            paintAccountIcon(painter, *m_icon, iconRect, content);
        }
        x += iconSize + 8;
    }
    painter.setFont(font);
    painter.setPen(content);
    const QRectF textRect(x, 0, width() - x - pad / 2.0, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

void AccountButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AccountButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void AccountButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

QIcon accountQIcon(AccountIcon icon)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintAccountIcon(painter, icon, QRectF(0, 0, 48, 48), Qt::black);
    painter.end();
    return QIcon(pixmap);
}

QFont accountFont(style::TextRole role, int weight)
{
    QFont font = style::Theme::current().font(role);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QLabel *accountLabel(const QString &text, style::TextRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style::Theme::current().font(role));
    return label;
}

void setAccountLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
