/*
 * Lets the user choose a plan's period, try a coupon and start the order. The choice, the coupon,
 * previews by quantity, the gift balance and the busy flags are members; render() rebuilds the
 * cards, notice, coupon box and summary from them and from options(), which is worked out anew at
 * each call. Requests run as coroutines that await, check through a QPointer that the page still
 * exists, and only then store what came. On a PPanel panel order previews check the coupon and no
 * order is made here; elsewhere a service call checks it, and buyNow() creates the order before it
 * opens the payment page.
 */
#include "pages/shop/plan_detail_page.h"

#include "common/clock.h"
#include "common/converter.h"
#include "common/num_ext.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_pricing.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/account_state.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "widgets/base_navigator.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/outlined_text_field.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Swaps what a holder shows. Null content leaves the holder empty and hidden, and the column then
// gives a hidden widget neither height nor spacing.
void replaceDetailContent(QWidget *holder, QWidget *content)
{
    // (Possibly holding the widget whose click led here: it goes once that event is over.)
    holder->setVisible(content != nullptr);
    replaceShopLayout(holder->layout(), content ? QList<QWidget *>{content} : QList<QWidget *>{});
}

// A slot with a fixed place in the page's column: the holder and its layout stay for the page's
// life while render() replaces what is inside. It has no parent until the caller adds it to a
// layout.
QWidget *detailHolder(const char *name)
{
    auto *holder = new QWidget;
    holder->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

// One quantity's preview: the panel's answer, else none and whether the panel refused the plan's
// per-user quota.
struct PreviewAnswer
{
    std::optional<PpanelOrderPre> preview{};
    bool quotaRefused = false;
};

// The panel's previews of these quantities with this coupon, asked all at once: one answer per quantity.
QCoro::Task<QList<PreviewAnswer>> askPreviews(std::optional<QString> coupon, QList<qint64> quantities,
                                              qint64 planId, bool renewal)
{
    // A QCoro task runs at once up to its first suspension, so this loop sends every request
    // before the second loop awaits the first answer. Awaiting them in the same order keeps
    // answers.at(i) the answer to quantities.at(i), whichever came back first. A std::vector holds
    // them because a task can be moved but not copied.
    std::vector<QCoro::Task<PreviewAnswer>> asks;
    for (qint64 quantity : quantities) {
        // The lambda captures nothing and takes its values as parameters: these are copied into
        // the coroutine's frame, while captures would die with the temporary lambda at the end of
        // the statement, before the request is answered.
        asks.push_back([](std::optional<QString> coupon, qint64 quantity, qint64 planId,
                          bool renewal) -> QCoro::Task<PreviewAnswer> {
            try {
                auto previewing = shopServices().previewPpanelOrder(coupon, quantity, planId, renewal);
                co_return PreviewAnswer{.preview = co_await std::move(previewing)};
            } catch (const PpanelQuotaRefusal &) {
                // A failure becomes a value here rather than an exception, so that one quantity
                // that fails does not lose the answers for the others.
                co_return PreviewAnswer{.quotaRefused = true};
            } catch (...) {
                co_return PreviewAnswer{};
            }
        }(coupon, quantity, planId, renewal));
    }
    QList<PreviewAnswer> answers;
    for (auto &ask : asks)
        answers.append(co_await std::move(ask));
    co_return answers;
}

// Drops the quota flag but keeps the length and order, with an empty entry for a failed quantity;
// storePreviews() pairs the entries with the quantities by index.
QList<std::optional<PpanelOrderPre>> previewsOf(const QList<PreviewAnswer> &answers)
{
    QList<std::optional<PpanelOrderPre>> previews;
    for (const PreviewAnswer &answer : answers)
        previews.append(answer.preview);
    return previews;
}

// Decides whether the renewal notice may show. The PPanel types count by their prefix alone, so
// "ppanel_q_3" and "ppanel_q_12" are both periodic.
bool isPeriodicType(const QString &type)
{
    static const QStringList periodic{QStringLiteral("month_price"),     QStringLiteral("quarter_price"),
                                      QStringLiteral("half_year_price"), QStringLiteral("year_price"),
                                      QStringLiteral("two_year_price"),  QStringLiteral("three_year_price")};
    return periodic.contains(type) || type.startsWith(QLatin1String("ppanel_q_"));
}

} // namespace

// Builds the lasting widgets once, with empty holders for the parts that render() replaces, and
// then starts the reads the page needs. Of the plan and the default choice the page keeps its own
// copies, but the store by reference, so the store must outlive it.
PlanDetailPage::PlanDetailPage(store::Store &store, PlanDetail plan, PlanDefaultChoice choice, QWidget *parent)
    : QWidget(parent), m_store(store), m_plan(std::move(plan)), m_choice(std::move(choice))
{
    setObjectName(QStringLiteral("planDetailPage"));
    const AppLocalizations &l10n = appLocalizations();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(style::shop::detailPadding, style::shop::detailPadding, style::shop::detailPadding, 16);
    column->setSpacing(12);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("planDetailHeader"));
    paintShopFrame(header, &ColorScheme::primaryContainer, {}, 0, 14);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 14, 16, 14);
    headerColumn->addWidget(
        shopLabel(m_plan.name, style::TextRole::titleLarge, &ColorScheme::onPrimaryContainer, 700, true));
    QLabel *limits =
        shopLabel(QString(), style::TextRole::bodyMedium, &ColorScheme::onPrimaryContainer, -1, true);
    limits->setObjectName(QStringLiteral("planDetailLimits"));
    // render() does not touch the header, so this text is set by a function that can run again for
    // another language. A plan without a device limit shows the wording that refers to the package
    // in place of a number.
    applyWithLanguage(limits, [this, limits] {
        const AppLocalizations &l10n = appLocalizations();
        const QString traffic =
            formatPlanTransferEnable(m_plan.transferEnable, shopServices().isPpanel(), l10n.unlimited());
        const QString devices =
            m_plan.deviceLimit ? QString::number(*m_plan.deviceLimit) : l10n.subjectToPackageDescription();
        limits->setText(l10n.traffic() + QStringLiteral(": ") + traffic + QStringLiteral("  |  ") +
                        l10n.device() + u':' + devices);
    });
    headerColumn->addWidget(limits);
    column->addWidget(header);

    QLabel *periodTitle = shopLabel(QString(), style::TextRole::titleMedium, &ColorScheme::onSurface, 700);
    setTranslatedText(periodTitle, &MessageAccessors::selectPricePeriod);
    column->addWidget(periodTitle);
    m_gridHolder = detailHolder("planPriceGrid");
    column->addWidget(m_gridHolder);
    m_noticeHolder = detailHolder("planNotice");
    column->addWidget(m_noticeHolder);

    QLabel *couponTitle = shopLabel(QString(), style::TextRole::titleMedium, &ColorScheme::onSurface, 700);
    setTranslatedText(couponTitle, &MessageAccessors::useCoupon);
    column->addWidget(couponTitle);
    // The field and its Check button side by side, at every width.
    auto *couponRow = new QHBoxLayout;
    m_couponInput = new OutlinedLineEdit;
    m_couponInput->setObjectName(QStringLiteral("couponInput"));
    setFieldPlaceholder(m_couponInput, l10n.couponCodeInput());
    couponRow->addWidget(m_couponInput, 1);
    m_check = new ShopBusyButton(l10n.check());
    m_check->setObjectName(QStringLiteral("couponCheck"));
    m_check->setFixedHeight(40);
    m_check->setMinimumWidth(80);
    m_check->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, 10);
    // The field starts empty, so there is nothing to check yet. Blanks alone count as empty too,
    // here as in checkCoupon() and render().
    m_check->setReady(false);
    couponRow->addWidget(m_check);
    column->addLayout(couponRow);
    m_couponErrorLabel = shopLabel(QString(), style::TextRole::bodySmall, &ColorScheme::error, -1, true);
    m_couponErrorLabel->setObjectName(QStringLiteral("couponError"));
    m_couponErrorLabel->hide();
    column->addWidget(m_couponErrorLabel);
    connect(m_couponInput, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_check->setReady(!text.trimmed().isEmpty()); });
    connect(m_check, &QPushButton::clicked, this, [this] { checkCoupon(); });
    // Enter goes by the button's state, so the keyboard cannot start a check that the button
    // itself would not.
    connect(m_couponInput, &QLineEdit::returnPressed, this, [this] {
        if (m_check->isEnabled())
            checkCoupon();
    });

    m_couponBoxHolder = detailHolder("couponBox");
    column->addWidget(m_couponBoxHolder);
    m_summaryHolder = detailHolder("planSummary");
    column->addWidget(m_summaryHolder);
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    new PullToRefresh(scroll, [this] { return refreshData(); });

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // Only the scroll area stretches; the bar with Buy lies outside it and so stays in view at the
    // bottom however long the content is.
    bodyColumn->addWidget(scroll, 1);
    auto *bar = new QWidget;
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 16);
    m_buy = new ShopBusyButton(l10n.buyNow());
    m_buy->setObjectName(QStringLiteral("planBuyNow"));
    m_buy->setFixedHeight(48);
    m_buy->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, 12);
    connect(m_buy, &QPushButton::clicked, this, [this] { buyNow(); });
    barRow->addWidget(m_buy);
    // The hold belongs to the account and not to this page, so it can begin or end elsewhere while
    // the page is open; render() then sets Buy's readiness again.
    connect(&UnsettledOrderHold::account(), &UnsettledOrderHold::changed, this, [this] { render(); });
    // Opened while the account's new orders wait, it says why Buy does (once it shows in its navigator).
    QMetaObject::invokeMethod(this, [this] { sayWhyNewOrdersWait(this); }, Qt::QueuedConnection);
    bodyColumn->addWidget(bar);

    const ShopRefreshAction refreshAction = makeShopRefreshAction(QStringLiteral("planDetail"), this, [this] { refreshData(); });
    m_refreshButton = refreshAction.button;
    m_refreshSpinner = refreshAction.spinner;
    QWidget *action = refreshAction.widget;

    ScaffoldOptions frame;
    frame.body = body;
    frame.title = l10n.planDetail();
    frame.actions = {action};
    m_scaffold = new CommonScaffold(std::move(frame), this);
    offerScaffoldBack(m_scaffold);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Set up before the fetch below is started: that fetch drops its own result, and the
    // subscription reaches the page through this listener alone.
    m_infoWatch = m_store.listen(subscribeInfoProvider,
                                 [this](const std::optional<SubscribeInfo> *, const std::optional<SubscribeInfo> &) {
                                     onSubscribeInfo();
                                 });
    const std::optional<SubscribeInfo> info = m_store.read(subscribeInfoProvider);
    // With the subscription known, or with no session to read one for, the selection is brought in
    // line with the options right away. Otherwise the page first draws what it has, and the
    // listener does so when the answer comes.
    if (info || !shopServices().hasSession()) {
        onSubscribeInfo();
    } else {
        render();
        QPointer<PlanDetailPage> self(this);
        // The fetch works on the store and not on the page, so it may go on after the page has
        // gone. A failure is swallowed: the page keeps what it has already drawn.
        [](store::Store &store) -> QCoro::Task<> {
            try {
                auto fetching = store.notifier(subscribeInfoProvider).fetchSubscribeInfo();
                co_await std::move(fetching);
            } catch (...) {
            }
        }(m_store);
    }
    // Neither read is awaited, since a constructor cannot: each returns here at its first
    // suspension and later stores its result and renders by itself.
    if (shopServices().isPpanel() && shopServices().hasSession())
        readGiftBalance();
    if (usesPreviews())
        loadPreviews();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { retranslate(); });
}

PlanDetailPage::~PlanDetailPage() = default;

std::optional<QString> PlanDetailPage::couponError() const
{
    if (!m_couponError)
        return std::nullopt;
    // The member holds which message applies and not its text, so the error follows a change of
    // language. The operator .* calls through the pointer to member, and the second star takes
    // that pointer out of the optional.
    return (appLocalizations().**m_couponError)();
}

// Sets again the texts given once at construction; those made in render() come anew with the call
// at the end.
void PlanDetailPage::retranslate()
{
    const AppLocalizations &l10n = appLocalizations();
    m_scaffold->setTitle(l10n.planDetail());
    setFieldPlaceholder(m_couponInput, l10n.couponCodeInput());
    m_check->setLabel(l10n.check());
    m_buy->setLabel(l10n.buyNow());
    // The chosen option carries its period's name: it is taken again from the options, named anew.
    if (m_selection.selected) {
        for (const PlanDetailOption &option : options()) {
            if (option.type == m_selection.selected->type)
                m_selection.selected = option;
        }
    }
    render();
}

// Previews are asked per billing quantity, so they need both a PPanel panel and billing options.
// previewQuantities() relies on this check when it dereferences billingOptions.
bool PlanDetailPage::usesPreviews() const
{
    return m_plan.billingOptions.has_value() && shopServices().isPpanel();
}

// The list is a snapshot of the subscription, previews, balance and clock at the time of the call.
// The selected option is a copy out of an earlier list, which is why changes to these inputs are
// followed by syncSelectedOption() before the page is drawn.
QList<PlanDetailOption> PlanDetailPage::options() const
{
    return planDetailOptions(m_plan, PlanDetailPricingInput{.info = m_store.read(subscribeInfoProvider),
                                                            .previews = m_previews,
                                                            .previewLoadingQuantities = m_previewLoading,
                                                            .nowMs = QDateTime::currentMSecsSinceEpoch(),
                                                            .takesGiftBalance = shopServices().isPpanel(),
                                                            .giftBalance = knownGiftBalance(),
                                                            .giftBalanceLoading = m_giftReads > 0});
}

// The union of two sources: quantities this page has asked for, and those whose option still
// counts as loading for another reason. An option without a quantity adds nothing.
QSet<qint64> PlanDetailPage::previewLoadingQuantities() const
{
    QSet<qint64> pending = m_previewLoading;
    for (const PlanDetailOption &option : options()) {
        if (option.isPreLoading && option.ppanelQuantity)
            pending.insert(*option.ppanelQuantity);
    }
    return pending;
}

// Without a session the balance is a known 0. With one, an empty result means that it has not been
// read yet, and buyNow() then reads it before it goes on.
std::optional<qint64> PlanDetailPage::knownGiftBalance() const
{
    return shopServices().hasSession() ? m_giftBalance : std::optional<qint64>(0);
}

// Hands a failure back as text instead of throwing, so callers choose whether to show it: the
// constructor ignores it, while refreshData() and buyNow() report it. An empty result means that
// nothing was thrown.
QCoro::Task<std::optional<QString>> PlanDetailPage::readGiftBalance()
{
    QPointer<PlanDetailPage> self(this);
    // Counted rather than flagged because the reads started by the constructor, a refresh and Buy
    // can overlap. With two under way the count goes 2, 1, 0, and the balance counts as loading
    // until the last is back; a flag would be cleared by the first.
    ++m_giftReads;
    std::optional<QString> failure;
    std::optional<qint64> balance;
    try {
        auto reading = shopServices().readGiftBalance(m_store);
        balance = co_await std::move(reading);
    } catch (...) {
        failure = shopFailureMessage(std::current_exception());
    }
    if (!self)
        co_return failure;
    // Lowered before options() is called below, which would otherwise still report the balance as
    // loading in the selected option.
    --m_giftReads;
    if (balance)
        m_giftBalance = balance;
    syncSelectedOption(m_selection, options(), m_choice);
    render();
    co_return failure;
}

void PlanDetailPage::onSubscribeInfo()
{
    syncSelectedOption(m_selection, options(), m_choice);
    render();
}

// Looks the type up in a fresh list, so the option taken has current prices and not those of the
// time its card was drawn. An unknown type changes nothing, and neither does a reset package whose
// eligibility is still being checked.
void PlanDetailPage::selectOption(const QString &type)
{
    for (const PlanDetailOption &option : options()) {
        if (option.type == type) {
            if (option.isReset() && option.isLoading)
                return;
            m_selection.selected = option;
            render();
            return;
        }
    }
}

// The coupon as it counts for one option: on a PPanel panel a traffic reset gets none. The cards,
// the summary and the order all ask here, so a price without the coupon also goes out without its
// code.
std::optional<Coupon> PlanDetailPage::couponFor(const PlanDetailOption &option) const
{
    if (option.isReset() && shopServices().isPpanel())
        return std::nullopt;
    return m_coupon;
}

// A width exactly at the breakpoint still gets two columns.
int PlanDetailPage::priceColumns() const
{
    return width() > style::shop::wideBreakpoint ? 3 : 2;
}

// One height for the whole grid, so that its rows line up: a badge on a single card raises them
// all, from 75 to 88 with three columns and from 70 to 82 with two.
int PlanDetailPage::priceCellHeight() const
{
    const QList<PlanDetailOption> all = options();
    const bool badge = std::any_of(all.cbegin(), all.cend(), [this](const PlanDetailOption &option) {
        return periodCardFigures(option, couponFor(option), m_previews, usesPreviews())
            .badgePercent.has_value();
    });
    const bool three = priceColumns() == 3;
    return badge ? (three ? 88 : 82) : (three ? 75 : 70);
}

QWidget *PlanDetailPage::priceCard(const PlanDetailOption &option, bool selected, int width, int height)
{
    const AppLocalizations &l10n = appLocalizations();
    auto *card = new ShopTapTile(12);
    card->setObjectName(QStringLiteral("priceCard_") + option.type);
    card->setAccessibleName(option.period);
    card->setChosen(selected);
    card->setFixedSize(width, height);
    card->setCursor(Qt::PointingHandCursor);
    const bool reset = option.isReset();
    const bool loading = reset && option.isLoading;
    const ThemeColor fill = selected ? ThemeColor(&ColorScheme::primaryContainer)
                            : reset  ? ThemeColor(&ColorScheme::secondary, 0.06)
                                     : ThemeColor(&ColorScheme::surfaceContainerHighest, 0.5);
    card->setFrame(fill,
                   selected ? ThemeColor(&ColorScheme::primary) : ThemeColor(&ColorScheme::outline, 0.3),
                   selected ? 1.5 : 1, selected);
    // Copied for the click handler: the option is a reference into renderGrid()'s local list,
    // which is gone long before the card is clicked.
    const QString type = option.type;
    if (!loading)
        card->setAction([this, type] { selectOption(type); });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto *top = new QHBoxLayout;
    // On the selected card every text takes the container's content colour, so it reads on the fill.
    const auto text = selected ? &ColorScheme::onPrimaryContainer : &ColorScheme::onSurface;
    const auto accent = selected ? &ColorScheme::onPrimaryContainer : &ColorScheme::primary;
    QLabel *period = shopLabel(option.period, style::TextRole::labelLarge,
                               reset && !selected ? &ColorScheme::secondary : text, 700);
    period->setObjectName(QStringLiteral("pricePeriod"));
    top->addWidget(period, 1);
    if (selected)
        top->addWidget(new IconView(Icons::check_circle, 16, accent), 0, Qt::AlignVCenter);
    else if (loading)
        top->addWidget(new HomeCardSpinner(12, 1.5));
    column->addLayout(top);
    // Worked out from the same inputs as in priceCellHeight(), so a badge drawn here already has
    // its room in the common height.
    const PeriodCardFigures figures =
        periodCardFigures(option, couponFor(option), m_previews, usesPreviews());
    if (figures.badgePercent) {
        QLabel *tag = shopLabel(formatTierDiscountBadge(*figures.badgePercent), style::TextRole::labelSmall,
                                &ColorScheme::onError, 700);
        tag->setObjectName(QStringLiteral("priceBadge"));
        paintShopFrame(tag, &ColorScheme::error, {}, 0, 4);
        tag->setContentsMargins(4, 0, 4, 0);
        column->addWidget(tag, 0, Qt::AlignLeft);
    }
    // The subtitle in the card's content colour, as its title is.
    const auto quiet = selected ? &ColorScheme::onPrimaryContainer : &ColorScheme::onSurfaceVariant;
    if (reset)
        column->addWidget(shopLabel(loading ? l10n.checkingEligibility() : l10n.resetTraffic(),
                                    style::TextRole::labelSmall, quiet));
    // Three states share the lower part of the card: a preview under way shows a spinner, a reset
    // package being checked shows a text, and otherwise the price shows. A loading preview comes
    // first, so no outdated price appears beside it.
    if (option.isPreLoading) {
        column->addWidget(new HomeCardSpinner(14, 1.5), 0, Qt::AlignCenter);
    } else if (loading) {
        column->addWidget(shopLabel(l10n.verifying(), style::TextRole::labelSmall, {quiet, 0.6}));
    } else {
        auto *priceRow = new QHBoxLayout;
        QLabel *price = shopLabel(formatShopPrice(figures.price), style::TextRole::titleMedium, accent, 700);
        price->setObjectName(QStringLiteral("priceValue"));
        priceRow->addWidget(price, 0, Qt::AlignBaseline);
        if (figures.struck) {
            // Struck through, the old price needs no paler colour to read as old; on the selected card it
            // takes the container's content colour like every other text there.
            const auto struckColor = selected                   ? &ColorScheme::onPrimaryContainer
                                     : figures.couponDiscounted ? &ColorScheme::error
                                                                : &ColorScheme::onSurfaceVariant;
            QLabel *struck =
                shopLabel(formatShopPrice(figures.struck), style::TextRole::bodySmall, struckColor);
            struck->setObjectName(QStringLiteral("priceStruck"));
            QFont font = struck->font();
            font.setStrikeOut(true);
            struck->setFont(font);
            priceRow->addSpacing(4);
            priceRow->addWidget(struck, 0, Qt::AlignBaseline);
        }
        priceRow->addStretch(1);
        column->addLayout(priceRow);
    }
    return card;
}

void PlanDetailPage::renderGrid()
{
    const QList<PlanDetailOption> all = options();
    const int cols = priceColumns();
    m_gridColumns = cols;
    const int gap = style::shop::priceCellGap;
    const int available = std::max(120, width() - 2 * style::shop::detailPadding);
    // The gaps between the columns come off before the division: 320 available with two columns
    // and a gap of 10 gives (320 - 10) / 2 = 155. The floor of 120 above keeps the cells positive
    // while the page is still very narrow.
    const int cellWidth = (available - (cols - 1) * gap) / cols;
    const int cellHeight = priceCellHeight();
    auto *grid = new ChoiceGroup;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    for (int i = 0; i < all.size(); ++i) {
        const bool selected = m_selection.selected && m_selection.selected->type == all.at(i).type;
        // Filled row by row: with three columns, index 4 lands in row 1, column 1, counted from 0.
        layout->addWidget(priceCard(all.at(i), selected, cellWidth, cellHeight), i / cols, i % cols,
                          Qt::AlignLeft | Qt::AlignTop);
    }
    // This column lies one past the last card and is empty. It takes the pixels that the division
    // left over, so the cards keep their width and stay at the left.
    layout->setColumnStretch(cols, 1);
    replaceDetailContent(m_gridHolder, grid);
}

// Draws the whole variable part of the page from the members, so a caller changes its state first
// and then calls this. The coupon is settled before anything is drawn, because the cards, the
// coupon box and the summary all read it.
void PlanDetailPage::render()
{
    const AppLocalizations &l10n = appLocalizations();
    // The options can change under a confirmed coupon (the reset package appears once the subscription is
    // known): one that cannot price them all is let go with the reason. (A PPanel coupon is priced by the
    // panel's previews.)
    if (m_coupon && !shopServices().isPpanel() && !couponAppliesToOptions(*m_coupon, options())) {
        m_coupon.reset();
        m_couponError = &MessageAccessors::couponCannotApply;
    }
    renderGrid();

    QWidget *notice = nullptr;
    if (m_selection.selected) {
        const QString &type = m_selection.selected->type;
        const bool reset = m_selection.selected->isReset();
        // A reset package gets its notice in any case; a periodic option gets the renewal notice
        // just when the service asks for one. Other options get none, and the null then hides the
        // holder.
        if (reset || (isPeriodicType(type) && shopServices().showsRenewalNotice())) {
            const auto tone = reset ? &ColorScheme::secondary : &ColorScheme::primary;
            notice = new QWidget;
            paintShopFrame(notice, {tone, 0.08}, {tone, 0.3}, 1, 10);
            auto *row = new QHBoxLayout(notice);
            row->setContentsMargins(12, 10, 12, 10);
            row->addWidget(new IconView(Icons::info_outline, 18, tone), 0, Qt::AlignTop);
            QLabel *text = shopLabel(reset ? l10n.resetPackageNotice() : l10n.renewalTrafficNotice(),
                                     style::TextRole::bodySmall, tone, -1, true);
            text->setObjectName(QStringLiteral("planNoticeText"));
            row->addWidget(text, 1);
        }
    }
    replaceDetailContent(m_noticeHolder, notice);

    m_couponErrorLabel->setText(couponError().value_or(QString()));
    m_couponErrorLabel->setVisible(m_couponError.has_value());
    m_check->setBusy(m_checking);
    m_check->setReady(!m_couponInput->text().trimmed().isEmpty());

    QWidget *couponBox = nullptr;
    if (m_coupon) {
        couponBox = new QWidget;
        paintShopFrame(couponBox, {&ColorScheme::primary, 0.08}, {&ColorScheme::primary, 0.3}, 1, 10);
        auto *row = new QHBoxLayout(couponBox);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(new IconView(Icons::local_offer, 24, &ColorScheme::primary), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->addWidget(
            shopLabel(m_coupon->name, style::TextRole::bodyMedium, &ColorScheme::onSurface, 700, true));
        const QString saleText = couponSaleText(*m_coupon, m_selection.selected, m_previews, usesPreviews());
        // What the coupon saves depends on the selected option; when there is nothing to state,
        // the box shows the name alone.
        if (!saleText.isEmpty()) {
            QLabel *sale =
                shopLabel(l10n.sale() + u':' + saleText, style::TextRole::bodySmall, &ColorScheme::primary);
            sale->setObjectName(QStringLiteral("couponSale"));
            texts->addWidget(sale);
        }
        row->addLayout(texts, 1);
    }
    replaceDetailContent(m_couponBoxHolder, couponBox);

    QWidget *summary = nullptr;
    // An option without a price yet has nothing to sum up, so the summary is hidden until it has
    // one.
    if (m_selection.selected && m_selection.selected->price) {
        summary = new QWidget;
        summary->setObjectName(QStringLiteral("planSummaryCard"));
        paintShopFrame(summary, {&ColorScheme::surfaceContainerHighest, 0.5}, {}, 0, 14);
        auto *rows = new QVBoxLayout(summary);
        rows->setContentsMargins(16, 12, 16, 12);
        addShopSummaryRows(rows, planPaymentSummary(*m_selection.selected, couponFor(*m_selection.selected),
                                                    m_previews, usesPreviews()));
    }
    replaceDetailContent(m_summaryHolder, summary);

    m_buy->setBusy(m_creating);
    // Buy needs a selected option and no hold on the account's new orders. buyNow() tests both
    // again, since the state can change between this call and the click.
    m_buy->setReady(m_selection.selected.has_value() && !UnsettledOrderHold::account().isHeld());
}

void PlanDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards have fixed sizes worked out from the page's width, so no layout adjusts them and
    // the grid is built again. This also corrects the grid drawn in the constructor, before the
    // page had its real width.
    renderGrid();
}

// Empty when the page shows no previews, which checkCouponInPreviews() takes as the sign to choose
// a quantity itself.
QList<qint64> PlanDetailPage::previewQuantities() const
{
    QList<qint64> quantities;
    if (usesPreviews()) {
        for (const PlanBillingOption &option : *m_plan.billingOptions)
            quantities.append(option.quantity);
    }
    return quantities;
}

// Draws at once, so the cards show their spinners while the requests are on their way.
void PlanDetailPage::setPreviewsLoading(const QList<qint64> &quantities)
{
    for (qint64 quantity : quantities)
        m_previewLoading.insert(quantity);
    render();
}

// Both lists must have the same length, as they are paired by index. With quantities 1, 3 and 12
// and no answer for 3, the previews of 1 and 12 are replaced and 3 keeps the one it had, but none
// of them counts as loading any more. The caller renders.
void PlanDetailPage::storePreviews(const QList<qint64> &quantities,
                                   const QList<std::optional<PpanelOrderPre>> &answers)
{
    for (qsizetype i = 0; i < quantities.size(); ++i) {
        if (answers.at(i))
            m_previews.insert(quantities.at(i), *answers.at(i));
        m_previewLoading.remove(quantities.at(i));
    }
    syncSelectedOption(m_selection, options(), m_choice);
}

QCoro::Task<> PlanDetailPage::loadPreviews(std::optional<QString> coupon)
{
    if (!usesPreviews())
        co_return;
    // A code that is passed in goes before the coupon held by the page. A blank one is turned into
    // no value below, so that the panel is asked for the plain price and not for an empty code.
    QString code = coupon.value_or(m_coupon ? m_coupon->code : QString()).trimmed();
    const std::optional<QString> sent = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    QPointer<PlanDetailPage> self(this);
    const QList<qint64> quantities = previewQuantities();
    setPreviewsLoading(quantities);
    // A preview that fails keeps the billing price (or the earlier preview).
    auto asking = askPreviews(sent, quantities, m_plan.id, m_choice.renewsHeldPlan);
    const QList<PreviewAnswer> answers = co_await std::move(asking);
    if (!self)
        co_return;
    storePreviews(quantities, previewsOf(answers));
    render();
}

QCoro::Task<> PlanDetailPage::checkCoupon()
{
    if (m_checking)
        co_return;
    const QString code = m_couponInput->text().trimmed();
    if (code.isEmpty()) {
        m_couponError = &MessageAccessors::couponCodeInput;
        render();
        co_return;
    }
    QPointer<PlanDetailPage> self(this);
    // Read before the coupon is dropped below: it decides whether a refused code leaves previews
    // behind that have to be loaded again.
    const bool hadCoupon = m_coupon.has_value();
    m_checking = true;
    m_couponError.reset();
    // The old coupon goes before the new one is checked, so a check that fails leaves the page
    // without any coupon and not with the earlier one.
    m_coupon.reset();
    render();
    if (shopServices().isPpanel()) {
        // This path clears m_checking and renders by itself, so nothing is left to reset here
        // afterwards.
        auto checking = checkCouponInPreviews(code);
        const bool held = co_await std::move(checking);
        // The previews still take off the coupon that was let go.
        if (self && !held && hadCoupon) {
            auto loading = loadPreviews();
            co_await std::move(loading);
        }
        co_return;
    }
    try {
        auto checking = shopServices().checkCoupon(code, m_plan.id);
        const nlohmann::ordered_json data = co_await std::move(checking);
        if (!self)
            co_return;
        // Cleared before the answer is read, and again in the handler, which covers a request that
        // failed as well as an answer whose reading throws. Otherwise m_checking would stay set
        // and block every later check and refresh.
        m_checking = false;
        Coupon coupon = fromJson<Coupon>(data);
        // A coupon whose discount cannot be worked out exactly for these prices is refused outright: no
        // price on the page may rest on a value that was unreadable or overflowed.
        if (!couponAppliesToOptions(coupon, options())) {
            m_couponError = &MessageAccessors::couponCannotApply;
            render();
            co_return;
        }
        m_coupon = std::move(coupon);
        render();
    } catch (...) {
        if (!self)
            co_return;
        m_checking = false;
        m_coupon.reset();
        m_couponError = &MessageAccessors::checkCouponFailed;
        render();
    }
}

QCoro::Task<bool> PlanDetailPage::checkCouponInPreviews(QString code)
{
    // A PPanel panel checks a coupon in its order preview and has no check of its own: the coupon holds
    // when the previews with it came back, and they give what it takes off each option.
    QPointer<PlanDetailPage> self(this);
    QList<qint64> quantities = previewQuantities();
    // A page without previews of its own still needs one to test the code: it asks for the
    // selected period's quantity, or for 1 when there is none. No card waits for that answer, so
    // nothing is marked as loading.
    if (quantities.isEmpty()) {
        const std::optional<qint64> selected =
            m_selection.selected ? PpanelPricing::periodTypeToQuantity(m_selection.selected->type)
                                 : std::nullopt;
        quantities.append(selected.value_or(1));
    } else {
        setPreviewsLoading(quantities);
    }
    auto asking = askPreviews(code, quantities, m_plan.id, m_choice.renewsHeldPlan);
    const QList<PreviewAnswer> answers = co_await std::move(asking);
    if (!self)
        co_return false;
    m_checking = false;
    const auto answered = [](const PreviewAnswer &answer) { return answer.preview.has_value(); };
    // A panel that holds the plan's per-user quota against a renewal's preview says nothing of the
    // coupon: it goes with the renewal, whose own reply takes or refuses it, and no deduction is claimed
    // for it here.
    const bool held = std::all_of(answers.cbegin(), answers.cend(), [&](const PreviewAnswer &answer) {
        return answered(answer) || (m_choice.renewsHeldPlan && answer.quotaRefused);
    });
    // On a refusal the list handed over has the right length but only empty entries: the loading
    // marks are removed, and even previews that did come back with the code are not taken, so no
    // card shows a discount for a coupon that does not hold.
    if (usesPreviews()) {
        // A refused coupon leaves the previews without it.
        storePreviews(quantities, held ? previewsOf(answers) : QList<std::optional<PpanelOrderPre>>(answers.size()));
    }
    // The coupon carries just its code, also used as its name. It has no value of its own, since
    // the previews say what it takes off.
    if (held)
        m_coupon = Coupon{.code = code, .name = code};
    else
        m_couponError = &MessageAccessors::checkCouponFailed;
    render();
    co_return held;
}

void PlanDetailPage::notify(const QString &text, std::optional<MessageAction> action, MessageTone tone,
                            std::chrono::milliseconds duration)
{
    Q_EMIT messageShown(text);
    m_lastTone = tone;
    showNotifier(text, std::move(action), duration, tone);
}

void PlanDetailPage::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_refreshButton->setVisible(!refreshing);
    m_refreshSpinner->setVisible(refreshing);
}

QCoro::Task<> PlanDetailPage::refreshData()
{
    // A refresh reads the balance and previews that a running order or coupon check is working
    // with, so it does not start beside them, nor beside another refresh.
    if (m_refreshing || m_creating || m_checking)
        co_return;
    const std::chrono::milliseconds now = appClock().now();
    // Measured from the last refresh that succeeded, the only one that sets m_lastRefreshAt: after
    // a failure the user can try again at once.
    if (m_lastRefreshAt && now - *m_lastRefreshAt < style::shop::refreshSpacing) {
        notify(appLocalizations().pleaseWaitSeconds(refreshWaitSeconds(now - *m_lastRefreshAt)));
        co_return;
    }
    QPointer<PlanDetailPage> self(this);
    setRefreshing(true);
    // The exception is kept and dealt with after the try block, so that success and failure share
    // one check for the page's life and one place that takes the spinner away.
    std::exception_ptr failure;
    // The gift balance is part of what the page shows: a refresh that could not read it did not succeed.
    std::optional<QString> giftFailure;
    try {
        // The steps run one after the other: when the subscription cannot be read, the balance and
        // previews are not asked for. Each later step tests `self` again, because the page can be
        // destroyed during the wait before it.
        auto fetching = shopServices().refreshSubscription(m_store);
        co_await std::move(fetching);
        // (A failed read leaves the balance as it was known.)
        if (self && shopServices().isPpanel() && shopServices().hasSession()) {
            auto reading = readGiftBalance();
            giftFailure = co_await std::move(reading);
        }
        if (self && usesPreviews()) {
            auto loading = loadPreviews();
            co_await std::move(loading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setRefreshing(false);
    if (failure) {
        notify(appLocalizations().refreshFailed(shopRefreshFailureText(failure).remove(QStringLiteral("Exception: "))),
               std::nullopt, MessageTone::error);
        co_return;
    }
    // Reported just when the rest went through, so one refresh gives one message.
    if (giftFailure) {
        notify(appLocalizations().refreshFailed(giftFailure->remove(QStringLiteral("Exception: "))),
               std::nullopt, MessageTone::error);
        co_return;
    }
    m_lastRefreshAt = appClock().now();
    notify(appLocalizations().refreshSuccess(), std::nullopt, MessageTone::success);
}

QCoro::Task<> PlanDetailPage::buyNow()
{
    if (m_creating || !m_selection.selected)
        co_return;
    if (sayWhyNewOrdersWait(this))
        co_return;
    QPointer<PlanDetailPage> self(this);
    // Set before the first wait, so a second click returns at the top. Each way out while the page
    // exists has to clear it again, or Buy would stay busy and no refresh could start.
    m_creating = true;
    render();
    // The payment page prices the order with the method's fee, and the gift balance then pays what it can:
    // how much that is, beyond what a preview took, only the balance itself says.
    if (shopServices().isPpanel() && !knownGiftBalance()) {
        auto reading = readGiftBalance();
        const std::optional<QString> failure = co_await std::move(reading);
        if (!self)
            co_return;
        // The selection is tested again along with the balance: the read has synchronised it with
        // new options, and the user may have acted during the wait.
        if (!knownGiftBalance() || !m_selection.selected) {
            m_creating = false;
            render();
            notify(failure.value_or(appLocalizations().getUserInfoFailed()), std::nullopt,
                   MessageTone::error);
            co_return;
        }
    }
    // Copied after the balance read, so its prices already take the balance into account. From
    // here on a click on another card does not change the order being made.
    const PlanDetailOption option = *m_selection.selected;
    const std::optional<qint64> quantity = ppanelQuantityOf(option);
    std::optional<PpanelOrderPre> preview;
    if (quantity && m_previews.contains(*quantity))
        preview = m_previews.value(*quantity);
    // The list price for the payment page is the preview's price, else the option's tier list
    // price, else the price before the gift balance. With no preview, no tier price, 1000 before
    // the gift and 800 after it, listPrice is 1000; finalPrice falls back to 800 when no
    // discounted price can be had.
    const qint64 price = option.price.value_or(0);
    const qint64 beforeGift = option.priceBeforeGift().value_or(price);
    const std::optional<Coupon> coupon = couponFor(option);
    PaymentPageArgs args{
        .planId = m_plan.id,
        .period = option.type,
        .ppanelQuantity = option.ppanelQuantity,
        .couponCode = coupon ? std::optional<QString>(coupon->code) : std::nullopt,
        .listPrice = preview ? preview->price : option.tierListPrice.value_or(beforeGift),
        .finalPrice = discountedOptionPrice(option, coupon, m_previews, usesPreviews()).value_or(price),
        .giftAmount = option.giftAmount,
        .giftBalance = shopServices().isPpanel() ? knownGiftBalance() : std::nullopt,
        .renewsHeldPlan = m_choice.renewsHeldPlan};
    // Taken before the request goes out, so the hold below is tied to the ticket of that time and
    // not to the one valid when the failure arrives.
    const UnsettledOrderHold::Ticket signIn = UnsettledOrderHold::ticketNow();
    try {
        // On a PPanel panel nothing is created at this point: tradeNo stays unset, and the payment
        // page opens for an order that does not exist yet.
        if (!shopServices().isPpanel()) {
            auto creating = shopServices().createOrder(m_plan.id, option.type, args.couponCode);
            args.tradeNo = co_await std::move(creating);
        }
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception());
        // The order may have been made although its answer was lost: no new one goes before the orders
        // have been looked at, also once this page has gone.
        const bool outcomeUnknown = isOutcomeUnknown(std::current_exception());
        if (outcomeUnknown)
            UnsettledOrderHold::account().hold(text, signIn);
        if (!self)
            co_return;
        m_creating = false;
        render();
        // Two failures lead the user to the orders: an unknown outcome, and a panel text that
        // speaks of an order still waiting. Other failures show just their own text.
        if (outcomeUnknown || messageIndicatesPendingOrder(text)) {
            // The panel words a waiting order in its own language; the program knows it and says it in the
            // window's. The way to the orders stays offered until the user has dismissed it, also once
            // this page is left.
            notify(outcomeUnknown ? text : appLocalizations().lookup(QStringLiteral("orderPendingExists")),
                   ordersMessageAction(this), MessageTone::error, StatusManager::untilDismissed);
        } else {
            notify(text, std::nullopt, MessageTone::error);
        }
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before the next page is pushed, so that Buy can be used again when the user comes
    // back to this one.
    m_creating = false;
    render();
    Q_EMIT paymentOpened(args);
    BaseNavigator::push(this, new PaymentPage(m_store, args));
}

// Opens the page on the navigator around `context`. The plan is copied into the page, so the
// caller's object need not outlast this call.
void showPlanDetailPage(QWidget *context, store::Store &store, const PlanDetail &plan, PlanDefaultChoice choice)
{
    BaseNavigator::push(context, new PlanDetailPage(store, plan, std::move(choice)));
}
