#include "pages/content/content_states.h"

#include "l10n/app_localizations.h"
#include "widgets/animation_clock.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

BusyIndicator::BusyIndicator(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_turn = new Animation(std::chrono::milliseconds(1200), this);
    connect(m_turn, &Animation::valueChanged, this, [this] { update(); });
    // One run of the animation is one turn of 1.2 seconds, and starting again from 0 at its end
    // keeps the ring turning. A hidden ring is not restarted; showEvent() sets it going again.
    connect(m_turn, &Animation::finished, this, [this] {
        if (isVisible())
            m_turn->forward(0);
    });
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->forward(0);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the ring but is at least 2 wide: a diameter of 32 gives 3.2, while 18
    // would give 1.8 and gets 2. The arc is inset by the whole pen width to keep the stroke inside
    // the widget.
    const qreal pen = std::max(2.0, m_diameter / 10.0);
    painter.setPen(QPen(style::Theme::current().colors().primary, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // minus sign turns the ring clockwise. At a value of 0.25 the arc starts at -1440, which is
    // -90 degrees or six o'clock; its length stays 270 degrees.
    painter.drawArc(ring, int(-m_turn->value() * 360 * 16), 270 * 16);
}

ContentErrorView::ContentErrorView(std::function<QString()> title, std::function<void()> onRetry,
                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("contentErrorView"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    column->addWidget(new IconView(Icons::error_outline, 40, &ColorScheme::error, this), 0, Qt::AlignHCenter);
    if (title) {
        auto *heading = new QLabel(this);
        heading->setTextFormat(Qt::PlainText);
        heading->setAlignment(Qt::AlignCenter);
        applyWithLanguage(heading, [heading, title = std::move(title)] { heading->setText(title()); });
        applyWithTheme(heading, [heading] {
            heading->setFont(style::Theme::current().font(style::TextRole::titleMedium));
        });
        column->addWidget(heading);
    }
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("contentErrorText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    applyWithTheme(m_text, [this] {
        m_text->setStyleSheet(
            QStringLiteral("color: %1;").arg(style::Theme::current().colors().error.name()));
    });
    column->addWidget(m_text);
    m_retry = new QPushButton(this);
    setTranslatedText(m_retry, &MessageAccessors::retry);
    applyWithTheme(m_retry, [this] {
        m_retry->setIcon(QIcon(tintedPixmap(materialIcon(Icons::refresh), QSize(18, 18), devicePixelRatioF(),
                                            style::Theme::current().colors().primary)));
    });
    m_retry->setObjectName(QStringLiteral("contentRetryButton"));
    m_retry->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_retry, 0, Qt::AlignCenter);
    connect(m_retry, &QPushButton::clicked, this, [onRetry] {
        if (onRetry)
            onRetry();
    });
}

void ContentErrorView::setError(const QString &text)
{
    m_text->setText(text);
}

QString ContentErrorView::errorText() const
{
    return m_text->text();
}

ContentEmptyView::ContentEmptyView(std::function<QString()> title, std::function<QString()> description,
                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("contentEmptyView"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto *heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    applyWithLanguage(heading, [heading, title = std::move(title)] { heading->setText(title()); });
    applyWithTheme(
        heading, [heading] { heading->setFont(style::Theme::current().font(style::TextRole::titleMedium)); });
    column->addWidget(heading);
    if (description) {
        auto *line = new QLabel(this);
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        applyWithLanguage(line,
                          [line, description = std::move(description)] { line->setText(description()); });
        applyWithTheme(line, [line] {
            // The plain colour name would drop the alpha, so the form with alpha is used: 0.6 of
            // an opaque colour puts 99 in front of the red, green and blue digits.
            line->setStyleSheet(QStringLiteral("color: %1;")
                                    .arg(style::withOpacity(style::Theme::current().colors().onSurface, 0.6)
                                             .name(QColor::HexArgb)));
        });
        column->addWidget(line);
    }
}

QWidget *centred(QWidget *child)
{
    // The box has no parent, so the caller has to place it; the child becomes the box's own once
    // it is in the layout.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QLabel *plainLabel(const QString &text, style::TextRole role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The font is read once, so the label does not follow a later theme unless the caller makes it
    // again or sets a new font.
    label->setFont(style::Theme::current().font(role));
    return label;
}

QString withoutExceptionPrefix(QString text)
{
    // Takes the marker out wherever it stands: "Exception: Timeout" becomes "Timeout", and a text
    // without it is unchanged.
    return text.remove(QStringLiteral("Exception: "));
}

HeaderCard::HeaderCard(int headerHeight, QWidget *parent) : QWidget(parent), m_headerHeight(headerHeight) {}

void HeaderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = style::Theme::current().colors();
    QPainterPath card;
    // Half a pixel of inset lays the 1 wide outline on whole pixels and keeps it within the
    // widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::radius::medium,
                        style::radius::medium);
    painter.fillPath(card, c.surfaceContainerLow);
    painter.save();
    // The clip gives the square band the card's rounded top corners. It is lifted before the
    // outline is drawn, which would otherwise lose its outer half.
    painter.setClipPath(card);
    painter.fillRect(QRectF(0, 0, width(), m_headerHeight), style::withOpacity(c.primaryContainer, 0.6));
    painter.restore();
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.5), 1));
    painter.drawPath(card);
}

ClickRow::ClickRow(std::function<void()> onClick, QWidget *parent, bool hover)
    : KeyboardFocusShown(parent), m_onClick(std::move(onClick)), m_hover(hover)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (hover)
        setAttribute(Qt::WA_Hover);
}

void ClickRow::setExpanded(bool expanded)
{
    // An unset state equals neither true nor false, so the first call is announced even for a
    // closed row.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    QAccessible::State changed;
    // In a change notice the flags name the states that changed, not their new values, so both are
    // set whichever way the row went.
    changed.expanded = true;
    changed.collapsed = true;
    accessibleStateChanged(changed);
}

void ClickRow::addAccessibleState(QAccessible::State &state) const
{
    if (!m_expanded)
        return;
    state.expandable = true;
    state.expanded = *m_expanded;
    state.collapsed = !*m_expanded;
}

QStringList ClickRow::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

void ClickRow::doAccessibleAction(const QString &)
{
    run();
}

void ClickRow::run()
{
    if (m_onClick)
        m_onClick();
}

void ClickRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is checked because a release can arrive after the pointer has left the row:
    // dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        run();
}

void ClickRow::keyPressEvent(QKeyEvent *event)
{
    if (!isActivationKey(event))
        return QWidget::keyPressEvent(event);
    event->accept();
    // Repeats of a held key are accepted but do nothing, so holding Enter runs the row once.
    if (!event->isAutoRepeat())
        run();
}

void ClickRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_hover && underMouse())
        painter.fillRect(rect(), style::withOpacity(style::Theme::current().colors().onSurface,
                                                    style::stateLayer::hover));
    if (focusShown())
        paintFocusRing(painter, QRectF(rect()), style::radius::medium);
}

void ClickRow::enterEvent(QEnterEvent *)
{
    if (m_hover)
        update();
}

void ClickRow::leaveEvent(QEvent *)
{
    if (m_hover)
        update();
}

bool showFetchState(QStackedWidget &stack, bool loading, const std::optional<QString> &error,
                    ContentErrorView &errorView, bool empty, QWidget &emptyView)
{
    // The order of the checks is their precedence: a running fetch hides an earlier error, and an
    // error hides content still held. On true the stack is left as it was, so the caller has to
    // switch to its content page itself.
    if (loading) {
        stack.setCurrentIndex(0);
        return false;
    }
    if (error) {
        errorView.setError(*error);
        stack.setCurrentWidget(&errorView);
        return false;
    }
    if (empty) {
        stack.setCurrentWidget(&emptyView);
        return false;
    }
    return true;
}
