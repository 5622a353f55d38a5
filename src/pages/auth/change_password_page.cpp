/*
 * Shows a form that changes the account password, and ends the local session once the panel has
 * accepted the change. submit() checks the three fields, sends the request and hands over to
 * finishPasswordChange(), which clears local data and stores the new password; the page then asks
 * for the route "/". The page only asks to leave or to change route; buildChangePasswordSheet()
 * turns those requests into closing the sheet and calling the accountRouteReset() hook. The work
 * runs in coroutines that may outlast the page, so members are touched after a wait only when the
 * page is still there.
 */
#include "pages/auth/change_password_page.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/common_print.h"
#include "common/exception_text.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "manager/shell_hooks.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_form_page.h"
#include "pages/auth/auth_page_kit.h"
#include "providers/status_manager.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The large lock-reset mark in a tinted circle.
class PasswordMark : public QWidget
{
  public:
    explicit PasswordMark(QWidget *parent) : QWidget(parent) { setFixedSize(88, 88); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(theme.colors().primary, 0.12));
        painter.drawEllipse(QRectF(rect()));
        // The icon is centred by its numbers: 22 + 44 + 22 = 88, the fixed size of the widget.
        // Change the three together.
        paintIcon(painter, Icons::lock_reset, QRectF(22, 22, 44, 44), theme.colors().primary);
    }
};

// Replaces only the text colour in a copy of the widget's palette, so its other colours stay as
// they were.
void tintChangeLabel(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// Returned by reference so that the application can assign the hook. It is empty until then, and
// calling an empty std::function throws, so callers test it first.
std::function<void(const QString &route)> &accountRouteReset()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Creates the widgets once and connects them. The labels and the button get their texts from
// applyTexts(), which uses nearly every member widget and so runs only after the whole form is
// built.
ChangePasswordPage::ChangePasswordPage(store::Store &store, QWidget *parent)
    : RoutedPage(parent), m_store(store)
{
    setObjectName(QStringLiteral("changePasswordPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The flat bar: back and the title, not centred.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(8);
    m_back = new IconButton(Icons::arrow_back, &AppLocalizations::back, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    bar->addWidget(m_back);
    m_barTitle = new QLabel(this);
    m_barTitle->setTextFormat(Qt::PlainText);
    bar->addWidget(m_barTitle, 1);
    column->addLayout(bar);
    connect(m_back, &QAbstractButton::clicked, this, [this] { requestLeave(); });

    auto *scroll = new QScrollArea(this);
    // The form's fields and buttons take the keyboard; the frame scrolling them never does.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Neither the viewport nor the inner widget fills its background, so the surface colour
    // painted by paintEvent() shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent yet; setWidget() below gives it to the scroll area, which then owns the form.
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(inner);
    form->setContentsMargins(24, 16, 24, 24);
    form->setSpacing(0);
    m_mark = new PasswordMark(inner);
    form->addWidget(m_mark, 0, Qt::AlignHCenter);
    form->addSpacing(16);
    m_heading = new QLabel(inner);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setAlignment(Qt::AlignHCenter);
    form->addWidget(m_heading);
    form->addSpacing(6);
    m_description = new QLabel(inner);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    form->addWidget(m_description);
    form->addSpacing(28);

    const AppLocalizations &l = appLocalizations();
    // One line high like every password field: a hint too long for the line ends after a whole word.
    AuthPasswordField::Options current;
    current.eyeShowsState = true;
    current.label = l.currentPassword();
    current.hint = l.pleaseInputCurrentPassword();
    current.validator = [](const QString &text) { return accountforms::validateCurrentPassword(text); };
    m_current = new AuthPasswordField(current, inner);
    m_current->setObjectName(QStringLiteral("currentPasswordField"));
    keepAuthFieldHeight(m_current);
    form->addWidget(m_current);
    form->addSpacing(16);

    AuthPasswordField::Options next;
    next.eyeShowsState = true;
    next.label = l.newPassword();
    next.hint = l.pleaseInputNewPassword();
    next.validator = [](const QString &text) { return accountforms::validateNewPassword(text); };
    m_new = new AuthPasswordField(next, inner);
    m_new->setObjectName(QStringLiteral("newPasswordField"));
    keepAuthFieldHeight(m_new);
    form->addWidget(m_new);
    form->addSpacing(16);

    AuthPasswordField::Options confirm;
    confirm.eyeShowsState = true;
    confirm.label = l.confirmNewPassword();
    confirm.hint = l.inputNewPasswordAgain();
    // Compared with what the new-password field holds at the time of the check.
    confirm.validator = [this](const QString &text) {
        return accountforms::validateConfirmation(text, m_new->text());
    };
    m_confirm = new AuthPasswordField(confirm, inner);
    m_confirm->setObjectName(QStringLiteral("confirmPasswordField"));
    keepAuthFieldHeight(m_confirm);
    form->addWidget(m_confirm);
    form->addSpacing(28);

    m_submit = new AuthSubmitButton(
        AuthSubmitButton::Look{
            .icon = Icons::lock_reset, .fontSize = 16, .weight = QFont::DemiBold, .spinnerSize = 22},
        inner);
    m_submit->setObjectName(QStringLiteral("confirmModifyButton"));
    m_submit->setFixedHeight(56);
    form->addWidget(m_submit);
    form->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Nobody is left to receive an exception, which is why submit() handles a failed
    // request itself.
    const auto start = [this] {
        auto changing = submit();
        Q_UNUSED(changing);
    };
    connect(m_submit, &QAbstractButton::clicked, this, start);
    connect(m_confirm, &AuthPasswordField::submitted, this, start);
    // Enter walks down the form: current to new, new to confirmation, and only in the last field
    // does it submit.
    connect(m_current, &AuthPasswordField::submitted, this, [this] { m_new->field()->editor()->setFocus(); });
    connect(m_new, &AuthPasswordField::submitted, this, [this] { m_confirm->field()->editor()->setFocus(); });
    // Tab visits each field and then its own toggle, with the submit button last.
    chainTabStops({m_current->field()->editor(), m_current->toggle(), m_new->field()->editor(), m_new->toggle(),
                   m_confirm->field()->editor(), m_confirm->toggle(), m_submit});

    // The theme and the locale notifier are shared objects, so the page is given as context: the
    // connections end when it is destroyed.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTexts(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { applyTexts(); });
    applyTexts();
    refresh();
}

ChangePasswordPage::~ChangePasswordPage() = default;

// Sets every text, font and colour again from the current language and theme. It may run any
// number of times and leaves what the user has typed alone.
void ChangePasswordPage::applyTexts()
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const AppLocalizations &l = appLocalizations();
    // The sheet it is shown in goes by this title on the accessibility bus.
    setWindowTitle(l.changePassword());
    m_barTitle->setText(l.changePassword());
    m_barTitle->setFont(theme.font(style::TextRole::titleLarge));
    tintChangeLabel(m_barTitle, colors.onSurface);
    m_heading->setText(l.changePassword());
    QFont heading = theme.font(style::TextRole::headlineSmall);
    style::setTextWeight(heading, QFont::Bold);
    m_heading->setFont(heading);
    tintChangeLabel(m_heading, colors.onSurface);
    m_description->setText(l.pleaseInputCurrentAndNewPassword());
    m_description->setFont(theme.font(style::TextRole::bodyMedium));
    tintChangeLabel(m_description, colors.onSurfaceVariant);
    m_current->field()->setTexts(l.currentPassword(), l.pleaseInputCurrentPassword());
    m_new->field()->setTexts(l.newPassword(), l.pleaseInputNewPassword());
    m_confirm->field()->setTexts(l.confirmNewPassword(), l.inputNewPasswordAgain());
    m_submit->setText(l.confirmModify());
    // The labels repaint themselves, but the page's own background needs a repaint to pick up a
    // new surface colour.
    update();
}

// Carries m_submitting over to the button and tells listeners. Set the flag first, then call this.
void ChangePasswordPage::refresh()
{
    m_submit->setBusy(m_submitting);
    Q_EMIT stateChanged();
}

void ChangePasswordPage::changeEvent(QEvent *event)
{
    RoutedPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
}

void ChangePasswordPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::current().colors().surface);
}

// Receives the keys that the focused child did not take. Escape and Back leave through the same
// requestLeave() as the bar's button, and are accepted so that no parent handles them a second
// time.
void ChangePasswordPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        requestLeave();
        return;
    }
    RoutedPage::keyPressEvent(event);
}

void ChangePasswordPage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        event->accept();
        requestLeave();
        return;
    }
    RoutedPage::mousePressEvent(event);
}

// Takes the password by value because the coroutine needs its own copy across the waits. Each
// waiting step has its own try block: a failure is logged and the next step still runs, so a
// failed sign-out does not keep the new password from being stored.
QCoro::Task<> finishPasswordChange(QString newPassword)
{
    try {
        auto clearing = clearLocalPanelSession();
        co_await std::move(clearing);
    } catch (...) {
        commonPrint().log(QStringLiteral("Password change: local sign-out failed"), LogLevel::warning);
    }
    try {
        // The hook is copied into a local that lives until the wait ends. If it is a lambda
        // coroutine, its captures live in that object and must last as long as its task.
        if (const auto clearProfile = panelSessionHooks().clearSubscriptionProfile) {
            auto deleting = clearProfile();
            co_await std::move(deleting);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("Password change: the subscription profile was not removed"),
                          LogLevel::warning);
    }
    callHook(shellHooks().updateTray);
    try {
        auto saving = securePreferences().setString(QStringLiteral("password"), newPassword);
        co_await std::move(saving);
    } catch (...) {
        commonPrint().log(QStringLiteral("Password change: the new password was not stored"),
                          LogLevel::warning);
    }
}

// Runs one password change from validation to the final route request. Invalid input or a change
// already in flight ends it before anything is sent.
QCoro::Task<> ChangePasswordPage::submit()
{
    if (m_submitting)
        co_return;
    // All three checks run before the results are combined. Joined directly with &&, an invalid
    // current password would skip the other two, and the user would see their errors only on the
    // next attempt.
    const bool currentValid = m_current->validate();
    const bool newValid = m_new->validate();
    const bool confirmValid = m_confirm->validate();
    if (!currentValid || !newValid || !confirmValid)
        co_return;

    // The page can be destroyed during any wait below while this coroutine goes on, so members are
    // reached afterwards only if this pointer is still set.
    QPointer<ChangePasswordPage> self(this);
    // Set before the first wait, so a second click or Enter meanwhile returns at the top.
    m_submitting = true;
    refresh();
    // Sign-in sends passwords trimmed; the panel client trims both as well.
    const QString current = m_current->text().trimmed();
    // Both passwords are held in locals, so the new one is still at hand after the page and its
    // fields have gone. Typed as " abc ", it is sent and later stored as "abc".
    const QString next = m_new->text().trimmed();
    bool changed = false;
    try {
        auto changing = apiService().changePassword(current, next);
        changed = co_await std::move(changing);
    } catch (...) {
        // Kept in a variable because both the message and its reason are made from it. The failure
        // is shown only while the page exists, and changed stays false, so the session is left
        // alone.
        const std::exception_ptr failure = std::current_exception();
        if (self)
            showNotifier(failureWithReason(appLocalizations().changePasswordFailed(), failure,
                                           formatPanelError(failure)));
    }
    if (changed) {
        // The change has taken effect on the panel: the local session ends even if the page has gone.
        showNotifier(appLocalizations().changePasswordSuccess());
        auto finishing = finishPasswordChange(next);
        co_await std::move(finishing);
        if (self)
            self->requestRoute(QStringLiteral("/"), RouteMode::resetStack);
    }
    // Checked again because the page may have gone during a wait or through the route request just
    // made.
    if (!self)
        co_return;
    m_submitting = false;
    refresh();
}

// The page is created without a parent, so the caller must take ownership.
QWidget *buildChangePasswordSheet(store::Store &store)
{
    auto *page = new ChangePasswordPage(store);
    // The side sheet's whole width, up to its maximum.
    page->setSizePolicy(QSizePolicy::Expanding, page->sizePolicy().verticalPolicy());
    QObject::connect(page, &RoutedPage::leaveRequested, page, [page] { popSheet(page); });
    // The sheet closes first, then the hook gets the route. The mode is not passed on, as the hook
    // takes only a route; with no hook set, the sheet just closes.
    QObject::connect(page, &RoutedPage::routeRequested, page, [page](const QString &route, RoutedPage::RouteMode) {
        popSheet(page);
        if (const auto reset = accountRouteReset())
            reset(route);
    });
    return page;
}

// Finishes when the task returned by showExtend() does.
QCoro::Task<> showChangePasswordSheet(QWidget *anchor, store::Store &store)
{
    // The builder captures this pointer by value, so it does not depend on this coroutine's frame.
    // The store itself must outlive the sheet.
    store::Store *shared = &store;
    auto shown = showExtend(
        anchor, store, [shared](SheetType) -> QWidget * { return buildChangePasswordSheet(*shared); },
        ExtendProps{.maxWidth = 450, .blur = true});
    co_await std::move(shown);
}
