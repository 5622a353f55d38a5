#include "pages/account/profile_fragment.h"

#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/exception_text.h"
#include "common/html_content.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "manager/shell_hooks.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_gift_card.h"
#include "pages/home/user_subscription_card.h"
#include "pages/home/user_subscription_card_kit.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/panel_refresh_signal.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/modal_route.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/screen_placeholder.h"
#include "widgets/sheet_scaffold.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSheetWidth = 450;
constexpr int kToolsSheetWidth = 350;
constexpr int kBarHeight = 13;
constexpr int kRowHeight = 52;
constexpr int kDividerIndent = 50;
constexpr int kRefreshSpinner = 20;
constexpr double kWhitePercentAbove = 0.85;
constexpr double kErrorUsage = 0.9;
constexpr double kWarningUsage = 0.7;

const ColorScheme &colors()
{
    return style::Theme::current().colors();
}

QColor toneColor(FigureTone tone)
{
    switch (tone) {
    case FigureTone::error:
        return colors().error;
    case FigureTone::warning:
        return QColor::fromRgba(style::signal::usageWarning);
    case FigureTone::accent:
        break;
    }
    return colors().primary;
}

IconName entryIcon(SupportEntry entry)
{
    switch (entry) {
    case SupportEntry::orders:
        return Icons::receipt_long;
    case SupportEntry::trafficDetail:
        return Icons::data_usage;
    case SupportEntry::myTickets:
        return Icons::support_agent;
    case SupportEntry::customerService:
        return Icons::headset_mic;
    case SupportEntry::officialWebsite:
        return Icons::public_;
    case SupportEntry::joinGroup:
        return Icons::messenger_outline;
    case SupportEntry::inviteManagement:
        return Icons::people;
    case SupportEntry::knowledgeCenter:
        return Icons::menu_book;
    case SupportEntry::giftCard:
        return Icons::redeem;
    case SupportEntry::changePassword:
        return Icons::lock_reset;
    case SupportEntry::tools:
        return Icons::settings;
    }
    return Icons::chevron_right;
}

QString entryTitleOf(SupportEntry entry)
{
    const AppLocalizations &l = appLocalizations();
    switch (entry) {
    case SupportEntry::orders:
        return l.orders();
    case SupportEntry::trafficDetail:
        return l.trafficDetail();
    case SupportEntry::myTickets:
        return l.myTickets();
    case SupportEntry::customerService:
        return l.onlineCustomerService();
    case SupportEntry::officialWebsite:
        return l.officialWebsite();
    case SupportEntry::joinGroup:
        return l.joinGroup();
    case SupportEntry::inviteManagement:
        return l.inviteCodeManagement();
    case SupportEntry::knowledgeCenter:
        return l.knowledgeCenter();
    case SupportEntry::giftCard:
        return l.redeemGiftCard();
    case SupportEntry::changePassword:
        return l.changePassword();
    case SupportEntry::tools:
        // Joined without a separator, as the entry has always read.
        return l.tools() + l.settings();
    }
    return {};
}

// A screen that is not built here yet: a page frame titled like its entry, closed by its back button.
SheetBuilder placeholderBuilder(std::function<QString()> title)
{
    return [title = std::move(title)](SheetType) -> QWidget * {
        auto *placeholder = new ScreenPlaceholder(title);
        QObject::connect(placeholder, &ScreenPlaceholder::leaveRequested, placeholder,
                         [placeholder] { popSheet(placeholder); });
        return placeholder;
    };
}

// A thin line; `indent` from the left.
QWidget *divider(int indent, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setFixedHeight(1);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    auto *line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, style::withOpacity(colors().outlineVariant, 0.6));
    line->setPalette(palette);
    row->addWidget(line);
    return holder;
}

// A rounded label with a background of its own.
class ChipLabel : public QLabel
{
  public:
    ChipLabel(const QString &text, QColor background, QColor foreground, QWidget *parent)
        : QLabel(text, parent), m_background(std::move(background))
    {
        setTextFormat(Qt::PlainText);
        setFont(accountFont(style::TextRole::labelMedium, 600));
        setContentsMargins(10, 3, 10, 3);
        setAccountLabelColor(this, foreground);
    }

  protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.end();
        QLabel::paintEvent(event);
    }

  private:
    QColor m_background;
};

// The avatar: the first letter of the address on a circle.
class Avatar : public QWidget
{
  public:
    Avatar(QString letter, QColor fill, QColor ink, QWidget *parent)
        : QWidget(parent), m_letter(std::move(letter)), m_fill(std::move(fill)), m_ink(std::move(ink))
    {
        setFixedSize(48, 48);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(m_ink);
        painter.setFont(accountFont(style::TextRole::titleLarge, 700));
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

  private:
    QString m_letter;
    QColor m_fill;
    QColor m_ink;
};

// The 13 px usage bar with its percentage drawn inside at the right.
class UsageBar : public QWidget
{
  public:
    UsageBar(double ratio, QColor color, QString percent, QWidget *parent)
        : QWidget(parent), m_ratio(ratio), m_color(std::move(color)), m_percent(std::move(percent))
    {
        setFixedHeight(kBarHeight);
        setObjectName(QStringLiteral("usageBar"));
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(m_color, 0.15));
        painter.drawRoundedRect(track, radius, radius);
        if (m_ratio > 0) {
            painter.setBrush(m_color);
            painter.drawRoundedRect(
                QRectF(0, 0, std::max(track.height(), track.width() * m_ratio), track.height()), radius,
                radius);
        }
        QFont font = accountFont(style::TextRole::labelSmall, 700);
        font.setPixelSize(10);
        painter.setFont(font);
        const QRectF textRect = track.adjusted(0, 0, -6, 0);
        if (m_ratio > kWhitePercentAbove) {
            painter.setPen(QColor(0, 0, 0, 110));
            painter.drawText(textRect.translated(0.6, 0.8), Qt::AlignRight | Qt::AlignVCenter, m_percent);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(m_color);
        }
        painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, m_percent);
    }

  private:
    double m_ratio;
    QColor m_color;
    QString m_percent;
};

// A rounded box on the surface container (the traffic box).
class InsetBox : public QWidget
{
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors().surfaceContainer);
        painter.drawRoundedRect(QRectF(rect()), style::radius::medium, style::radius::medium);
    }
};

// The coloured header band: the primary or the error container.
class HeaderBand : public QWidget
{
  public:
    HeaderBand(bool error, QWidget *parent) : QWidget(parent), m_error(error) {}

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_error ? colors().errorContainer : colors().primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), style::radius::medium, style::radius::medium);
    }

  private:
    bool m_error;
};

// The sign-out row: its mark, the title in the error colour and a chevron.
class LogoutRow : public QAbstractButton
{
  public:
    explicit LogoutRow(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("logoutRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {240, kRowHeight}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(colors().error, style::stateLayer::hover));
            painter.drawRoundedRect(QRectF(rect()), style::radius::large, style::radius::large);
        }
        paintIcon(painter, Icons::logout, QRectF(16, (height() - 22) / 2.0, 22, 22),
                         colors().error);
        painter.setFont(accountFont(style::TextRole::bodyLarge, 600));
        painter.setPen(colors().error);
        painter.drawText(QRectF(52, 0, width() - 90, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         appLocalizations().logout());
        paintIcon(painter, Icons::chevron_right,
                         QRectF(width() - 34, (height() - 20) / 2.0, 20, 20),
                         style::withOpacity(colors().error, 0.7));
    }
};

// The refresh action of a side page: disabled with a 20 px spinner in place of its icon while running.
class RefreshAction : public QWidget
{
  public:
    RefreshAction(std::function<QCoro::Task<>()> refresh, QWidget *parent = nullptr)
        : QWidget(parent), m_refresh(std::move(refresh))
    {
        setObjectName(QStringLiteral("sheetRefresh"));
        auto *stack = new QStackedLayout(this);
        stack->setStackingMode(QStackedLayout::StackOne);
        m_button = new IconButton(materialIcon(Icons::refresh), this);
        m_button->setToolTip(appLocalizations().refresh());
        m_button->setAccessibleName(appLocalizations().refresh());
        auto *spinnerBox = new QWidget(this);
        auto *centre = new QHBoxLayout(spinnerBox);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new HomeCardSpinner(kRefreshSpinner, 2, spinnerBox), 0, Qt::AlignCenter);
        stack->addWidget(m_button);
        stack->addWidget(spinnerBox);
        m_stack = stack;
        setFixedSize(m_button->sizeHint());
        connect(m_button, &QAbstractButton::clicked, this, [this] { run(); });
    }

    IconButton *button() const { return m_button; }
    bool isRefreshing() const { return m_refreshing; }

  private:
    QCoro::Task<> run()
    {
        if (m_refreshing)
            co_return;
        QPointer<RefreshAction> self(this);
        m_refreshing = true;
        m_button->setEnabled(false);
        m_stack->setCurrentIndex(1);
        try {
            if (m_refresh) {
                auto refreshing = m_refresh();
                co_await std::move(refreshing);
            }
        } catch (...) {
            // The page tells its own failures.
        }
        if (!self)
            co_return;
        m_refreshing = false;
        m_button->setEnabled(true);
        m_stack->setCurrentIndex(0);
    }

    std::function<QCoro::Task<>()> m_refresh;
    IconButton *m_button = nullptr;
    QStackedLayout *m_stack = nullptr;
    bool m_refreshing = false;
};

} // namespace

// ---- Rules ------------------------------------------------------------------------------------------

QList<SupportEntry> supportEntriesFor(const std::optional<RemoteConfig> &config, bool mobileView)
{
    QList<SupportEntry> entries{SupportEntry::orders};
    if (!config || config->trafficDetails != 0)
        entries.append(SupportEntry::trafficDetail);
    if (!config || config->onlineTicket != 0)
        entries.append(SupportEntry::myTickets);
    if (config && !config->crisp.isEmpty())
        entries.append(SupportEntry::customerService);
    if (config && !config->hostSource.isEmpty())
        entries.append(SupportEntry::officialWebsite);
    if (config && !config->customer.isEmpty())
        entries.append(SupportEntry::joinGroup);
    entries.append(SupportEntry::inviteManagement);
    if (!config || config->knowledgeCenter != 0)
        entries.append(SupportEntry::knowledgeCenter);
    if (config && config->exchange != 0)
        entries.append(SupportEntry::giftCard);
    entries.append(SupportEntry::changePassword);
    if (mobileView)
        entries.append(SupportEntry::tools);
    return entries;
}

QString maskEmail(const QString &address)
{
    if (address.isEmpty())
        return {};
    const QStringList parts = address.split(u'@');
    if (parts.size() != 2)
        return address;
    const QString first = parts[0].isEmpty() ? QString() : parts[0].left(1);
    const QStringList labels = parts[1].split(u'.');
    QString middle;
    QString suffix;
    if (labels.size() >= 2) {
        if (!labels[0].isEmpty())
            middle = labels[0].right(1);
        suffix = u'.' + labels.mid(1).join(u'.');
    }
    return first + QStringLiteral("****") + middle + suffix;
}

std::optional<QString> badgeText(std::optional<qint64> count)
{
    if (!count || *count < 1)
        return std::nullopt;
    if (*count > 99)
        return QStringLiteral("99+");
    return QString::number(*count);
}

FigureTone usageToneOf(double ratio)
{
    if (ratio > kErrorUsage)
        return FigureTone::error;
    if (ratio > kWarningUsage)
        return FigureTone::warning;
    return FigureTone::accent;
}

// ---- SupportEntryRow ---------------------------------------------------------------------------------

SupportEntryRow::SupportEntryRow(SupportEntry entry, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_entry(entry)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void SupportEntryRow::setBadge(std::optional<qint64> count, bool dot)
{
    m_count = count;
    m_dot = dot;
    update();
}

void SupportEntryRow::setTrailingText(std::optional<QString> text)
{
    m_trailing = std::move(text);
    update();
}

QSize SupportEntryRow::sizeHint() const
{
    return {260, kRowHeight};
}

void SupportEntryRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void SupportEntryRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void SupportEntryRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(c.onSurface, isDown() ? style::stateLayer::pressed
                                                                  : style::stateLayer::hover));
        painter.drawRect(rect());
    }
    const QRectF icon(16, (height() - 22) / 2.0, 22, 22);
    paintIcon(painter, entryIcon(m_entry), icon, c.primary);
    if (dotShown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.error);
        painter.drawEllipse(QRectF(icon.right() - 5, icon.top() - 2, 8, 8));
    }
    qreal right = width() - 34;
    paintIcon(painter, Icons::chevron_right, QRectF(right, (height() - 20) / 2.0, 20, 20),
                     c.onSurfaceVariant);
    right -= 6;
    if (m_trailing) {
        const QFont font = accountFont(style::TextRole::bodySmall, 500);
        const QFontMetrics fm(font);
        const qreal w = fm.horizontalAdvance(*m_trailing);
        painter.setFont(font);
        painter.setPen(c.secondary);
        painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, *m_trailing);
        right -= w + 8;
    }
    if (const std::optional<QString> badge = badgeShown()) {
        QFont font = accountFont(style::TextRole::labelSmall, 700);
        const QFontMetrics fm(font);
        const qreal h = 18;
        const qreal w = std::max<qreal>(h, fm.horizontalAdvance(*badge) + 10);
        const QRectF pill(right - w, (height() - h) / 2.0, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.error);
        painter.drawRoundedRect(pill, h / 2, h / 2);
        painter.setFont(font);
        painter.setPen(c.onError);
        painter.drawText(pill, Qt::AlignCenter, *badge);
        right -= w + 8;
    }
    const QFont font = accountFont(style::TextRole::bodyLarge, 500);
    painter.setFont(font);
    painter.setPen(c.onSurface);
    const QRectF titleRect(52, 0, std::max<qreal>(0, right - 52), height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(titleRect.width())));
}

// ---- ProfileUserCard ---------------------------------------------------------------------------------

ProfileUserCard::ProfileUserCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileUserCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rebuild(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

void ProfileUserCard::setRecords(const std::optional<UserInfo> &user,
                                 const std::optional<SubscribeInfo> &subscription)
{
    m_user = user;
    m_subscription = subscription;
    rebuild();
}

void ProfileUserCard::setEmailRevealed(bool revealed)
{
    m_revealed = revealed;
    rebuild();
}

QString ProfileUserCard::emailText() const
{
    const QString email = m_user ? m_user->email : QString();
    return m_revealed ? email : maskEmail(email);
}

QString ProfileUserCard::planText() const
{
    return m_subscription ? m_subscription->plan.name : appLocalizations().noSubscription();
}

QString ProfileUserCard::expiryText() const
{
    return m_figures.expiryText;
}

QString ProfileUserCard::usageText() const
{
    return m_figures.usedText + QStringLiteral(" / ") + m_figures.totalText;
}

QString ProfileUserCard::percentText() const
{
    return m_figures.percentText;
}

std::optional<QString> ProfileUserCard::devicesText() const
{
    if (!m_subscription || !m_subscription->deviceLimit)
        return std::nullopt;
    const qint64 limit = *m_subscription->deviceLimit;
    return QString::number(m_subscription->aliveIp.value_or(0)) + QStringLiteral(" / ") +
           (limit == 0 ? appLocalizations().unlimited() : QString::number(limit));
}

std::optional<QString> ProfileUserCard::resetText() const
{
    return m_figures.resetText;
}

std::optional<QString> ProfileUserCard::balanceText() const
{
    if (!m_user)
        return std::nullopt;
    return formatMoney(m_user->balance);
}

AccountButton *ProfileUserCard::storeButton() const
{
    return m_store;
}

AccountButton *ProfileUserCard::rechargeButton() const
{
    return m_recharge;
}

void ProfileUserCard::rebuild()
{
    m_figures = subscriptionFigures(m_subscription, QDateTime::currentDateTime(), isShopAvailable());
    if (m_body)
        m_body->deleteLater();
    m_body = new AccountCard(this);
    layout()->addWidget(m_body);
    const ColorScheme &c = colors();
    const AppLocalizations &l = appLocalizations();
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    // Header.
    const bool error = m_figures.urgent;
    const QColor ink = error ? c.onErrorContainer : c.onPrimaryContainer;
    const QColor accent = error ? c.error : c.primary;
    auto *header = new HeaderBand(error, m_body);
    header->setObjectName(QStringLiteral("userHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    headerRow->setSpacing(12);
    const QString email = m_user ? m_user->email : QString();
    headerRow->addWidget(new Avatar(email.isEmpty() ? QStringLiteral("?") : email.left(1).toUpper(), accent,
                                    error ? c.onError : c.onPrimary, header),
                         0, Qt::AlignTop);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(6);
    auto *emailRow = new QHBoxLayout;
    emailRow->setSpacing(4);
    auto *emailLabel = new ElidedLabel(emailText(), header);
    emailLabel->setObjectName(QStringLiteral("emailLabel"));
    emailLabel->setFont(accountFont(style::TextRole::titleMedium, 600));
    emailLabel->setMinimumWidth(40);
    setAccountLabelColor(emailLabel, ink);
    emailRow->addWidget(emailLabel, 1);
    auto *eye = new IconButton(materialIcon(m_revealed ? Icons::visibility : Icons::visibility_off), header);
    eye->setObjectName(QStringLiteral("emailEye"));
    eye->setIconPixelSize(18);
    eye->setFixedSize(30, 30);
    eye->setColor(ink);
    connect(eye, &QAbstractButton::clicked, this, [this] { setEmailRevealed(!m_revealed); });
    m_eye = eye;
    emailRow->addWidget(eye);
    identity->addLayout(emailRow);
    auto *planRow = new QHBoxLayout;
    planRow->setSpacing(6);
    auto *plan =
        new ChipLabel(QStringLiteral("✓ ") + planText(), style::withOpacity(accent, 0.14), ink, header);
    plan->setObjectName(QStringLiteral("planChip"));
    planRow->addWidget(plan);
    planRow->addStretch(1);
    identity->addLayout(planRow);
    headerRow->addLayout(identity, 1);
    auto *expiry = new QVBoxLayout;
    expiry->setSpacing(6);
    auto *expiryLabel = accountLabel(l.expirationTime(), style::TextRole::labelSmall, header);
    setAccountLabelColor(expiryLabel, style::withOpacity(ink, 0.75));
    expiry->addWidget(expiryLabel, 0, Qt::AlignRight);
    auto *expiryChip = new ChipLabel(m_figures.expiryText, accent, error ? c.onError : c.onPrimary, header);
    expiryChip->setObjectName(QStringLiteral("expiryChip"));
    expiry->addWidget(expiryChip, 0, Qt::AlignRight);
    expiry->addStretch(1);
    headerRow->addLayout(expiry);
    column->addWidget(header);

    // Wallet strip.
    m_recharge = nullptr;
    if (m_user) {
        auto *wallet = new QWidget(m_body);
        wallet->setObjectName(QStringLiteral("walletStrip"));
        auto *row = new QHBoxLayout(wallet);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(10);
        row->addWidget(new IconView(
            Icons::account_balance_wallet, 24, [] { return colors().primary; }, wallet));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = accountLabel(l.balance(), style::TextRole::labelMedium, wallet);
        setAccountLabelColor(label, c.onSurfaceVariant);
        texts->addWidget(label);
        auto *amount = accountLabel(formatMoney(m_user->balance), style::TextRole::titleMedium, wallet);
        amount->setObjectName(QStringLiteral("balanceAmount"));
        amount->setFont(accountFont(style::TextRole::titleMedium, 700));
        setAccountLabelColor(amount, c.primary);
        texts->addWidget(amount);
        row->addLayout(texts, 1);
        m_recharge = new AccountButton(AccountButton::Look::tonal, l.balanceRecharge(), std::nullopt, wallet);
        m_recharge->setObjectName(QStringLiteral("rechargeButton"));
        m_recharge->setCompact(true);
        connect(m_recharge, &QAbstractButton::clicked, this, &ProfileUserCard::rechargePressed);
        row->addWidget(m_recharge);
        column->addWidget(wallet);
    }

    // Traffic box.
    const QColor usage = toneColor(usageToneOf(m_figures.progress));
    auto *traffic = new InsetBox(m_body);
    traffic->setObjectName(QStringLiteral("trafficBox"));
    auto *box = new QVBoxLayout(traffic);
    box->setContentsMargins(14, 12, 14, 12);
    box->setSpacing(8);
    auto *usedRow = new QHBoxLayout;
    auto *usedLabel = accountLabel(l.alreadyTraffic(), style::TextRole::bodyMedium, traffic);
    setAccountLabelColor(usedLabel, c.onSurfaceVariant);
    usedRow->addWidget(usedLabel);
    usedRow->addStretch(1);
    auto *usedValue = accountLabel(usageText(), style::TextRole::bodyMedium, traffic);
    usedValue->setObjectName(QStringLiteral("usageValue"));
    usedValue->setFont(accountFont(style::TextRole::bodyMedium, 600));
    setAccountLabelColor(usedValue, usage);
    usedRow->addWidget(usedValue);
    box->addLayout(usedRow);
    box->addWidget(new UsageBar(m_figures.progress, usage, m_figures.percentText, traffic));
    if (const std::optional<QString> devices = devicesText()) {
        box->addWidget(divider(0, traffic));
        auto *row = new QHBoxLayout;
        auto *label = accountLabel(l.Onlinedevices(), style::TextRole::bodyMedium, traffic);
        setAccountLabelColor(label, c.onSurfaceVariant);
        row->addWidget(label);
        row->addStretch(1);
        auto *value = accountLabel(*devices, style::TextRole::bodyMedium, traffic);
        value->setObjectName(QStringLiteral("devicesValue"));
        value->setFont(accountFont(style::TextRole::bodyMedium, 600));
        setAccountLabelColor(value, c.onSurface);
        row->addWidget(value);
        box->addLayout(row);
    }
    if (m_figures.resetText) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new IconView(
            Icons::schedule, 14, [] { return colors().onSurfaceVariant; }, traffic));
        auto *label = accountLabel(*m_figures.resetText, style::TextRole::bodySmall, traffic);
        label->setObjectName(QStringLiteral("resetLabel"));
        setAccountLabelColor(label, c.onSurfaceVariant);
        row->addWidget(label, 1);
        box->addLayout(row);
    }
    column->addWidget(traffic);

    // Store button.
    m_store = nullptr;
    if (m_figures.action != SubscriptionAction::none) {
        IconName icon = Icons::autorenew;
        if (m_figures.action == SubscriptionAction::buyPlan)
            icon = Icons::shopping_cart;
        else if (m_figures.action == SubscriptionAction::buyResetPackage)
            icon = Icons::refresh;
        const bool warn = m_figures.hasPlan && m_figures.urgent;
        m_store = new AccountButton(
            warn ? AccountButton::Look::errorContainer : AccountButton::Look::primaryContainer,
            subscriptionActionLabel(m_figures.action, m_figures.daysLeft), icon, m_body);
        m_store->setObjectName(QStringLiteral("storeButton"));
        connect(m_store, &QAbstractButton::clicked, this, &ProfileUserCard::storePressed);
        column->addWidget(m_store);
    }
}

// ---- ProfileFragment ---------------------------------------------------------------------------------

ProfileFragment::ProfileFragment(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("profileFragment"));
    const AppLocalizations &l = appLocalizations();
    auto *body = new QWidget;
    m_states = new QStackedLayout(body);

    m_loadingView = new QWidget(body);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addWidget(new HomeCardSpinner(32, 3, m_loadingView), 0, Qt::AlignCenter);
    m_states->addWidget(m_loadingView);

    m_errorView = new QWidget(body);
    auto *error = new QVBoxLayout(m_errorView);
    error->setContentsMargins(24, 24, 24, 24);
    error->setSpacing(16);
    error->addStretch(1);
    error->addWidget(new IconView(
                         Icons::cloud_off, 64, [] { return colors().error; }, m_errorView),
                     0, Qt::AlignHCenter);
    m_errorLabel = accountLabel(QString(), style::TextRole::bodyLarge, m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    error->addWidget(m_errorLabel);
    auto *retry =
        new AccountButton(AccountButton::Look::filled, l.retry(), Icons::refresh, m_errorView);
    retry->setObjectName(QStringLiteral("retryButton"));
    m_retry = retry;
    error->addWidget(retry, 0, Qt::AlignHCenter);
    auto *errorLogout =
        new AccountButton(AccountButton::Look::outlinedError, l.logout(), Icons::logout, m_errorView);
    errorLogout->setObjectName(QStringLiteral("errorLogoutButton"));
    m_errorLogout = errorLogout;
    error->addWidget(errorLogout, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_states->addWidget(m_errorView);
    connect(retry, &QAbstractButton::clicked, this, [this] { fetchData(true); });
    connect(errorLogout, &QAbstractButton::clicked, this, [this] { handleAuthExpired(); });

    m_emptyView = new QWidget(body);
    auto *empty = new QVBoxLayout(m_emptyView);
    auto *emptyLabel = accountLabel(l.noMessage(), style::TextRole::bodyLarge, m_emptyView);
    emptyLabel->setObjectName(QStringLiteral("emptyText"));
    empty->addWidget(emptyLabel, 0, Qt::AlignCenter);
    m_states->addWidget(m_emptyView);

    m_contentView = new QScrollArea(body);
    m_contentView->setObjectName(QStringLiteral("profileContent"));
    m_contentView->setWidgetResizable(true);
    m_contentView->setFrameShape(QFrame::NoFrame);
    m_contentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new PullToRefresh(m_contentView, [this] { return fetchData(true); });
    // A click anywhere on the content lets the keyboard scroll it.
    m_contentView->setFocusPolicy(Qt::StrongFocus);
    auto *content = new QWidget;
    content->setFocusPolicy(Qt::ClickFocus);
    content->setFocusProxy(m_contentView);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    m_userCard = new ProfileUserCard(content);
    column->addWidget(m_userCard);
    m_supportCard = new QWidget(content);
    column->addWidget(m_supportCard);
    auto *logoutCard = new AccountCard(content);
    logoutCard->setTint([] { return style::withOpacity(colors().error, 0.06); });
    auto *logoutColumn = new QVBoxLayout(logoutCard);
    logoutColumn->setContentsMargins(0, 0, 0, 0);
    m_logout = new LogoutRow(logoutCard);
    logoutColumn->addWidget(m_logout);
    column->addWidget(logoutCard);
    column->addStretch(1);
    m_contentView->setWidget(content);
    m_contentView->viewport()->setAutoFillBackground(false);
    m_states->addWidget(m_contentView);
    connect(m_logout, &QAbstractButton::clicked, this, [this] { handleLogout(); });
    connect(m_userCard, &ProfileUserCard::storePressed, this, [this] { pressStore(); });
    connect(m_userCard, &ProfileUserCard::rechargePressed, this, [this] { openBalanceRecharge(); });

    m_giftCard = new ProfileGiftCardRedeem(
        [store = &m_store] { store->notifier(panelRefreshSignalProvider).notifyPaymentSuccess(); });

    auto *refresh = new IconButton(materialIcon(Icons::refresh));
    refresh->setObjectName(QStringLiteral("profileRefresh"));
    refresh->setToolTip(l.refresh());
    refresh->setAccessibleName(l.refresh());
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { fetchData(true); });
    ScaffoldOptions options;
    options.title = l.my();
    options.body = body;
    options.actions = {refresh};
    m_scaffold = new CommonScaffold(std::move(options), this);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_scaffold);

    m_mobile = m_store.read(isMobileViewProvider);
    m_userListen = m_store.listen(
        userInfoProvider, [this](const std::optional<UserInfo> *, const std::optional<UserInfo> &next) {
            if (!next) {
                if (m_user)
                    forgetAccount();
                return;
            }
            if (m_user && m_user->email != next->email)
                forgetAccount();
            applyRecords(next, m_subscription, true);
        });
    m_subscriptionListen =
        m_store.listen(subscribeInfoProvider, [this](const std::optional<SubscribeInfo> *,
                                                     const std::optional<SubscribeInfo> &next) {
            if (next) {
                applyRecords(m_user, next, true);
                updateSubscriptionStatus();
            }
        });
    m_currencyListen = m_store.listen(currencySymbolProvider, [this](const QString *, const QString &) {
        m_userCard->setRecords(m_user, m_subscription);
        rebuildContent();
    });
    m_configListen = m_store.listen(remoteConfigProvider, [this](const std::optional<RemoteConfig> *,
                                                                 const std::optional<RemoteConfig> &) {
        m_userCard->setRecords(m_user, m_subscription);
        rebuildContent();
    });
    m_mobileListen = m_store.listen(isMobileViewProvider, [this](const bool *, const bool &mobile) {
        m_mobile = mobile;
        rebuildContent();
    });
    if (const auto watch = accountCentreLinks().watchBadges)
        m_badgeWatch = watch(this, [this] { refreshBadges(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        const AppLocalizations &texts = appLocalizations();
        m_scaffold->setTitle(texts.my());
        m_refresh->setToolTip(texts.refresh());
        m_retry->setText(texts.retry());
        m_errorLogout->setText(texts.logout());
        if (auto *label = m_emptyView->findChild<QLabel *>(QStringLiteral("emptyText")))
            label->setText(texts.noMessage());
        rebuildContent();
    });
    rebuildContent();
    showState();
    loadDataIfNeeded();
}

ProfileFragment::~ProfileFragment()
{
    QObject::disconnect(m_badgeWatch);
    delete m_giftCard.data();
}

ProfileFragment::View ProfileFragment::view() const
{
    if (m_loading)
        return View::loading;
    if (m_error)
        return View::error;
    if (!m_user || !m_subscription)
        return View::empty;
    return View::content;
}

void ProfileFragment::showState()
{
    switch (view()) {
    case View::loading:
        m_states->setCurrentWidget(m_loadingView);
        break;
    case View::error:
        m_errorLabel->setText(m_error.value_or(QString()));
        setAccountLabelColor(m_errorLabel, colors().error);
        m_states->setCurrentWidget(m_errorView);
        break;
    case View::empty:
        m_states->setCurrentWidget(m_emptyView);
        break;
    case View::content:
        m_states->setCurrentWidget(m_contentView);
        break;
    }
}

void ProfileFragment::setLoading(bool loading, std::optional<QString> error)
{
    m_loading = loading;
    m_error = std::move(error);
    showState();
}

void ProfileFragment::forgetAccount()
{
    m_user.reset();
    m_subscription.reset();
    if (m_giftCard)
        m_giftCard->reset();
    // The rebuild below restores the position it finds: the top.
    m_contentView->verticalScrollBar()->setValue(0);
    m_userCard->setRecords(m_user, m_subscription);
    rebuildContent();
    showState();
}

void ProfileFragment::applyRecords(const std::optional<UserInfo> &user,
                                   const std::optional<SubscribeInfo> &subscription, bool endLoading)
{
    if (user)
        m_user = user;
    if (subscription)
        m_subscription = subscription;
    if (endLoading) {
        m_loading = false;
        m_error.reset();
    }
    m_userCard->setRecords(m_user, m_subscription);
    rebuildContent();
    showState();
}

void ProfileFragment::updateSubscriptionStatus()
{
    if (!m_subscription)
        return;
    QPointer<ProfileFragment> self(this);
    QTimer::singleShot(0, this, [this] {
        try {
            if (m_subscription)
                syncSubscriptionStatus(m_store, *m_subscription);
        } catch (...) {
        }
    });
}

QCoro::Task<> ProfileFragment::loadDataIfNeeded()
{
    const std::optional<UserInfo> user = m_store.read(userInfoProvider);
    const std::optional<SubscribeInfo> subscription = m_store.read(subscribeInfoProvider);
    if (!user || !subscription) {
        auto fetching = fetchData();
        co_await std::move(fetching);
        co_return;
    }
    applyRecords(user, subscription, true);
    updateSubscriptionStatus();
    auto silent = fetchData(false, true);
    Q_UNUSED(silent);
}

QCoro::Task<> ProfileFragment::fetchData(bool immediate, bool silent)
{
    QPointer<ProfileFragment> self(this);
    // A deferred switch to the spinner must not land after this refresh has already ended.
    const auto running = std::make_shared<bool>(true);
    const auto ended = qScopeGuard([running] { *running = false; });
    if (!silent) {
        safeSetState(
            this,
            [this, running] {
                if (*running)
                    setLoading(true);
            },
            immediate);
    }
    std::exception_ptr failure;
    try {
        const SubscriptionCardServices &services = subscriptionCardServices();
        if (services.refreshPanelData) {
            auto refreshing = services.refreshPanelData(m_store, !silent, !silent, silent);
            co_await std::move(refreshing);
        }
        if (!self)
            co_return;
        const std::optional<UserInfo> user = m_store.read(userInfoProvider);
        const std::optional<SubscribeInfo> subscription = m_store.read(subscribeInfoProvider);
        if (!silent && (!user || !subscription))
            throw std::runtime_error(appLocalizations().checkError().toStdString());
        safeSetState(
            this,
            [this, user, subscription, silent] {
                applyRecords(user, subscription, !silent);
                updateSubscriptionStatus();
            },
            immediate);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (isSessionInvalidApiError(failure)) {
        auto leaving = handleAuthExpired();
        co_await std::move(leaving);
        co_return;
    }
    if (silent)
        co_return;
    if (!m_user)
        setLoading(false, panelFailureText(failure));
    else
        setLoading(false);
}

QCoro::Task<> ProfileFragment::handleAuthExpired()
{
    try {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    } catch (...) {
    }
}

QList<SupportEntry> ProfileFragment::shownEntries() const
{
    return m_entries;
}

SupportEntryRow *ProfileFragment::entryRow(SupportEntry entry) const
{
    for (SupportEntryRow *row : m_rows) {
        if (row->entry() == entry)
            return row;
    }
    return nullptr;
}

QString ProfileFragment::entryTitle(SupportEntry entry) const
{
    return entryTitleOf(entry);
}

void ProfileFragment::rebuildContent()
{
    auto *content = m_contentView->widget();
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    const int scroll = m_contentView->verticalScrollBar()->value();
    if (m_giftCard)
        m_giftCard->setParent(nullptr);
    m_rows.clear();
    auto *card = new AccountCard(content);
    card->setObjectName(QStringLiteral("supportCard"));
    const int index = column->indexOf(m_supportCard);
    column->insertWidget(index, card);
    m_supportCard->hide();
    m_supportCard->deleteLater();
    column->removeWidget(m_supportCard);
    m_supportCard = card;

    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 8);
    rows->setSpacing(0);
    auto *heading = new QWidget(card);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(16, 10, 16, 10);
    headingRow->setSpacing(10);
    headingRow->addWidget(new IconView(
        Icons::account_circle, 20, [] { return colors().primary; }, heading));
    auto *title = accountLabel(appLocalizations().helpAndSupport(), style::TextRole::titleMedium, heading);
    title->setFont(accountFont(style::TextRole::titleMedium, 700));
    headingRow->addWidget(title, 1);
    rows->addWidget(heading);
    rows->addWidget(divider(0, card));
    bool first = true;
    m_entries = supportEntriesFor(currentRemoteConfig(), m_mobile);
    for (SupportEntry entry : m_entries) {
        if (!first)
            rows->addWidget(divider(kDividerIndent, card));
        first = false;
        if (entry == SupportEntry::giftCard) {
            if (m_giftCard) {
                m_giftCard->setParent(card);
                rows->addWidget(m_giftCard);
                m_giftCard->show();
            }
            continue;
        }
        auto *row = new SupportEntryRow(entry, entryTitleOf(entry), card);
        row->setObjectName(QStringLiteral("entry_%1").arg(int(entry)));
        if (entry == SupportEntry::inviteManagement && m_user)
            row->setTrailingText(appLocalizations().commissionBalance() +
                                 formatMoney(m_user->commissionBalance));
        connect(row, &QAbstractButton::clicked, this, [this, entry] { openEntry(entry); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    refreshBadges();
    card->show();
    QTimer::singleShot(0, m_contentView, [view = QPointer<QScrollArea>(m_contentView), scroll] {
        if (view)
            view->verticalScrollBar()->setValue(scroll);
    });
}

void ProfileFragment::refreshBadges()
{
    const auto read = accountCentreLinks().badges;
    const SupportBadges badges = read ? read() : SupportBadges{};
    if (SupportEntryRow *orders = entryRow(SupportEntry::orders))
        orders->setBadge(badges.pendingOrders, false);
    if (SupportEntryRow *tickets = entryRow(SupportEntry::myTickets))
        tickets->setBadge(badges.pendingTickets, badges.unreadReply);
}

QCoro::Task<> ProfileFragment::openSheet(const SheetBuilder &builder, const QString &title, int width)
{
    QPointer<ProfileFragment> self(this);
    const SheetBuilder shown = builder ? builder : placeholderBuilder([title] { return title; });
    auto showing =
        showExtend(this, m_store, shown, ExtendProps{.maxWidth = width, .blur = true, .forceFull = false});
    co_await std::move(showing);
}

QCoro::Task<> ProfileFragment::showRefreshablePage(std::function<RefreshablePage()> make,
                                                   const QString &title)
{
    if (!make) {
        auto opening = openSheet({}, title, kSheetWidth);
        co_await std::move(opening);
        co_return;
    }
    const SheetBuilder builder = [make, title](SheetType type) -> QWidget * {
        RefreshablePage page = make();
        auto *action = new RefreshAction(page.refresh);
        return new AdaptiveSheetScaffold(type, page.page, title, {action});
    };
    auto opening = openSheet(builder, title, kSheetWidth);
    co_await std::move(opening);
}

QCoro::Task<> ProfileFragment::openEntry(SupportEntry entry)
{
    QPointer<ProfileFragment> self(this);
    const AccountCentreLinks &links = accountCentreLinks();
    const QString title = entryTitleOf(entry);
    switch (entry) {
    case SupportEntry::orders: {
        auto opening = showRefreshablePage(links.orders, title);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::trafficDetail: {
        auto opening = openSheet(links.trafficDetail, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::myTickets: {
        if (links.clearUnreadReply)
            links.clearUnreadReply();
        auto opening = openSheet(links.ticketList, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::customerService: {
        if (links.openCustomerService) {
            try {
                auto opening = links.openCustomerService(this, m_user, m_subscription);
                co_await std::move(opening);
            } catch (...) {
                if (self)
                    globalState().showNotifier(exceptionMessage(std::current_exception()));
            }
        } else {
            auto opening = openSheet({}, title, kSheetWidth);
            co_await std::move(opening);
        }
        break;
    }
    case SupportEntry::officialWebsite: {
        auto launching = launchUrl(QStringLiteral("website"));
        co_await std::move(launching);
        break;
    }
    case SupportEntry::joinGroup: {
        auto launching = launchUrl(QStringLiteral("group"));
        co_await std::move(launching);
        break;
    }
    case SupportEntry::inviteManagement: {
        store::Store *store = &m_store;
        auto opening = openSheet([store](SheetType type) { return InviteCodePage::inSheet(type, *store); },
                                 title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::knowledgeCenter: {
        auto opening = showRefreshablePage(links.knowledgeCenter, title);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::giftCard:
        if (m_giftCard)
            m_giftCard->setExpanded(true);
        break;
    case SupportEntry::changePassword: {
        if (!links.changePassword && links.openRoute && links.openRoute(QStringLiteral("/change_password")))
            break;
        auto opening = openSheet(links.changePassword, title, kSheetWidth);
        co_await std::move(opening);
        break;
    }
    case SupportEntry::tools: {
        auto opening = openSheet(links.tools, title, kToolsSheetWidth);
        co_await std::move(opening);
        break;
    }
    }
}

QCoro::Task<> ProfileFragment::openBalanceRecharge()
{
    QPointer<ProfileFragment> self(this);
    const SheetBuilder builder = accountCentreLinks().balanceRecharge;
    const QString title = appLocalizations().balanceRecharge();
    const SheetBuilder shown = builder ? builder : placeholderBuilder([title] { return title; });
    auto showing = showExtend(this, m_store, shown, ExtendProps{.maxWidth = kSheetWidth, .blur = true});
    const QVariant result = co_await std::move(showing);
    if (!self || result.metaType() != QMetaType::fromType<bool>() || !result.toBool())
        co_return;
    applyRecords(m_store.read(userInfoProvider), m_store.read(subscribeInfoProvider), false);
    updateSubscriptionStatus();
}

QCoro::Task<> ProfileFragment::pressStore()
{
    const SubscriptionFigures &f = m_userCard->figures();
    if (!isShopAvailable() || f.action == SubscriptionAction::none)
        co_return;
    if (!f.hasPlan || !m_subscription) {
        m_store.notifier(navigationActionProvider).toPage(PageLabel::plans);
        co_return;
    }
    if (m_openingPlan)
        co_return;
    QPointer<ProfileFragment> self(this);
    m_openingPlan = true;
    auto opening = openPlanDetail(this, m_store, m_subscription->plan.id, f.showResetPackage, true);
    co_await std::move(opening);
    if (self)
        m_openingPlan = false;
}

QCoro::Task<> ProfileFragment::launchUrl(const QString &kind)
{
    QPointer<ProfileFragment> self(this);
    const AppLocalizations &l = appLocalizations();
    std::optional<QString> failure;
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    if (!config) {
        failure = l.cannotGetConfigError();
    } else if (kind == QStringLiteral("website") && config->hostSource.isEmpty()) {
        failure = l.cannotGetOfficialWebsiteUrl();
    } else if (kind == QStringLiteral("group") && config->customer.isEmpty()) {
        failure = l.cannotGetGroupUrl();
    } else if (kind != QStringLiteral("website") && kind != QStringLiteral("group")) {
        failure = l.unknownLinkType();
    } else {
        const QUrl url(kind == QStringLiteral("website") ? config->hostSource : config->customer,
                       QUrl::StrictMode);
        // Only web addresses are handed to the desktop: a panel could name any other scheme.
        if (!isOpenableWebAddress(url)) {
            failure = l.unableToOpenLink();
        } else {
            const auto open = accountCentreLinks().openUrl;
            const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
            // No browser took it: the address can still be copied and opened elsewhere.
            if (!opened) {
                if (self)
                    showUnopenedLink(url.toString());
                co_return;
            }
        }
    }
    if (failure && self)
        globalState().showNotifier(*failure);
    co_return;
}

QCoro::Task<> ProfileFragment::handleLogout()
{
    QPointer<ProfileFragment> self(this);
    const AppLocalizations &l = appLocalizations();
    auto *message = accountLabel(l.logoutConfirm(), style::TextRole::bodyMedium);
    message->setWordWrap(true);
    auto *cancel = new DialogTextButton(l.cancel());
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    auto *confirm = new AccountButton(AccountButton::Look::filledError, l.confirmLogout());
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    confirm->setCompact(true);
    auto *frame = new CommonDialog(l.logout(), message, {cancel, confirm});
    frame->setObjectName(QStringLiteral("logoutDialog"));
    connect(cancel, &QAbstractButton::clicked, frame, [frame] {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(false));
    });
    connect(confirm, &QAbstractButton::clicked, frame, [frame] {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(true));
    });
    auto asking = showCommonDialog<bool>(this, frame);
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed != true)
        co_return;
    auto leaving = signOut();
    co_await std::move(leaving);
}

QCoro::Task<> ProfileFragment::signOut()
{
    // Runs to the end even when the page goes meanwhile: the session must not stay half cleared.
    auto clearing = clearLocalPanelSession();
    co_await std::move(clearing);
    if (const auto reset = accountCentreLinks().resetBadges)
        reset();
    if (const auto clearProfile = panelSessionHooks().clearSubscriptionProfile) {
        try {
            auto deleting = clearProfile();
            co_await std::move(deleting);
        } catch (...) {
        }
    }
    if (const auto tray = shellHooks().updateTray)
        tray();
    if (const auto show = panelSessionHooks().showLoginPage)
        show();
}
