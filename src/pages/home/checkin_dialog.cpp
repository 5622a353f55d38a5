/*
 * Shows a dialog that asks the panel for a check-in and reports the answer. A click starts
 * doCheckIn(), which changes m_loading, m_checkedIn and m_message and then calls refresh(), where
 * these fields become texts, colours and buttons; code that changes one of them has to call
 * refresh() afterwards. The request can outlive the dialog, so a success is first recorded by
 * recordCheckIn(), and the dialog is touched after that if it still exists and is not closing.
 * Functions set in checkinServices() take the place of the default request, date, storage and
 * account refresh.
 */
#include "pages/home/checkin_dialog.h"

#include "api/api_service.h"
#include "api/notice_client.h"
#include "common/exception_text.h"
#include "common/preferences.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/home/user_subscription_card_kit.h"
#include "providers/panel_action.h"
#include "state.h"
#include "widgets/accessible_alert.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

constexpr int cornerRadius = 16;
constexpr int buttonRadius = 10;
constexpr qreal widthShare = 0.82;
constexpr qreal descriptionLineHeight = 1.6;

// The font is taken from the theme once, so a label made here needs setFont() again after a theme
// change; the dialog's constructor and MessageBox::show() see to that. Wrapping makes a label's
// height depend on its width, which is why the dialog answers heightForWidth().
QLabel *textLabel(const QString &text, style::TextRole role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Panel texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(style::Theme::current().font(role));
    return label;
}

// `text` (the program's own, escaped) with lines `lineHeight` times the font's size apart.
QString spacedLines(const QString &text, const QFont &font, qreal lineHeight)
{
    // A font set in points reports -1 as its pixel size, and QFontInfo then gives the size in use.
    // At 14 pixels and a factor of 1.6 the lines stand 22 pixels apart (22.4, rounded).
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // The text is escaped before the line breaks go in, or the break tags would be escaped with
    // it. It is filled in last, so that a percent sign followed by a digit in the text is not
    // taken for a place to fill.
    return QStringLiteral("<div style=\"line-height: %1px\">%2</div>")
        .arg(qRound(size * lineHeight))
        .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
}

// Changes the one role a label draws its text with and keeps the rest of its palette.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// One instance for the whole program, made on first use. It is handed out by reference, so its
// functions can be set from outside, and it outlives the dialogs, which lets doCheckIn() hold the
// reference across its wait.
CheckinServices &checkinServices()
{
    static CheckinServices services;
    return services;
}

// The round badge of the header: a gift before the check-in, a check mark after it.
class CheckinDialog::Badge : public QWidget
{
  public:
    explicit Badge(QWidget *parent) : QWidget(parent) { setFixedSize(56, 56); }
    void setDone(bool done)
    {
        m_done = done;
        update();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(c.onPrimary, 0.2));
        painter.drawEllipse(QRectF(rect()));
        // 12 + 32 + 12 = 56, so the icon sits in the middle of the circle.
        const QRectF icon(12, 12, 32, 32);
        if (m_done)
            paintIcon(painter, Icons::check_circle_outline, icon, c.onPrimary);
        else
            paintIcon(painter, Icons::redeem, icon, c.onPrimary);
    }

  private:
    bool m_done = false;
};

// The reply of the panel in the container colours of its outcome, read out as it comes.
class CheckinDialog::MessageBox : public AnnouncedMessage<QWidget>
{
  public:
    explicit MessageBox(QWidget *parent) : AnnouncedMessage(parent)
    {
        setObjectName(QStringLiteral("checkinMessage"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(10);
        m_icon = new QWidget(this);
        m_icon->setFixedSize(18, 18);
        // The icon is a plain widget without a class of its own: eventFilter() catches its paint
        // event and draws it according to m_success.
        m_icon->installEventFilter(this);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        m_text = textLabel(QString(), style::TextRole::bodyMedium, this);
        m_text->setObjectName(QStringLiteral("checkinMessageText"));
        row->addWidget(m_text, 1);
    }

    // This name hides QWidget::show(), so the box is made visible with setVisible(). refresh()
    // comes here again after a theme change, with the same text, to renew the font and the
    // colours.
    void show(const QString &text, bool success)
    {
        m_success = success;
        // Compared before the label takes the new text. textChanged() follows after it, because
        // accessibleText() reads the label, and is left out for an unchanged text so that a theme
        // change does not report the same reply again.
        const bool changed = text != m_text->text();
        m_text->setText(text);
        if (changed)
            textChanged();
        m_text->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
        const ColorScheme &c = style::Theme::current().colors();
        setTextColor(m_text, success ? c.onPrimaryContainer : c.onErrorContainer);
        setVisible(true);
        update();
    }
    QString text() const { return m_text->text(); }
    QString accessibleText() const override { return text(); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_success ? c.primaryContainer : c.errorContainer);
        painter.drawRoundedRect(QRectF(rect()), buttonRadius, buttonRadius);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_icon && event->type() == QEvent::Paint) {
            const ColorScheme &c = style::Theme::current().colors();
            QPainter painter(m_icon);
            if (m_success)
                paintIcon(painter, Icons::check_circle, QRectF(m_icon->rect()), c.onPrimaryContainer);
            else
                paintIcon(painter, Icons::info_outline, QRectF(m_icon->rect()), c.onErrorContainer);
            // The icon is fully drawn at this point, so the event goes no further.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    QWidget *m_icon = nullptr;
    QLabel *m_text = nullptr;
    bool m_success = false;
};

CheckinButton::CheckinButton(bool filled, const QString &text, QWidget *parent)
    : BusyButton(parent), m_filled(filled)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(style::Theme::current().font(style::TextRole::labelLarge));
    // The outlined button has no spinner: m_spinner stays null there and must be tested before
    // use.
    if (m_filled) {
        m_spinner = new HomeCardSpinner(18, 2, this);
        m_spinner->setFixedSize(18, 18);
        m_spinner->hide();
    }
}

// refresh() also comes here after a theme change, so the spinner's colour is set anew along with
// its state. Its place is worked out again in paintEvent(), since the button can change size while
// it is busy.
void CheckinButton::setBusy(bool busy)
{
    setWorking(busy);
    if (m_spinner) {
        m_spinner->setColor(style::Theme::current().colors().onPrimary);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        m_spinner->setVisible(busy);
    }
    update();
}

QSize CheckinButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 48, std::max(metrics.height(), 18) + 24};
}

void CheckinButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1 wide outline falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor content = m_filled ? c.onPrimary : c.primary;
    // Busy, it looks as it does disabled; it keeps the keyboard's focus, and shows it.
    const bool active = isEnabled() && !isWorking();
    if (m_filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(active ? c.primary : style::withOpacity(c.onSurface, 0.12));
    } else {
        painter.setPen(QPen(active ? c.outline : style::withOpacity(c.onSurface, 0.12), 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(box, buttonRadius, buttonRadius);
    // The tint uses the content colour before it is dimmed further down: 0.12 when pressed, 0.08
    // for hover or focus. Hover counts just on an active button, while the focus is shown on a
    // busy one too.
    if ((active && (isDown() || underMouse())) || focusShown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(content, isDown() ? 0.12 : 0.08));
        painter.drawRoundedRect(box, buttonRadius, buttonRadius);
    }
    // The spinner takes the place of the text, so painting stops before the text is drawn. A busy
    // button without a spinner goes on and shows its text dimmed.
    if (isWorking() && m_spinner) {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        return;
    }
    if (!active)
        content = style::withOpacity(c.onSurface, 0.38);
    painter.setPen(content);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

CheckinDialog::CheckinDialog(QString prefsKey, QWidget *parent)
    : QWidget(parent), m_prefsKey(std::move(prefsKey))
{
    setObjectName(QStringLiteral("checkinDialog"));
    const AppLocalizations &texts = appLocalizations();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(24, 28, 24, 20);
    header->setSpacing(0);
    m_badge = new Badge(m_header);
    header->addWidget(m_badge, 0, Qt::AlignHCenter);
    header->addSpacing(12);
    QLabel *title = textLabel(texts.checkinTitle(), style::TextRole::titleLarge, m_header);
    title->setObjectName(QStringLiteral("checkinTitle"));
    setWindowTitle(title->text());
    QFont titleFont = title->font();
    style::setTextWeight(titleFont, QFont::Bold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    header->addSpacing(4);
    QLabel *subtitle = textLabel(texts.checkinSubtitle(), style::TextRole::bodySmall, m_header);
    subtitle->setAlignment(Qt::AlignHCenter);
    header->addWidget(subtitle);
    column->addWidget(m_header);

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 20, 24, 24);
    bodyColumn->setSpacing(0);
    m_description = textLabel(QString(), style::TextRole::bodyMedium, body);
    m_description->setObjectName(QStringLiteral("checkinDescription"));
    // Its lines stand 1.6 times the font's size apart (set with the text in refresh).
    m_description->setTextFormat(Qt::RichText);
    m_description->setAlignment(Qt::AlignHCenter);
    bodyColumn->addWidget(m_description);
    m_messageBox = new MessageBox(body);
    // The description and the message box share one place in the column; refresh() shows one and
    // hides the other.
    m_messageBox->hide();
    bodyColumn->addWidget(m_messageBox);
    bodyColumn->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_close = new CheckinButton(false, texts.checkinLater(), body);
    m_close->setObjectName(QStringLiteral("checkinClose"));
    m_checkIn = new CheckinButton(true, texts.checkinButton(), body);
    m_checkIn->setObjectName(QStringLiteral("checkinButton"));
    buttons->addWidget(m_close, 1);
    buttons->addWidget(m_checkIn, 1);
    bodyColumn->addLayout(buttons);
    column->addWidget(body);

    QPointer<CheckinDialog> self(this);
    connect(m_close, &QAbstractButton::clicked, this, [self] {
        // A dialog that is not in a route has nothing to pop, and the click then does nothing.
        if (ModalRoute *route = self ? ModalRoute::of(self) : nullptr)
            route->pop();
    });
    connect(m_checkIn, &QAbstractButton::clicked, this, [this] {
        // A QCoro task starts at once and runs on after its handle is dropped, so the click does
        // not wait for the answer. Errors of the request are caught inside doCheckIn().
        auto checking = doCheckIn();
        Q_UNUSED(checking);
    });
    connect(&style::Theme::current(), &style::Theme::changed, this, [this, title, subtitle] {
        // Setting the theme's font drops the bold weight chosen in the constructor, so that is
        // applied again. The fonts have to be in place before refresh(), which works out the
        // distance of the description's lines from its font.
        title->setFont(style::Theme::current().font(style::TextRole::titleLarge));
        QFont bold = title->font();
        style::setTextWeight(bold, QFont::Bold);
        title->setFont(bold);
        subtitle->setFont(style::Theme::current().font(style::TextRole::bodySmall));
        m_description->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
        refresh();
    });
    refresh();
}

// Brings the widgets in line with m_loading, m_checkedIn and m_message. It also runs on theme
// changes, so it must not rely on one of these having just changed.
void CheckinDialog::refresh()
{
    const ColorScheme &c = style::Theme::current().colors();
    // The title is told from the subtitle by its object name; under another name it would get the
    // fainter colour.
    for (QLabel *label : m_header->findChildren<QLabel *>())
        setTextColor(label, label->objectName() == QStringLiteral("checkinTitle")
                                ? c.onPrimary
                                : style::withOpacity(c.onPrimary, 0.85));
    setTextColor(m_description, c.onSurfaceVariant);
    m_description->setText(
        spacedLines(appLocalizations().checkinDesc(), m_description->font(), descriptionLineHeight));
    m_badge->setDone(m_checkedIn);
    // Until there is a message the description stays; after that the message takes its place, be
    // it a success or a failure.
    m_description->setVisible(!m_message);
    if (m_message) {
        const QString shown = m_message->isEmpty() ? appLocalizations().checkinFailed() : *m_message;
        m_messageBox->show(shown, m_checkedIn);
    } else {
        m_messageBox->hide();
    }
    m_close->setText(m_checkedIn ? appLocalizations().checkinClose() : appLocalizations().checkinLater());
    // Closing by this button is off while a request runs. It is enabled again before the focus
    // moves to it below, because a disabled widget does not take the focus.
    m_close->setEnabled(!m_loading);
    if (m_checkedIn && m_checkIn) {
        // Done, the button goes: the keyboard on it goes to the one left, not to whatever follows.
        if (m_checkIn->hasFocus())
            m_close->setFocus(Qt::OtherFocusReason);
        m_checkIn->hide();
        // An answer that is ready at once leads here from inside the button's own clicked signal,
        // so the button may not be deleted on the spot. The null pointer keeps later calls away
        // from it.
        m_checkIn->deleteLater();
        m_checkIn = nullptr;
    }
    if (m_checkIn)
        m_checkIn->setBusy(m_loading);
    // The message can need another height than the description, so the surrounding layout has to
    // ask for the size again.
    updateGeometry();
    update();
}

// A route can be on its way out while the dialog still exists. A dialog without a route counts as
// open.
bool CheckinDialog::isClosed() const
{
    const ModalRoute *route = ModalRoute::of(this);
    return route && route->isPopping();
}

QCoro::Task<> CheckinDialog::doCheckIn()
{
    // Allows one request at a time and none after a success. After a failure both flags are false,
    // so the button can be pressed again.
    if (m_loading || m_checkedIn)
        co_return;
    m_loading = true;
    refresh();
    // Taken before the wait, like the copy of the key: afterwards the dialog may be gone, and its
    // members may be used again just after `self` has been tested.
    QPointer<CheckinDialog> self(this);
    const CheckinServices &services = checkinServices();
    const QString prefsKey = m_prefsKey;
    // A copy, so that the function lives in this coroutine until the answer is there, even if the
    // service is replaced in the meantime.
    auto checkIn = services.checkIn ? services.checkIn : [] { return apiService().checkIn(); };
    // Has a value exactly when the request returned without an exception, whatever the text says;
    // `failure` is used in the other case.
    std::optional<QString> success;
    QString failure;
    try {
        auto asking = checkIn();
        success = co_await std::move(asking);
    } catch (...) {
        failure = exceptionMessage(std::current_exception(), QString());
    }
    // The panel has granted the reward whether or not the dialog is still open: today is stamped and the
    // shared figures follow in any case.
    if (success)
        recordCheckIn(services, prefsKey);
    // `self` is tested first, because isClosed() needs a living dialog. On a closing dialog the
    // fields and the widgets are left as they are.
    if (!self || self->isClosed())
        co_return;
    m_loading = false;
    if (success) {
        m_checkedIn = true;
        m_message = *success;
    } else {
        m_message = failure;
    }
    refresh();
}

// Gets what it needs as arguments, because the dialog may already be gone when this runs; it must
// not use members of the dialog.
void CheckinDialog::recordCheckIn(const CheckinServices &services, const QString &prefsKey)
{
    const QString today = services.today ? services.today() : noticePopupTodayDateString();
    auto write =
        services.writeStamp ? services.writeStamp : [](QString key, QString value) -> QCoro::Task<bool> {
        auto writing = preferences().setString(std::move(key), std::move(value));
        co_return co_await std::move(writing);
    };
    // Not awaited, and a failed write still leaves the success on screen.
    [](auto writer, QString key, QString value) -> QCoro::Task<> {
        // The lambda object is gone at the end of its statement, while the write may still be
        // waiting. That works because it captures nothing: the writer, the key and the value are
        // parameters, and the coroutine keeps those until it ends.
        try {
            auto writing = writer(std::move(key), std::move(value));
            co_await std::move(writing);
        } catch (...) {
        }
    }(write, prefsKey, today);
    // The reward changed the account's traffic (or balance) on the panel: the shared records follow.
    if (services.refreshAccount)
        services.refreshAccount();
    else if (globalState().hasContainer())
        globalState().container().read(panelActionProvider).refreshPanelDataSilently(true, true);
}

// The labels wrap, so a narrower dialog is a taller one; the layout adds up the heights for the
// given width.
int CheckinDialog::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : 0;
}

QSize CheckinDialog::sizeHint() const
{
    const QWidget *view = parentWidget() ? parentWidget() : window();
    const int viewWidth = view ? view->width() : 1100;
    // Takes 0.82 of the parent's width, up to maxWidth, and then the height that belongs to that
    // width. A parent 400 wide gives about 328 before the limit.
    const int width = std::clamp(int(viewWidth * widthShare), 0, maxWidth);
    return {width, heightForWidth(width)};
}

void CheckinDialog::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The clip keeps the square corners of the header inside the rounded outline. The surface is
    // filled first, because the gradient ends at an opacity of 0.75 and lets it show through.
    painter.setClipPath(shape);
    painter.fillPath(shape, c.surface);
    // m_header is a plain widget that paints no background; its geometry tells where the gradient
    // goes.
    const QRectF header(m_header->geometry());
    QLinearGradient gradient(header.topLeft(), header.bottomRight());
    gradient.setColorAt(0, c.primary);
    gradient.setColorAt(1, style::withOpacity(c.primary, 0.75));
    painter.fillRect(header, gradient);
}

// Finishes when the task of showCommonDialog() does. The dialog is made without a parent and
// handed over to that call. It is opened as not dismissible; its own close button pops the route,
// and that button is disabled during a request.
QCoro::Task<> showCheckinDialog(QWidget *context, QString prefsKey)
{
    auto *dialog = new CheckinDialog(std::move(prefsKey));
    auto shown = showCommonDialog(context, dialog, DialogOptions{.dismissible = false});
    co_await std::move(shown);
}
