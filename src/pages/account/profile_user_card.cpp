/*
 * Builds the user card from two optional records and repaints nothing by halves: new records, the
 * eye toggle, a theme change and a language change each end in rebuild(), which throws the old
 * body away and makes a new one. rebuild() first turns the subscription into m_figures, and the
 * text accessors, the colours and the choice of store button are then taken from those figures.
 * The small classes at the top paint the chips, avatar, bar and boxes from values fixed when they
 * are made. Button pointers handed out are therefore good only until the next rebuild; rebuilt()
 * tells listeners to fetch them again.
 */
#include "pages/account/profile_user_card.h"

#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/home/user_subscription_card_kit.h"
#include "providers/currency_symbol.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr int kBarHeight = 13;
// Compared with the bar's fill ratio, not with the width of the text: past this point the
// percentage lies mostly on the fill and changes to white.
constexpr double kWhitePercentAbove = 0.85;
constexpr double kErrorUsage = 0.9;
constexpr double kWarningUsage = 0.7;

// Asks the theme at each call, so paint handlers and icon colour callbacks that go through here
// follow the scheme in force when they run.
const ColorScheme &cardColors()
{
    return style::Theme::current().colors();
}

QColor toneColor(FigureTone tone)
{
    switch (tone) {
    case FigureTone::error:
        return cardColors().error;
    case FigureTone::warning:
        return QColor::fromRgba(style::signal::accountUsageWarning);
    // Accent leaves the switch and shares the final return, which also serves as the result for a
    // value outside the enum.
    case FigureTone::accent:
        break;
    }
    return cardColors().primary;
}

// A rounded label with a background of its own. Narrower than its text (a long plan name, a long
// language), it ends in "…" and shows the whole text as its tool tip, so the card keeps to its window.
class ChipLabel : public ElidedLabel
{
  public:
    ChipLabel(const QString &text, QColor background, QColor foreground, QWidget *parent,
              std::optional<IconName> mark = std::nullopt)
        : ElidedLabel(text, parent), m_background(std::move(background)), m_foreground(foreground), m_mark(mark)
    {
        // The font is set before the layout asks for a size, as both the wanted width and the
        // point where the text is cut depend on it.
        setFont(accountFont(style::TextRole::labelMedium, 600));
        // With a mark the text starts at 10 + 14 + 4 = 28 px, clear of the icon that paintEvent()
        // draws from x = 10 to 24. Change these numbers and the icon's rectangle together.
        setContentsMargins(m_mark ? 10 + kMarkSize + 4 : 10, 3, 10, 3);
        setAccountLabelColor(this, foreground);
        // Maximum makes the text's own width the upper limit: the chip never stretches to fill its
        // row, yet may shrink and elide.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

  protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        // A radius of half the height gives fully round ends whatever height the font leads to.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        if (m_mark)
            paintIcon(painter, *m_mark, QRectF(10, (height() - kMarkSize) / 2.0, kMarkSize, kMarkSize), m_foreground);
        // The base class paints the text on this same widget, and Qt allows one active painter per
        // widget, so this one has to end first. The order also puts the text over the background.
        painter.end();
        ElidedLabel::paintEvent(event);
    }

  private:
    static constexpr int kMarkSize = 14;
    QColor m_background;
    QColor m_foreground;
    std::optional<IconName> m_mark;
};

// The avatar: the first letter of the address on a circle.
class Avatar : public QWidget
{
  public:
    Avatar(QString letter, QColor fill, QColor ink, QWidget *parent)
        : QWidget(parent), m_letter(std::move(letter)), m_fill(std::move(fill)), m_ink(std::move(ink))
    {
        // A square of fixed size keeps the ellipse in paintEvent() a circle.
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
    // The ratio is a fraction, 0.5 for half used, and is not clamped here; the percentage arrives
    // as finished text and is not derived from the ratio.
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
        // At zero the faint track is drawn alone; without this test the least width below would
        // show a dot of usage where there is none.
        if (m_ratio > 0) {
            painter.setBrush(m_color);
            // The fill is never narrower than the bar is high, so its round ends keep their shape.
            // On a 200 px bar a ratio of 0.03 would be 6 px and is drawn as 13 px, while 0.5 gives
            // 100 px.
            painter.drawRoundedRect(
                QRectF(0, 0, std::max(track.height(), track.width() * m_ratio), track.height()), radius,
                radius);
        }
        QFont font = accountFont(style::TextRole::labelSmall, 700);
        style::setTextPixelSize(font, 10);
        painter.setFont(font);
        // Keeps the text 6 px off the rounded right end.
        const QRectF textRect = track.adjusted(0, 0, -6, 0);
        // White text may still reach past the fill: on a 300 px bar at 0.9 the fill ends at 270 px
        // and the text at 294 px. The dark copy, drawn first and slightly offset, keeps the white
        // legible over the pale track. At lower ratios the text takes the bar's own colour.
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
        painter.setBrush(cardColors().surfaceContainer);
        painter.drawRoundedRect(QRectF(rect()), style::radius::medium, style::radius::medium);
    }
};

// The coloured header band: the primary or the error container.
class HeaderBand : public QWidget
{
  public:
    // The error state is fixed for the life of the band; rebuild() makes a new band when it
    // changes.
    HeaderBand(bool error, QWidget *parent) : QWidget(parent), m_error(error) {}

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_error ? cardColors().errorContainer : cardColors().primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), style::radius::medium, style::radius::medium);
    }

  private:
    bool m_error;
};

} // namespace

QString maskEmail(const QString &address)
{
    if (address.isEmpty())
        return {};
    const QStringList parts = address.split(u'@');
    // Exactly one "@" gives two parts. None gives one part and two give three, and such text goes
    // back unmasked.
    if (parts.size() != 2)
        return address;
    const QString first = parts[0].isEmpty() ? QString() : parts[0].left(1);
    const QStringList labels = parts[1].split(u'.');
    QString middle;
    QString suffix;
    // A domain without a dot is left out altogether: "bob@localhost" becomes "b****".
    if (labels.size() >= 2) {
        // An empty first label, as in "bob@.org", adds no character, and the result is
        // "b****.org".
        if (!labels[0].isEmpty())
            middle = labels[0].right(1);
        suffix = u'.' + labels.mid(1).join(u'.');
    }
    return first + QStringLiteral("****") + middle + suffix;
}

FigureTone usageToneOf(double ratio)
{
    // The higher limit is tested first, since a ratio above it passes the lower test too. Both
    // tests are strict: exactly 0.9 is still a warning and exactly 0.7 still the accent.
    if (ratio > kErrorUsage)
        return FigureTone::error;
    if (ratio > kWarningUsage)
        return FigureTone::warning;
    return FigureTone::accent;
}

// ---- ProfileUserCard ---------------------------------------------------------------------------------

ProfileUserCard::ProfileUserCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileUserCard"));
    // This outer layout lives as long as the card; rebuild() reaches it through layout() and swaps
    // the single body inside it, so it must exist before the first rebuild.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Colours and texts are copied into the child widgets when they are made, so a new theme or
    // language needs new children and not just a repaint.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rebuild(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// Both records are stored before the one rebuild, so the card never shows a new user beside an old
// subscription. An empty user removes the wallet strip and puts "?" in the avatar. Equal records
// still cause a rebuild.
void ProfileUserCard::setRecords(const std::optional<UserInfo> &user,
                                 const std::optional<SubscribeInfo> &subscription)
{
    m_user = user;
    m_subscription = subscription;
    rebuild();
}

void ProfileUserCard::setEmailRevealed(bool revealed)
{
    // Read before rebuild(), which hides the old eye and points m_eye at a new button that has no
    // focus.
    const bool eyeFocused = m_eye && m_eye->hasFocus();
    m_revealed = revealed;
    rebuild();
    // The card is built anew: the keyboard stays on the eye it pressed.
    if (eyeFocused)
        m_eye->setFocus(Qt::OtherFocusReason);
}

// Without a user the text is empty in both states, as masking an empty address gives an empty
// text.
QString ProfileUserCard::emailText() const
{
    const QString email = m_user ? m_user->email : QString();
    return m_revealed ? email : maskEmail(email);
}

QString ProfileUserCard::planText() const
{
    return m_subscription ? m_subscription->plan.shownName() : appLocalizations().noSubscription();
}

// Worked out at the last rebuild, like the other texts from m_figures: it does not move with the
// clock between rebuilds.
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

// An empty result makes rebuild() leave the whole row out. A limit of 0 means no limit, which is
// not the same as a missing limit. Two devices with a limit of 5 read "2 / 5", and with a limit of
// 0 "2 / " and the word for unlimited; a missing device count is shown as 0.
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

// Null when the figures call for no action. Do not keep the pointer across a rebuild, which
// replaces the button.
AccountButton *ProfileUserCard::storeButton() const
{
    return m_store;
}

// Null as long as there is no user, since the button belongs to the wallet strip.
AccountButton *ProfileUserCard::rechargeButton() const
{
    return m_recharge;
}

void ProfileUserCard::rebuild()
{
    // Must come first: emailText() aside, the texts and choices below are taken from m_figures or
    // the records it was made from. The current time goes in here, so the time-based figures are
    // those of this moment.
    m_figures = subscriptionFigures(m_subscription, QDateTime::currentDateTime(), isShopAvailable());
    if (m_body) {
        // Out of the layout at once: until it is deleted it would still take its room, and set the
        // card's least width.
        layout()->removeWidget(m_body);
        m_body->hide();
        // Deleted later and not at once, because the rebuild may have been started by a click on
        // the eye inside this very body, and that button is still handling its click.
        m_body->deleteLater();
    }
    m_body = new AccountCard(this);
    layout()->addWidget(m_body);
    const ColorScheme &c = cardColors();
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
    // The letter comes from the address itself and not from the masked text, so it is the same
    // whether the e-mail is shown or hidden.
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
    // Lets a long address give way and elide before it pushes the eye or the expiry column out of
    // a narrow card.
    emailLabel->setMinimumWidth(40);
    setAccountLabelColor(emailLabel, ink);
    emailRow->addWidget(emailLabel, 1);
    auto *eye =
        new IconButton(materialIcon(m_revealed ? Icons::visibility : Icons::visibility_off),
                       m_revealed ? &AppLocalizations::hideEmail : &AppLocalizations::showEmail, header);
    eye->setObjectName(QStringLiteral("emailEye"));
    eye->setIconPixelSize(18);
    eye->setFixedSize(30, 30);
    eye->setColor(ink);
    // The handler flips the state held by the card, not by the button, as the button is gone after
    // the rebuild it causes.
    connect(eye, &QAbstractButton::clicked, this, [this] { setEmailRevealed(!m_revealed); });
    m_eye = eye;
    emailRow->addWidget(eye);
    identity->addLayout(emailRow);
    auto *planRow = new QHBoxLayout;
    planRow->setSpacing(6);
    auto *plan =
        new ChipLabel(planText(), style::withOpacity(accent, 0.14), ink, header, Icons::verified);
    plan->setObjectName(QStringLiteral("planChip"));
    planRow->addWidget(plan);
    // Takes up the spare width, so the chip stays at the left at its own size.
    planRow->addStretch(1);
    identity->addLayout(planRow);
    headerRow->addLayout(identity, 1);
    auto *expiry = new QVBoxLayout;
    expiry->setSpacing(6);
    // In the header's own text colour, as its other texts: faded, a label this small no longer read on a
    // strong fill.
    auto *expiryLabel = accountLabel(l.expirationTime(), style::TextRole::labelSmall, header);
    expiryLabel->setObjectName(QStringLiteral("expiryLabel"));
    setAccountLabelColor(expiryLabel, ink);
    expiry->addWidget(expiryLabel, 0, Qt::AlignRight);
    auto *expiryChip = new ChipLabel(m_figures.expiryText, accent, error ? c.onError : c.onPrimary, header);
    expiryChip->setObjectName(QStringLiteral("expiryChip"));
    expiry->addWidget(expiryChip, 0, Qt::AlignRight);
    // Holds the label and chip at the top when the identity column beside them is taller.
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
            Icons::account_balance_wallet, 24, [] { return cardColors().primary; }, wallet));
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
        // Signal joined to signal: listeners connect once to the card and need not follow the
        // button through rebuilds.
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
        box->addWidget(accountDivider(0, traffic));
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
            Icons::schedule, 14, [] { return cardColors().onSurfaceVariant; }, traffic));
        auto *label = accountLabel(*m_figures.resetText, style::TextRole::bodySmall, traffic);
        label->setObjectName(QStringLiteral("resetLabel"));
        // Long in some languages: it goes on on a second line rather than widen the card.
        label->setWordWrap(true);
        setAccountLabelColor(label, c.onSurfaceVariant);
        row->addWidget(label, 1);
        box->addLayout(row);
    }
    column->addWidget(traffic);

    // Store button.
    m_store = nullptr;
    if (m_figures.action != SubscriptionAction::none) {
        // The renewal icon stands for the actions not named below; buying a plan or a reset
        // package replaces it.
        IconName icon = Icons::autorenew;
        if (m_figures.action == SubscriptionAction::buyPlan)
            icon = Icons::shopping_cart;
        else if (m_figures.action == SubscriptionAction::buyResetPackage)
            icon = Icons::refresh;
        // Urgent figures colour the button as an error only when there is a plan. Without one the
        // header may be in error while the button keeps the primary look.
        const bool warn = m_figures.hasPlan && m_figures.urgent;
        m_store = new AccountButton(
            warn ? AccountButton::Look::errorContainer : AccountButton::Look::primaryContainer,
            subscriptionActionLabel(m_figures.action, m_figures.daysLeft), icon, m_body);
        m_store->setObjectName(QStringLiteral("storeButton"));
        connect(m_store, &QAbstractButton::clicked, this, &ProfileUserCard::storePressed);
        column->addWidget(m_store);
    }
    // Shown now, not on the next turn as a new child of a shown card would be: a layout pass in between
    // would find the card without a body and shrink the page under it, and the page's scroll position
    // would be lost with the room (as every step of a theme's colour fade rebuilds the card).
    m_body->show();
    // Sent last, when the new buttons are in place and the body is shown, so a listener can fetch
    // them straight away.
    Q_EMIT rebuilt();
}
