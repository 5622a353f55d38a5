/*
 * Holds the helpers, the button and the page-body states that the support pages share.
 * SupportButton works out its width in sizeHint() and places its parts in paintEvent(), so the
 * paddings and the icon slot in the two have to be changed together. Its colours are read from the
 * current theme at each paint, and a theme change only asks for a new one. The two state builders
 * return a finished box that the caller puts into its page.
 */
#include "pages/support/support_kit.h"

#include "api/api_service.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "manager/app_state_manager.h"
#include "pages/auth/auth_page_kit.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

void followApplicationState(QObject *owner, std::function<void(AppLifecycleState)> react)
{
    // Without a QGuiApplication the cast gives null and nothing is connected, so `react` is never
    // called.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, owner,
                         [react = std::move(react)](Qt::ApplicationState state) { react(lifecycleStateOf(state)); });
}

QString formatTicketDateTime(qint64 seconds)
{
    return dateTimeFromUnixEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString supportFailureText(const std::exception_ptr &failure)
{
    // "Exception: Exception: timed out" becomes "timed out".
    return exceptionMessage(failure).remove(QStringLiteral("Exception: "));
}

bool ticketPollsMayRun()
{
    return apiService()._getToken().has_value();
}

SupportButton::SupportButton(Kind kind, const QString &text, std::optional<IconName> icon, QWidget *parent)
    : BusyButton(parent), m_kind(kind), m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The spinner is a child widget that keeps its own colour, so it has to be told the new one on
    // a theme change; the rest of the button picks it up when painting.
    m_spinner = new AuthSpinner(16, foreground(), this);
    m_spinner->hide();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        m_spinner->setColor(foreground());
        update();
    });
}

void SupportButton::setBusy(bool busy)
{
    // Asking for the present state does nothing, so a page may call this on every redraw.
    if (isWorking() == busy)
        return;
    setWorking(busy);
    m_spinner->setColor(foreground());
    m_spinner->setVisible(busy);
    // A button without an icon gets wider while busy, because the spinner needs the leading slot.
    updateGeometry();
    update();
}

void SupportButton::setDense(bool dense)
{
    m_dense = dense;
    updateGeometry();
}

QSize SupportButton::sizeHint() const
{
    const QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const bool leading = m_icon.has_value() || isWorking();
    // For a text 50 wide this gives 16 + 18 + 8 + 50 + 24 = 116 with an icon or spinner, and 24 +
    // 50 + 24 = 98 without.
    const int width = (leading ? 16 + 18 + 8 : 24) + textWidth + 24;
    return {width, m_dense ? 32 : 40};
}

QColor SupportButton::background() const
{
    const ColorScheme &colors = style::Theme::current().colors();
    switch (m_kind) {
    case Kind::filled:
        // The filled kind is the one whose background changes when disabled; the others keep
        // theirs.
        return isEnabled() ? colors.primary : style::withOpacity(colors.onSurface, 0.12);
    case Kind::tonal:
        return colors.secondaryContainer;
    case Kind::outlined:
        return Qt::transparent;
    }
    return Qt::transparent;
}

QColor SupportButton::foreground() const
{
    const ColorScheme &colors = style::Theme::current().colors();
    switch (m_kind) {
    case Kind::filled:
        return colors.onPrimary;
    case Kind::tonal:
        return colors.onSecondaryContainer;
    case Kind::outlined:
        return colors.primary;
    }
    return colors.primary;
}

void SupportButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &colors = style::Theme::current().colors();
    // A pen 1 wide is centred on its path, so the box is drawn in by half a pixel to keep the
    // outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(m_kind == Kind::outlined ? QPen(colors.outline, 1) : Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(box, radius, radius);
    if (m_hover && isEnabled() && !isWorking()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(foreground(), 0.08));
        painter.drawRoundedRect(box, radius, radius);
    }
    if (focusShown())
        paintFocusLook(painter, box, radius, foreground());
    const bool leading = m_icon.has_value() || isWorking();
    int x = leading ? 16 : 24;
    const QRectF iconRect(x, (height() - 18) / 2.0, 18, 18);
    if (isWorking()) {
        // The 16 wide spinner is centred in the 18 wide icon slot, hence the offset of 1. At a
        // height of 40 its top is at (40 - 16) / 2 = 12.
        m_spinner->setGeometry(QRect(x + 1, (height() - 16) / 2, 16, 16));
    } else if (m_icon) {
        paintIcon(painter, *m_icon, iconRect, foreground());
    }
    if (leading)
        x += 18 + 8;
    painter.setPen(foreground());
    painter.setFont(style::Theme::current().font(style::TextRole::labelLarge));
    // Only 12 is kept free on the right, while sizeHint() reckons with 24, so at its hinted width
    // the button has 12 to spare for the text.
    painter.drawText(QRectF(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void SupportButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SupportButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QWidget *supportSpinnerState(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("supportSpinner"));
    auto *column = new QVBoxLayout(box);
    column->addStretch();
    // The colour is taken once, when the box is made.
    auto *spinner = new AuthSpinner(36, style::Theme::current().colors().primary, box);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch();
    return box;
}

QWidget *supportMessageState(const QString &text, bool isError, QAbstractButton *action, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(isError ? QStringLiteral("supportError") : QStringLiteral("supportMessage"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch();
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("supportStateText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    applyWithTheme(label, [label, isError] {
        const style::Theme &theme = style::Theme::current();
        label->setFont(theme.font(style::TextRole::bodyLarge));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         isError ? theme.colors().error : theme.colors().onSurfaceVariant);
        label->setPalette(palette);
    });
    column->addWidget(label);
    if (action) {
        // The box takes the button over, so the button goes when the box is deleted. A null action
        // leaves the text alone in the middle.
        action->setParent(box);
        column->addWidget(action, 0, Qt::AlignCenter);
    }
    column->addStretch();
    return box;
}
