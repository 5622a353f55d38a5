#include "widgets/window_header.h"

#include "l10n/app_localizations.h"
#include "widgets/icon.h"
#include "widgets/style_tokens.h"
#include "widgets/window_ops.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int buttonSide = 36;
constexpr qreal glyphSide = 20;

IconName iconOf(WindowHeaderButton::Glyph glyph)
{
    using Glyph = WindowHeaderButton::Glyph;
    switch (glyph) {
    case Glyph::pin:
        return Icons::push_pin_outlined;
    case Glyph::pinFilled:
        return Icons::push_pin;
    case Glyph::minimize:
        return Icons::remove;
    case Glyph::maximize:
        return Icons::crop_square;
    case Glyph::restore:
        return Icons::filter_none;
    case Glyph::close:
        return Icons::close;
    }
    return Icons::close;
}

void paintGlyph(QPainter &painter, WindowHeaderButton::Glyph glyph, const QRectF &box, const QColor &color)
{
    paintIcon(painter, iconOf(glyph), box, color);
}

// What a press does, as a screen reader says it: the glyph shows the same.
QString nameOf(WindowHeaderButton::Glyph glyph)
{
    using Glyph = WindowHeaderButton::Glyph;
    const AppLocalizations &l = appLocalizations();
    switch (glyph) {
    case Glyph::pin:
        return l.pinWindow();
    case Glyph::pinFilled:
        return l.unpinWindow();
    case Glyph::minimize:
        return l.minimize();
    case Glyph::maximize:
        return l.maximize();
    case Glyph::restore:
        return l.restoreWindow();
    case Glyph::close:
        return l.close();
    }
    return l.close();
}

} // namespace

WindowHeaderButton::WindowHeaderButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(nameOf(m_glyph));
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this] { setAccessibleName(nameOf(m_glyph)); });
}

void WindowHeaderButton::setGlyph(Glyph glyph)
{
    if (m_glyph == glyph)
        return;
    m_glyph = glyph;
    setAccessibleName(nameOf(m_glyph));
    update();
}

QList<IconName> WindowHeader::icons()
{
    using Glyph = WindowHeaderButton::Glyph;
    QList<IconName> names;
    for (const Glyph glyph :
         {Glyph::pin, Glyph::pinFilled, Glyph::minimize, Glyph::maximize, Glyph::restore, Glyph::close})
        names.append(iconOf(glyph));
    return names;
}

QSize WindowHeaderButton::sizeHint() const
{
    return QSize(buttonSide, buttonSide);
}

void WindowHeaderButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowHeaderButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowHeaderButton::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal layer = isDown() ? style::stateLayer::pressed : m_hovered ? style::stateLayer::hover : 0.0;
    if (layer > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(colors.onSurfaceVariant, layer));
        painter.drawEllipse(area);
    }
    const QRectF box(area.center().x() - glyphSide / 2, area.center().y() - glyphSide / 2, glyphSide,
                     glyphSide);
    paintGlyph(painter, m_glyph, box, colors.onSurfaceVariant);
}

WindowHeader::WindowHeader(QWidget *parent)
    : QWidget(parent), m_pin(new WindowHeaderButton(WindowHeaderButton::Glyph::pin, this)),
      m_minimize(new WindowHeaderButton(WindowHeaderButton::Glyph::minimize, this)),
      m_maximize(new WindowHeaderButton(WindowHeaderButton::Glyph::maximize, this)),
      m_close(new WindowHeaderButton(WindowHeaderButton::Glyph::close, this))
{
    setFixedHeight(headerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, style::spacing::xs, 0);
    row->setSpacing(0);
    row->addStretch(1);
    for (WindowHeaderButton *button : {m_pin, m_minimize, m_maximize, m_close})
        row->addWidget(button, 0, Qt::AlignVCenter);

    connect(m_pin, &QAbstractButton::clicked, this, &WindowHeader::togglePin);
    connect(m_minimize, &QAbstractButton::clicked, this, [this] {
        if (QWidget *top = window())
            top->showMinimized();
    });
    connect(m_maximize, &QAbstractButton::clicked, this, &WindowHeader::toggleMaximized);
    connect(m_close, &QAbstractButton::clicked, this, &WindowHeader::closeClicked);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        update();
        for (WindowHeaderButton *button : {m_pin, m_minimize, m_maximize, m_close})
            button->update();
    });
}

QSize WindowHeader::sizeHint() const
{
    return QSize(4 * buttonSide + 2 * style::spacing::l, headerHeight);
}

void WindowHeader::updateGlyphs()
{
    m_pin->setGlyph(m_pinned ? WindowHeaderButton::Glyph::pinFilled : WindowHeaderButton::Glyph::pin);
    m_maximize->setGlyph(m_maximized ? WindowHeaderButton::Glyph::restore
                                     : WindowHeaderButton::Glyph::maximize);
}

void WindowHeader::syncWindowState()
{
    const QWidget *top = window();
    m_maximized = top && top->isMaximized();
    m_pinned = WindowOps::isAlwaysOnTop(top);
    updateGlyphs();
}

void WindowHeader::togglePin()
{
    QWidget *top = window();
    WindowOps::setAlwaysOnTop(top, !WindowOps::isAlwaysOnTop(top));
    m_pinned = WindowOps::isAlwaysOnTop(top);
    updateGlyphs();
}

void WindowHeader::toggleMaximized()
{
    QWidget *top = window();
    if (!top)
        return;
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
    // Some window managers answer later; the window's state-change event syncs again then.
    syncWindowState();
}

void WindowHeader::showEvent(QShowEvent *event)
{
    syncWindowState();
    QWidget::showEvent(event);
}

void WindowHeader::paintEvent(QPaintEvent *)
{
    const ColorScheme &colors = style::Theme::current().colors();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
    // The light tint of the secondary colour: alpha 38 of 255. The strip holds the drag area and the four
    // buttons alone.
    painter.fillRect(rect(), style::withOpacity(colors.secondary, 38.0 / 255.0));
}

void WindowHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget *top = window();
    if (top && !top->isMaximized() && !WindowOps::startSystemDrag(top))
        m_dragOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    event->accept();
}

void WindowHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        if (QWidget *top = window())
            top->move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowHeader::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
        toggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
