/*
 * Builds the shop's plans page and its cards. load() fetches the plans, sorts them into all,
 * periodic and one-time lists, derives their price options and contents, and has rebuildTabs()
 * make the cards for three swipeable tabs, while showState() picks the loading, error, empty or
 * tabs view. A card keeps its picked period in an index that drives its price, its chips and what
 * its buy signal carries. That signal leads to openPlanDetail(), which fetches the plan and opens
 * its detail page. Network steps are coroutines that check, after waiting, that the page still
 * exists before touching it.
 */
#include "pages/shop/plans_page.h"

#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "pages/home/user_subscription_card.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_filter_bar.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/status_manager.h"
#include "widgets/animation_clock.h"
#include "widgets/base_navigator.h"
#include "widgets/choice_button.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/paged_view.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/style_tokens_refresh.h"
#include "widgets/theme_follow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A pill in its fill colour: the ends stay round whatever height the language's letters give it.
class StockBadge : public QWidget
{
  public:
    explicit StockBadge(ThemeColor fill) : m_fill(std::move(fill))
    {
        // The fill is a ThemeColor that paintEvent() calls for each paint, so a theme change needs
        // no more than a repaint to show the new colour.
        applyWithTheme(this, [this] { update(); }, "stockBadge");
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill());
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

  private:
    ThemeColor m_fill;
};

// Starts from the green look, which the available and remaining cases share; sold out replaces
// both colours. The caller's layout takes ownership of the returned badge.
QWidget *stockBadge(const Plan &plan)
{
    const AppLocalizations &l10n = appLocalizations();
    QString text;
    ThemeColor content = ThemeColor::fixed(QColor::fromRgba(style::shop::stockGreen));
    ThemeColor fill = ThemeColor::fixed(QColor::fromRgba(style::shop::stockGreenBackground));
    switch (planStockOf(plan)) {
    case PlanStock::available:
        text = l10n.planStockAvailable();
        break;
    case PlanStock::soldOut:
        text = l10n.planSoldOut();
        content = &ColorScheme::onErrorContainer;
        fill = {&ColorScheme::errorContainer, 0.55};
        break;
    case PlanStock::remaining:
        // The limit is dereferenced unchecked, so this case relies on planStockOf() answering
        // `remaining` just for plans that have one. It is a 64-bit count put into an int text
        // argument: 3,000,000,000 is shown as 2,147,483,647 instead of wrapping to a negative
        // number.
        text = l10n.planStockRemaining(int(std::min<qint64>(*plan.capacityLimit, std::numeric_limits<int>::max())));
        break;
    }
    auto *badge = new StockBadge(fill);
    badge->setObjectName(QStringLiteral("planStockBadge"));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(0);
    // The lambda holds its own copy of `content`, since the icon asks for its colour long after
    // this function has returned.
    auto *icon = new IconView(Icons::inventory, style::shop::stockIconSize, [content] { return content(); });
    icon->setObjectName(QStringLiteral("planStockIcon"));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(style::shop::stockIconGap);
    QLabel *label = shopLabel(text, style::TextRole::labelSmall, content, 600);
    QFont font = label->font();
    style::setTextPixelSize(font, 11);
    label->setFont(font);
    row->addWidget(label);
    return badge;
}

} // namespace

// ---- PlanCard ----

namespace {

// The font `chip` draws its label in, in the selected look (the heavier of the two), where a label is cut
// to fit it. The chip's style sheet sets its size and weight alone, so the type role's letter spacing,
// which would make a label seem longer than it is drawn, is not in it.
QFont chipFont(const QWidget *chip)
{
    // DemiBold is the 600 that applyChipLook() gives a chip from half-way on. Measuring with the
    // heavier weight means a label that fits here also fits while its chip is unselected, so
    // picking a chip never changes where its text is cut.
    QFont font = chip->font();
    style::setTextPixelSize(font, style::shop::chipTextSize);
    style::setTextWeight(font, QFont::DemiBold);
    return font;
}

// Inside a 1.5 px border and 4 px of padding a side.
constexpr int chipTextRoom = 2 * 4 + 3;

} // namespace

// Builds the card from top to bottom: name and stock badge, price, period chips, content, buy
// button. Without options there is no price label, and with fewer than two there are no chips or
// check, so the methods below test m_price, m_chipArea and m_chipCheck for null before using them.
// `fill` is the two-column form, in which the card has a fixed height and its middle part
// stretches.
PlanCard::PlanCard(const Plan &plan, QList<PlanPriceOption> options, std::optional<PlanContent> content, bool fill,
                   QWidget *parent)
    : QFrame(parent), m_plan(plan), m_options(std::move(options))
{
    const AppLocalizations &l10n = appLocalizations();
    setObjectName(QStringLiteral("planCard"));
    paintShopFrame(
        this,
        [] {
            const style::Theme &theme = style::Theme::current();
            return theme.isDark() ? theme.colors().surfaceContainerLow : theme.colors().surface;
        },
        {&ColorScheme::outlineVariant, 0.8}, 1, style::shop::cardRadius);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    // Two lines at most, the second cut with "…".
    auto *name = new ElidedLabel(plan.name);
    styleShopLabel(name, style::TextRole::titleMedium, &ColorScheme::onSurface, 700);
    name->setMaximumLineCount(2);
    name->setObjectName(QStringLiteral("planName"));
    QFont nameFont = name->font();
    style::setTextPixelSize(nameFont, 16);
    name->setFont(nameFont);
    header->addWidget(name, 1, Qt::AlignTop);
    header->addSpacing(8);
    header->addWidget(stockBadge(plan), 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(style::shop::cardGap);

    if (m_options.isEmpty()) {
        QLabel *pending =
            shopLabel(l10n.pricePending(), style::TextRole::titleMedium, &ColorScheme::onSurfaceVariant);
        pending->setObjectName(QStringLiteral("planPrice"));
        column->addWidget(pending);
    } else {
        auto *priceRow = new QHBoxLayout;
        // However long the amount, the card keeps to its column: the price is cut with "…" where it must be,
        // and reads whole in its tool tip.
        m_price =
            styleShopLabel(new ElidedLabel, style::TextRole::headlineMedium, &ColorScheme::primary, 800);
        m_price->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_price->setObjectName(QStringLiteral("planPrice"));
        QFont priceFont = m_price->font();
        style::setTextPixelSize(priceFont, style::shop::priceSize);
        m_price->setFont(priceFont);
        m_suffix = shopLabel(QString(), style::TextRole::bodyMedium, &ColorScheme::onSurfaceVariant, 500);
        m_suffix->setObjectName(QStringLiteral("planSuffix"));
        priceRow->addWidget(m_price, 0, Qt::AlignBaseline);
        priceRow->addSpacing(4);
        priceRow->addWidget(m_suffix, 0, Qt::AlignBaseline);
        priceRow->addStretch(1);
        column->addLayout(priceRow);
        // A single option leaves nothing to pick, so it gets its price and suffix but no chip.
        if (m_options.size() > 1) {
            column->addSpacing(style::shop::cardGap);
            m_chipArea = new ChoiceGroup;
            for (int i = 0; i < m_options.size(); ++i) {
                // The chips are children of the area without a layout; layoutChips() gives them
                // their places and sizes once the card has a width.
                auto *chip = new ShopButton(m_options.at(i).label, m_chipArea);
                chip->setObjectName(QStringLiteral("planChip"));
                // Named by the whole label, whatever part of it the chip shows.
                chip->setAccessibleName(m_options.at(i).label);
                chip->setFocusLook(&ColorScheme::primary, 8);
                chip->setFixedHeight(style::shop::chipHeight);
                // The captured index is shared by m_options, m_chips and m_chipLooks, so the three
                // lists must stay in the same order and, once there are chips, of the same length.
                connect(chip, &QPushButton::clicked, this, [this, i] { selectOption(i); });
                m_chips.append(chip);
                // Selected from the start without moving there.
                auto *look = new Animation(style::shop::chipLookChange, chip);
                // Set before the connection below is made: applyChipLook(i) reads
                // m_chipLooks.at(i), an entry that does not exist until the append that follows.
                look->setValue(i == 0 ? 1 : 0);
                connect(look, &Animation::valueChanged, chip, [this, i] { applyChipLook(i); });
                m_chipLooks.append(look);
            }
            column->addWidget(m_chipArea);
            // Over the chips' top right corners, which it overlaps, so laid on the card.
            m_chipCheck =
                new IconView(Icons::check_circle, style::shop::chipCheckSize, &ColorScheme::primary, this);
            m_chipCheck->setObjectName(QStringLiteral("planChipCheck"));
            // The check lies partly over a chip; without this it would swallow the clicks meant
            // for the chip's corner.
            m_chipCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The card's layout can move the area without the card being resized, and the check,
            // which is no child of the area, would then stay behind. eventFilter() makes it
            // follow.
            m_chipArea->installEventFilter(this);
        }
    }
    column->addSpacing(style::shop::cardGap);

    if (content) {
        column->addSpacing(style::shop::cardGap);
        QWidget *preview = nullptr;
        // HTML content gets the shared description view; other content is laid out here as an
        // optional description followed by one row per feature, each with a check mark.
        if (content->isHtml) {
            preview = planDescriptionView(content->html, plan.name);
        } else {
            preview = new QWidget;
            auto *lines = new QVBoxLayout(preview);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(3);
            if (content->description) {
                lines->addWidget(shopLabel(*content->description, style::TextRole::bodySmall,
                                           &ColorScheme::onSurfaceVariant, 600, true));
                lines->addSpacing(5);
            }
            for (const QString &text : content->featureLines) {
                auto *row = new QHBoxLayout;
                auto *check = new IconView(Icons::check, 15, &ColorScheme::primary);
                check->setContentsMargins(0, 1, 0, 0);
                row->addWidget(check, 0, Qt::AlignTop);
                row->addSpacing(6);
                QLabel *line =
                    shopLabel(text, style::TextRole::bodySmall, &ColorScheme::onSurfaceVariant, -1, true);
                line->setObjectName(QStringLiteral("planFeature"));
                row->addWidget(line, 1);
                lines->addLayout(row);
            }
            lines->addStretch(1);
        }
        if (fill) {
            // In the grid the description scrolls inside the card so the buy button keeps its place.
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(preview);
            // Neither the viewport nor the preview may paint a background, or it would cover the
            // card's own surface. QScrollArea::setWidget() switches auto-fill on for the widget it
            // is given, so the preview's must be switched off after that call.
            scroll->viewport()->setAutoFillBackground(false);
            preview->setAutoFillBackground(false);
            column->addWidget(scroll, 1);
        } else {
            column->addWidget(preview);
        }
    } else if (fill) {
        // With no content to take up the fixed height, this stretch keeps the buy button at the
        // bottom, in line with those of the other cards in the grid.
        column->addStretch(1);
    }
    column->addSpacing(style::shop::cardGap);

    m_buy = new ShopBusyButton(l10n.buy(), this);
    m_buy->setObjectName(QStringLiteral("planBuy"));
    m_buy->setFixedHeight(style::shop::buyButtonHeight);
    m_buy->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, style::shop::buyButtonRadius,
                     style::shop::buyLabelSize);
    m_buy->setLeadingIcon(Icons::shopping_cart, style::shop::buyIconSize, &ColorScheme::onPrimary);
    // A plan that is sold out or has no price yet can't be bought, so either is enough to keep the
    // button from being ready.
    m_buy->setReady(planStockOf(plan) != PlanStock::soldOut && !m_options.isEmpty());
    // The option is looked up at the time of the click, so the signal carries the period picked by
    // then and not the one the card started with.
    connect(m_buy, &QPushButton::clicked, this, [this] {
        if (const std::optional<PlanPriceOption> option = selectedOption())
            Q_EMIT buyRequested(m_plan.id, option->priceKey, option->months);
    });
    column->addWidget(m_buy);
    // Must come after the button is made, since syncPrice() writes to m_buy without a null test.
    // This first run also gives the chips their style sheets: their looks already stand at their
    // end values, so no animation would do it.
    syncPrice();
    // The chips' looks are made from the theme of the moment.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        for (int i = 0; i < m_chips.size(); ++i)
            applyChipLook(i);
    });
}

// Gives the plan's name with the picked price and period, or with the pending text when there are
// no options. syncPrice() also uses it to describe the buy button, so both say the same.
QString PlanCard::accessibleText() const
{
    const std::optional<PlanPriceOption> option = selectedOption();
    if (!option)
        return m_plan.name + QStringLiteral(", ") + appLocalizations().pricePending();
    return m_plan.name + QStringLiteral(", ") + formatShopCents(option->price) + QStringLiteral(", ") +
           option->label;
}

// Clamps the index, since selectOption() stores whatever it is given. When rebuildTabs() hands on
// index 3 to a card that now has two options, this gives option 1, the last one. Empty options are
// sorted out first because the clamp's upper bound would be -1.
std::optional<PlanPriceOption> PlanCard::selectedOption() const
{
    if (m_options.isEmpty())
        return std::nullopt;
    return m_options.at(std::clamp(m_selected, 0, int(m_options.size()) - 1));
}

// The index is kept as given, without a range check; those who read m_selected to reach an option
// or a chip clamp it themselves.
void PlanCard::selectOption(int index)
{
    m_selected = index;
    syncPrice();
}

void PlanCard::setLoading(bool loading)
{
    m_buy->setBusy(loading);
}

// Brings all that depends on the picked option in line with m_selected: accessible texts, price,
// suffix, chips and the check's place. The accessible texts come before the early return, so a
// card without options gets them too.
void PlanCard::syncPrice()
{
    // What Buy buys, which a reader hears on the card and on Buy.
    m_buy->setAccessibleDescription(accessibleShownName(accessibleText()));
    accessibleNameChanged();
    const std::optional<PlanPriceOption> option = selectedOption();
    if (!option || !m_price)
        return;
    m_price->setText(formatShopCents(option->price));
    m_suffix->setText(option->suffix);
    const int chosen = std::clamp(m_selected, 0, int(m_options.size()) - 1);
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool selected = i == chosen;
        m_chips.at(i)->setChosen(selected);
        // An animation is started just for a chip that isn't yet at its goal. Going from chip 0 to
        // chip 2 runs 0 back and 2 forward, while chip 1, already at 0, stays still.
        Animation *look = m_chipLooks.at(i);
        if (selected && look->value() < 1)
            look->forward();
        else if (!selected && look->value() > 0)
            look->reverse();
        // Also applied directly, because a chip that is already at its end value starts no
        // animation and would otherwise get no style here.
        applyChipLook(i);
    }
    placeChipCheck();
}

qreal PlanCard::chipSelection(int index) const
{
    return m_chipLooks.at(index)->value();
}

void PlanCard::applyChipLook(int index)
{
    // The way from the look of a chip to that of the selected one: border, fill and text colours, the
    // border's width, and the label's weight half-way.
    const qreal t = std::clamp<qreal>(m_chipLooks.at(index)->value(), 0, 1);
    const ColorScheme &colors = style::Theme::current().colors();
    const qreal tint = style::Theme::current().isDark() ? 0.18 : 0.08;
    const QColor border = style::lerpColor(style::withOpacity(colors.outline, 0.45), colors.primary, t);
    // The opacity grows with t, so an unselected chip has a fully transparent fill. Half-way in a
    // light theme it is 0.08 × 0.5 = 0.04, with a border of 1.25 px and the weight just turned to
    // 600.
    const QColor fill = style::withOpacity(colors.primary, tint * t);
    const QColor text = style::lerpColor(colors.onSurfaceVariant, colors.primary, t);
    QFont label = m_chips.at(index)->font();
    style::setTextPixelSize(label, style::shop::chipTextSize);
    style::setTextWeight(label, t >= 0.5 ? 600 : 500);
    // The placeholders are filled by number, not by where they stand in the text: the fifth
    // argument is the weight and the sixth the size, although %6 comes before %5.
    m_chips.at(index)->setStyleSheet(
        QStringLiteral("QPushButton { border: %1px solid %2; border-radius: 8px; background: %3; color: %4; "
                       "font-size: %6px; font-weight: %5; padding: 0 4px; }")
            .arg(QString::number(1 + 0.5 * t), shopCssColor(border), shopCssColor(fill), shopCssColor(text),
                 QString::number(int(label.weight())), QString::number(style::shop::chipTextSize)));
}

// Puts the check over the top right corner of the chosen chip. Chips sit in the area's coordinates
// while the check is a child of the card, hence the mapping. It has to run again whenever the
// choice, the chips' geometry or the area's place changes.
void PlanCard::placeChipCheck()
{
    if (!m_chipCheck)
        return;
    const int chosen = std::clamp(m_selected, 0, int(m_chips.size()) - 1);
    const QRect chip(m_chips.at(chosen)->mapTo(this, QPoint(0, 0)), m_chips.at(chosen)->size());
    const int side = style::shop::chipCheckSize;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: a chip at x 16 that
    // is 80 wide has right() 95 and its edge at 96. The check's own right edge then lies
    // chipCheckOutset past that.
    m_chipCheck->setGeometry(chip.right() + 1 + style::shop::chipCheckOutset - side,
                             chip.top() - style::shop::chipCheckRise, side, side);
    // The check and the chips' area are siblings, so the check has to be on top to be seen over
    // the chip.
    m_chipCheck->raise();
}

// Just watches the area and passes the event on, so the area still handles its own moves and
// resizes.
bool PlanCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chipArea && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeChipCheck();
    return QFrame::eventFilter(watched, event);
}

void PlanCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutChips();
}

// Cuts the labels to the chips' width, lays the chips out in rows and gives the area the height
// they need. It works from the area's present width, so it runs on each resize of the card.
void PlanCard::layoutChips()
{
    if (!m_chipArea)
        return;
    const int width = m_chipArea->width();
    const int gap = style::shop::chipGap;
    // Four to a row from 280 px, else three, whatever the labels; a label longer than its chip ends in
    // "…".
    m_chipColumns = width >= style::shop::chipFourColumnsWidth ? 4 : 3;
    // The gaps are taken off before dividing: 300 px with four columns and a gap of, say, 8 leaves
    // (300 − 24) / 4 = 69 px a chip. The lower bound of 1 keeps the width positive while the area
    // is still too narrow for its gaps.
    const int chipWidth = std::max(1, (width - (m_chipColumns - 1) * gap) / m_chipColumns);
    for (int i = 0; i < m_chips.size(); ++i) {
        const QString &label = m_options.at(i).label;
        const QFontMetricsF metrics(chipFont(m_chips.at(i)));
        const QString shown = metrics.elidedText(label, Qt::ElideRight, chipWidth - chipTextRoom);
        m_chips.at(i)->setText(shown);
        // The whole label goes into the tool tip when it was cut; an empty text clears the tip
        // again once a wider card shows the label in full.
        setPlainToolTip(m_chips.at(i), shown == label ? QString() : label);
    }
    int rows = 0;
    for (int i = 0; i < m_chips.size(); ++i) {
        // Filled row by row: with four columns, chip 5 goes to row 1, column 1.
        const int row = i / m_chipColumns;
        const int col = i % m_chipColumns;
        m_chips.at(i)->setGeometry(col * (chipWidth + gap), row * (style::shop::chipHeight + gap), chipWidth,
                                   style::shop::chipHeight);
        rows = row + 1;
    }
    // With no layout inside, the area can't tell the card's column how tall it is, so the height
    // is fixed here. Seven chips in four columns make two rows, which is two chip heights and one
    // gap.
    m_chipArea->setFixedHeight(rows * style::shop::chipHeight + std::max(0, rows - 1) * gap);
    placeChipCheck();
}

// ---- PlansPage ----

PlansPage::PlansPage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("plansPage"));
    const AppLocalizations &l10n = appLocalizations();

    // The order in which pages are added to this stack counts, since showState() picks them by
    // number: loading 0, error 1, empty 2 and the tabs 3.
    m_body = new QStackedWidget;
    m_errorLabel = addShopLoadingAndErrorPages(m_body, QStringLiteral("plans"), this, [this] { load(); });

    auto emptyView = [&l10n] {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("plansEmpty"));
        auto *layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        auto *mark = new QWidget;
        mark->setFixedSize(80, 80);
        paintShopFrame(mark, {&ColorScheme::surfaceContainerHighest, 0.6}, {}, 0, 20);
        auto *markLayout = new QVBoxLayout(mark);
        markLayout->setContentsMargins(0, 0, 0, 0);
        markLayout->addWidget(new IconView(Icons::search_off, 48, &ColorScheme::onSurfaceVariant), 0,
                              Qt::AlignCenter);
        layout->addWidget(mark, 0, Qt::AlignHCenter);
        layout->addSpacing(20);
        QLabel *title =
            shopLabel(l10n.noPlanUse(), style::TextRole::titleMedium, &ColorScheme::onSurface, 700);
        // The title and the hint are named so that retranslate() can find them; this view is made
        // once and, unlike the tabs, never built again.
        title->setObjectName(QStringLiteral("plansEmptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        layout->addSpacing(8);
        QLabel *hint = shopLabel(l10n.switchCategory(), style::TextRole::bodyMedium,
                                 &ColorScheme::onSurfaceVariant, -1, true);
        hint->setObjectName(QStringLiteral("plansEmptyHint"));
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint);
        layout->addStretch(1);
        return empty;
    };
    m_body->addWidget(emptyView());

    m_tabsView = new QWidget;
    auto *tabs = new QVBoxLayout(m_tabsView);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    m_filterBand = new QWidget;
    m_filterBand->setFixedHeight(style::shop::filterBandHeight);
    auto *band = new QHBoxLayout(m_filterBand);
    band->setContentsMargins(12, 10, 12, 10);
    m_filterBar = new PlansFilterBar;
    // Labels, pages and the values of Filter must keep the same order, because a tab's index is
    // cast straight to a Filter and a Filter to a page index.
    m_filterBar->setLabels({l10n.all(), l10n.periodic(), l10n.oneTimePrice()});
    connect(m_filterBar, &PlansFilterBar::tabTapped, this, [this](int i) { switchFilter(Filter(i)); });
    band->addWidget(m_filterBar);
    tabs->addWidget(m_filterBand);
    m_pages = new PagedView;
    for (int i = 0; i < 3; ++i) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A pull awaits load() itself and not refresh(), so it leaves the title bar's button and
        // spinner alone.
        new PullToRefresh(scroll, [this] { return load(); });
        m_tabScrolls.append(scroll);
        m_pages->addPage(scroll);
    }
    // The bar follows the pages and not the other way round: a tap just asks the pages to move,
    // and the bar's indicator then travels with the positions they report, as it does in a swipe.
    connect(m_pages, &PagedView::positionChanged, m_filterBar, &PlansFilterBar::setPosition);
    tabs->addWidget(m_pages, 1);
    m_body->addWidget(m_tabsView);

    const ShopRefreshAction refreshAction = makeShopRefreshAction(QStringLiteral("plans"), this, [this] { refresh(); });
    m_refreshButton = refreshAction.button;
    m_refreshSpinner = refreshAction.spinner;
    QWidget *action = refreshAction.widget;

    ScaffoldOptions frame;
    frame.body = m_body;
    frame.title = l10n.plans();
    frame.actions = {action};
    m_scaffold = new CommonScaffold(std::move(frame), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    syncFilterBar();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { syncFilterBar(); });
    showState();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { retranslate(); });
    // Comes last because a QCoro task runs at once up to its first suspension, and load() calls
    // showState() before that, which needs the whole stack in place.
    load();
}

// Texts of the widgets that stay are replaced in place. Cards are rebuilt just when there are
// loaded plans to show; during a load that is left to load(), which makes options and cards anew
// when it succeeds.
void PlansPage::retranslate()
{
    const AppLocalizations &l10n = appLocalizations();
    m_scaffold->setTitle(l10n.plans());
    if (auto *title = m_body->findChild<QLabel *>(QStringLiteral("plansEmptyTitle")))
        title->setText(l10n.noPlanUse());
    if (auto *hint = m_body->findChild<QLabel *>(QStringLiteral("plansEmptyHint")))
        hint->setText(l10n.switchCategory());
    m_filterBar->setLabels({l10n.all(), l10n.periodic(), l10n.oneTimePrice()});
    syncFilterBar();
    // The cards carry texts of their own (periods, buttons, empty tabs): they are made again, from options
    // whose period labels are read again too.
    if (!m_loading && !m_error && !m_all.isEmpty()) {
        // Has to come before rebuildTabs(), which hands the options in m_options to the new cards.
        priceOptions();
        rebuildTabs();
    }
}

void PlansPage::priceOptions()
{
    m_options.clear();
    for (const Plan &plan : std::as_const(m_all))
        m_options.insert(plan.id, planPriceOptions(plan));
}

const QList<Plan> &PlansPage::plans(Filter filter) const
{
    switch (filter) {
    case Filter::periodic:
        return m_periodic;
    case Filter::onetime:
        return m_onetime;
    case Filter::all:
        break;
    }
    return m_all;
}

// Returns the cards of a tab in the order of its plans, by the "order" property that rebuildTabs()
// sets on them. Until the first rebuild a tab has no content widget, and the list is empty.
QList<PlanCard *> PlansPage::cards(Filter filter) const
{
    QScrollArea *scroll = m_tabScrolls.at(int(filter));
    if (!scroll->widget())
        return {};
    QList<PlanCard *> found = scroll->widget()->findChildren<PlanCard *>();
    std::sort(found.begin(), found.end(), [](PlanCard *a, PlanCard *b) {
        return a->property("order").toInt() < b->property("order").toInt();
    });
    return found;
}

// The breakpoint itself still counts as narrow; two columns start one pixel above it.
// syncFilterBar() uses the same comparison, so the bar is capped in width exactly when the grid is
// in use.
int PlansPage::columns() const
{
    return width() > style::shop::wideBreakpoint ? 2 : 1;
}

// Fetches the plans and replaces all that is derived from them. Several loads may overlap, from
// the button, a pull, the error page or a change of account; the page, the generation and the
// sign-in are therefore noted before waiting and compared after it.
QCoro::Task<> PlansPage::load()
{
    QPointer<PlansPage> self(this);
    // Each load takes the next number. If load 4 is still waiting when load 5 starts, 4 finds
    // m_generation at 5 when it resumes and leaves without touching the state that 5 now owns.
    const quint64 generation = ++m_generation;
    const quint64 signIn = shopSignInNow();
    m_loading = true;
    m_error.reset();
    showState();
    std::optional<PlanResponse> response;
    // The failure is kept and dealt with after the handler, because C++ allows no co_await inside
    // a catch block and the way to the login page needs one.
    std::exception_ptr failure;
    try {
        auto fetching = shopServices().fetchPlans();
        response = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load owns the page now; this one's answer is stale.
    if (!self || generation != m_generation)
        co_return;
    // Asked for by an account that has left since: neither its plans nor its failure are the next one's.
    if (signIn != shopSignInNow()) {
        // The new account gets a load of its own, which takes a new generation and notes the new
        // sign-in.
        if (shopServices().hasSession())
            load();
        co_return;
    }
    if (failure) {
        // A session failure leads to the login page instead of an error text, as trying again
        // could not succeed without signing in.
        if (isShopSessionFailure(failure)) {
            auto navigating = shopServices().navigateToLogin();
            co_await std::move(navigating);
            co_return;
        }
        m_error = appLocalizations().gettingPlanInfoFailed();
        m_loading = false;
        showState();
        co_return;
    }
    // From here on the answer is known to be there, since a missing one would have left a failure.
    // The old contents and lists are emptied first, so plans that are gone leave nothing behind.
    m_contents.clear();
    m_all = response->data;
    m_periodic.clear();
    m_onetime.clear();
    priceOptions();
    for (const Plan &plan : std::as_const(m_all)) {
        if (plan.content && !plan.content->isEmpty())
            m_contents.insert(plan.id, parsePlanContent(*plan.content));
        // The two tests are independent: a plan that is both goes into both lists, and one that is
        // neither shows up under "all" alone.
        if (planIsPeriodic(plan))
            m_periodic.append(plan);
        if (planIsOneTime(plan))
            m_onetime.append(plan);
    }
    m_loading = false;
    // The cards are made before showState() brings the tabs to the front, so the old ones are not
    // shown again first.
    rebuildTabs();
    showState();
}

// The title bar button's load, with a spinner in the button's place until it ends. m_refreshing
// stops a second run from starting meanwhile, and the page may be gone after the wait, so it is
// tested before the widgets are used.
QCoro::Task<> PlansPage::refresh()
{
    if (m_refreshing)
        co_return;
    QPointer<PlansPage> self(this);
    m_refreshing = true;
    m_refreshButton->hide();
    m_refreshSpinner->show();
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    m_refreshing = false;
    m_refreshSpinner->hide();
    m_refreshButton->show();
}

// Fetches a plan's details and opens them with the period picked on the card. The guard is per
// plan: a second request for the same plan is dropped while one is running, but another plan can
// be fetched at the same time.
QCoro::Task<> PlansPage::openPlanDetail(qint64 planId, std::optional<QString> periodType,
                                        std::optional<int> periodMonths)
{
    if (m_detailLoading.contains(planId))
        co_return;
    QPointer<PlansPage> self(this);
    setDetailLoading(planId, true);
    std::optional<PlanDetail> detail;
    std::exception_ptr failure;
    try {
        auto fetching = shopServices().fetchPlanDetail(planId);
        detail = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the outcome is looked at, so the plan's buttons come back to life on each of
    // the ways out below.
    setDetailLoading(planId, false);
    if (detail) {
        // Without a number of months the field keeps the default that PlanDefaultChoice gives it.
        PlanDefaultChoice choice{.periodType = periodType};
        if (periodMonths)
            choice.periodMonths = *periodMonths;
        showPlanDetailPage(this, m_store, *detail, choice);
        Q_EMIT planDetailOpened(planId);
        co_return;
    }
    if (isShopSessionFailure(failure)) {
        auto navigating = shopServices().navigateToLogin();
        co_await std::move(navigating);
        co_return;
    }
    showNotifier(shopFailureText(appLocalizations().gettingPlanInfoFailed(), shopFailureMessage(failure)),
                 std::nullopt, StatusManager::messageDuration, MessageTone::themeError);
}

void PlansPage::switchFilter(Filter filter)
{
    const qreal at = m_pages->position();
    // Ignores a tap on the tab that is already at rest. In the middle of a swipe, at 1.4 say, tab
    // 1 is the nearest but 0.4 away, so a tap on it still moves the pages back to 1.
    if (std::lround(at) == int(filter) && std::abs(at - int(filter)) < 0.01)
        return;
    m_pages->animateToPage(int(filter), style::pagedView::tabMove);
}

PlansPage::Filter PlansPage::filter() const
{
    return Filter(m_pages->currentIndex());
}

qreal PlansPage::pagePosition() const
{
    return m_pages->position();
}

void PlansPage::setDetailLoading(qint64 planId, bool loading)
{
    // Nothing to do when the set already says so, which spares the search through the cards.
    if (loading == m_detailLoading.contains(planId))
        return;
    if (loading)
        m_detailLoading.insert(planId);
    else
        m_detailLoading.remove(planId);
    // Only the cards of this plan change.
    for (int i = 0; i < 3; ++i) {
        // A plan has a card under "all" and another in each list it belongs to, so all three tabs
        // are searched for it.
        for (PlanCard *card : cards(Filter(i))) {
            if (card->planId() == planId)
                card->setLoading(loading);
        }
    }
}

// Loading goes before an error, and an error before the plans: after a failed reload m_all may
// still hold the earlier plans, yet the error page shows. The empty page stands for no plans at
// all; a single empty tab has its own text from rebuildTabs().
void PlansPage::showState()
{
    if (m_loading)
        m_body->setCurrentIndex(0);
    else if (m_error) {
        m_errorLabel->setText(*m_error);
        m_body->setCurrentIndex(1);
    } else if (m_all.isEmpty())
        m_body->setCurrentIndex(2);
    else
        m_body->setCurrentIndex(3);
}

void PlansPage::syncFilterBar()
{
    // Setting new labels or a new width doesn't move the pages, so the position is read from them
    // again to keep the indicator on the page shown.
    m_filterBar->setPosition(m_pages->position());
    const bool wide = width() > style::shop::wideBreakpoint;
    // QWIDGETSIZE_MAX is Qt's value for "no maximum", which lifts the cap again when the window
    // gets narrow.
    m_filterBar->setMaximumWidth(wide ? style::shop::filterTrackMaxWidth : QWIDGETSIZE_MAX);
}

// Makes the content of all three tabs anew from the lists, m_options and m_contents, which must be
// up to date by now. It runs after a load, on a change of language and when the number of columns
// changes.
void PlansPage::rebuildTabs()
{
    const int cols = columns();
    // Remembered so that resizeEvent() can tell whether a new width calls for other columns.
    m_builtColumns = cols;
    const bool fill = cols == 2;
    for (int i = 0; i < 3; ++i) {
        const QList<Plan> &list = plans(Filter(i));
        // A card made again for the same plan keeps the period picked on it.
        QHash<qint64, int> picked;
        // Read from the old cards, so this must happen before their content is taken out of the
        // scroll area below.
        for (const PlanCard *card : cards(Filter(i)))
            picked.insert(card->planId(), card->selectedIndex());
        auto *content = new QWidget;
        if (list.isEmpty()) {
            auto *layout = new QVBoxLayout(content);
            auto *empty = shopLabel(appLocalizations().noPlanUse(), style::TextRole::titleMedium,
                                    &ColorScheme::onSurface, 700);
            empty->setObjectName(QStringLiteral("plansTabEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            layout->addStretch(1);
            layout->addWidget(empty);
            QLabel *hint = shopLabel(appLocalizations().switchCategory(), style::TextRole::bodyMedium,
                                     &ColorScheme::onSurfaceVariant);
            hint->setAlignment(Qt::AlignCenter);
            layout->addWidget(hint);
            layout->addStretch(1);
        } else {
            auto *grid = new QGridLayout(content);
            grid->setContentsMargins(12, 4, 12, 16);
            grid->setHorizontalSpacing(style::shop::gridGap);
            grid->setVerticalSpacing(fill ? style::shop::gridGap : style::shop::listGap);
            for (int n = 0; n < list.size(); ++n) {
                const Plan &plan = list.at(n);
                // A plan without an entry in m_options gets an empty list, which the card shows as
                // a pending price.
                auto *card = new PlanCard(plan, m_options.value(plan.id),
                                          m_contents.contains(plan.id) ? std::optional(m_contents.value(plan.id))
                                                                       : std::nullopt,
                                          fill);
                card->setProperty("order", n);
                if (const auto kept = picked.constFind(plan.id); kept != picked.cend())
                    card->selectOption(*kept);
                if (fill)
                    card->setFixedHeight(style::shop::gridCellHeight);
                // A new card knows nothing of a detail request already under way, so it takes over
                // the busy state from m_detailLoading; setDetailLoading() will later find it by
                // its plan and clear it.
                card->setLoading(m_detailLoading.contains(plan.id));
                connect(card, &PlanCard::buyRequested, this,
                        [this](qint64 planId, const QString &periodType, int months) {
                            openPlanDetail(planId, periodType, months);
                        });
                // Cards fill the grid row by row: with two columns, plan 3 lands in row 1, column
                // 1.
                grid->addWidget(card, n / cols, n % cols, Qt::AlignTop);
            }
            for (int c = 0; c < cols; ++c)
                grid->setColumnStretch(c, 1);
            // The row after the last takes the spare height, so few cards stay at the top. Five
            // plans in two columns give (5 + 1) / 2 = 3, and the cards fill rows 0 to 2.
            grid->setRowStretch(int((list.size() + cols - 1) / cols), 1);
        }
        // setWidget() would delete the old content on the spot. Taking it out first and using
        // deleteLater() puts that off until control is back in the event loop, so an old card
        // isn't destroyed while still handling an event.
        QWidget *old = m_tabScrolls.at(i)->takeWidget();
        m_tabScrolls.at(i)->setWidget(content);
        if (old)
            old->deleteLater();
    }
}

void PlansPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncFilterBar();
    // Cards are rebuilt just when the column count changes, as within the same count the layouts
    // adapt by themselves. During a load it is left out, because load() builds with the width of
    // the moment when it succeeds.
    if (!m_all.isEmpty() && !m_loading && columns() != m_builtColumns)
        rebuildTabs();
}

// Makes the plans page reachable through Navigation and lets the subscription card open a plan's
// details. It has to run before either is used.
void registerShopPages(store::Store &store)
{
    // The page builder keeps this address and uses it each time a page is made, so the store must
    // outlive the registration.
    store::Store *shared = &store;
    Navigation::setPageBuilder(PageLabel::plans,
                               [shared](QWidget *parent) -> QWidget * { return new PlansPage(*shared, parent); });
    subscriptionCardServices().showPlanDetail = [](QWidget *context, store::Store &store, const PlanDetail &plan,
                                                   const PlanDefaultChoice &choice) {
        showPlanDetailPage(context, store, plan, choice);
    };
}
