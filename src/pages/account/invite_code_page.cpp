/*
 * Runs the invitation page: it loads the codes, the statistics and the account's balances, and
 * lets the user create, copy and save codes and move or withdraw commission. State lives in plain
 * members; view() and commissionView() derive the visible state from them, and showState() and
 * showCommissionState() apply it, so code changes the members first and then calls these. Loads
 * are coroutines that check after a wait whether the page still exists and whether a newer load
 * has begun. The cards above the tabs are rebuilt from the data, while the tab card and its
 * records stay. Withdraw and transfer share one throttled path that lasts as long as their dialog.
 */
#include "pages/account/invite_code_page.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/account/account_centre_links.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_link.h"
#include "pages/home/user_subscription_card_kit.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/status_manager.h"
#include "state.h"
#include "widgets/common_dropdown.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/elided_label.h"
#include "widgets/elided_text.h"
#include "widgets/icon_button.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/paged_view.h"
#include "widgets/picker.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/qr_code_view.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens_refresh.h"
#include "widgets/theme_follow.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// The wait between a tap on save and the drawing of the QR box to an image.
constexpr auto kSaveDelay = 100ms;
constexpr auto kFrequentToast = 1000ms;

const ColorScheme &inviteColors()
{
    return style::Theme::current().colors();
}

std::chrono::milliseconds now()
{
    return appClock().now();
}

QString failureText(const std::exception_ptr &error)
{
    // Drops the prefix wherever it occurs in the message, so the user reads only the reason.
    return exceptionMessage(error).remove(QStringLiteral("Exception: "));
}

// A tile of a figure: icon, one-line label and the value in the tile's colour. Half a 400 px page holds
// the longest English label ("Pending Commission") whole beside the icon; a longer one ends in "…".
QWidget *statTile(IconName icon, const QString &label, const QString &value, std::function<QColor()> color,
                  QLabel **valueLabel, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("statTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(6);
    row->addWidget(new IconView(icon, 20, color, tile), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ElidedLabel(label, tile);
    name->setObjectName(QStringLiteral("statLabel"));
    name->setFont(style::Theme::current().font(style::TextRole::labelMedium));
    setAccountLabelColor(name, inviteColors().onSurfaceVariant);
    texts->addWidget(name);
    auto *figure = accountLabel(value, style::TextRole::titleMedium, tile);
    figure->setFont(accountFont(style::TextRole::titleMedium, 700));
    // The figure gets the colour of this moment, while the icon gets the function itself. A theme
    // change therefore has to rebuild the tile, which the page does through showState().
    setAccountLabelColor(figure, color());
    texts->addWidget(figure);
    row->addLayout(texts, 1);
    if (valueLabel)
        *valueLabel = figure;
    tile->setAutoFillBackground(false);
    return tile;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = accountLabel(text, style::TextRole::titleMedium, parent);
    label->setFont(accountFont(style::TextRole::titleMedium, 700));
    return label;
}

// One tab of the tab card: icon and label, underlined while selected.
class TabButton : public QAbstractButton
{
  public:
    TabButton(IconName icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setCheckable(true);
        // Exclusive among the buttons of one parent: checking one tab unchecks the other, which is
        // why the page only ever calls setChecked(true).
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(InviteCodePage::tabBarHeight);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = inviteColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isChecked() ? c.primary : c.onSurfaceVariant;
        // The chosen tab is marked by its colour and the line under it; both in the label role's weight,
        // so a label that fits the tab fits it chosen too.
        const QFont font = accountFont(style::TextRole::labelLarge, 500);
        const QFontMetricsF fm(font);
        // The label takes the tab's width beside the icon; one too long for a line takes two, as far as the
        // tab's height allows, before it is cut.
        const qreal lineHeight = fm.height();
        // One line at least and two at most. At a height of 48 with lines of 20, (48 - 6) / 20
        // gives 2; at a height of 40 it gives 1.
        const int lines = std::max(1, std::min(2, int((height() - 6) / lineHeight)));
        const TextBlock block =
            layoutTextBlock(text(), font, lineHeight, std::max(1, width() - 24 - 4), lines);
        // The icon of 18, a gap of 6 and the laid out text are centred as one group; the 24 used
        // below is that icon and gap.
        const qreal contentWidth = 18 + 6 + block.width;
        const qreal left = (width() - contentWidth) / 2;
        paintIcon(painter, m_icon, QRectF(left, (height() - 18) / 2.0, 18, 18), ink);
        paintTextBlock(painter, block, QRectF(left + 24, (height() - block.height()) / 2.0, block.width + 1, block.height()),
                       ink);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.primary);
            painter.drawRoundedRect(QRectF(width() * 0.2, height() - 3, width() * 0.6, 3), 1.5, 1.5);
        }
    }

  private:
    IconName m_icon;
};

// The fields of the withdraw and transfer dialogs, reached by name from the submit steps.
struct FormParts
{
    QComboBox *method = nullptr;
    QLineEdit *input = nullptr;
    QLabel *error = nullptr;
    QWidget *progress = nullptr;
    QList<QAbstractButton *> actions;
};

// Finds the fields by object name, so the names set in showWithdrawDialog and showTransferDialog
// must match these. A field the form lacks comes back null: the transfer form has no method and no
// error label.
FormParts formParts(QWidget *form)
{
    FormParts parts;
    parts.method = form->findChild<QComboBox *>(QStringLiteral("withdrawMethod"));
    parts.input = form->findChild<QLineEdit *>(QStringLiteral("formInput"));
    parts.error = form->findChild<QLabel *>(QStringLiteral("formError"));
    parts.progress = form->findChild<QWidget *>(QStringLiteral("formProgress"));
    return parts;
}

QString balanceLine(const std::optional<UserInfo> &user)
{
    // Without a loaded user the line shows an amount of zero.
    return appLocalizations().currentCommissionBalance() + QStringLiteral(":") +
           formatMoney(user ? user->commissionBalance : 0);
}

} // namespace

// ---- Helpers -----------------------------------------------------------------------------------------

std::optional<qint64> transferAmountCents(const QString &input)
{
    bool ok = false;
    const double amount = input.trimmed().toDouble(&ok);
    // Text that is no number, zero and negative amounts are refused. The test is written as a
    // negation so that NaN, which compares false with everything, is refused too.
    if (!ok || !(amount > 0))
        return std::nullopt;
    // Rounds instead of cutting off, because a decimal amount is rarely exact in a double: 0.29 *
    // 100 comes out just below 29 and would be cut to 28.
    return std::llround(amount * 100);
}

// ---- InviteCodePage ----------------------------------------------------------------------------------

InviteCodePage::InviteCodePage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("inviteCodePage"));
    const AppLocalizations &l = appLocalizations();
    // One of four views shows at a time: loading, error, empty or content. showState() picks it.
    m_states = new QStackedLayout(this);

    m_loadingView = new QWidget(this);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addWidget(new HomeCardSpinner(32, 3, m_loadingView), 0, Qt::AlignCenter);
    m_states->addWidget(m_loadingView);

    m_errorView = new QWidget(this);
    auto *error = new QVBoxLayout(m_errorView);
    error->setContentsMargins(24, 24, 24, 24);
    error->addStretch(1);
    m_errorLabel = accountLabel(QString(), style::TextRole::bodyLarge, m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    error->addWidget(m_errorLabel);
    auto *retry =
        new AccountButton(AccountButton::Look::filled, l.retry(), Icons::refresh, m_errorView);
    retry->setObjectName(QStringLiteral("retryButton"));
    setTranslatedText(retry, &MessageAccessors::retry);
    m_retry = retry;
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    connect(retry, &QAbstractButton::clicked, this, [this] { fetchData(); });
    m_states->addWidget(m_errorView);

    m_emptyView = new QWidget(this);
    auto *empty = new QVBoxLayout(m_emptyView);
    QLabel *emptyText = accountLabel(QString(), style::TextRole::bodyLarge, m_emptyView);
    setTranslatedText(emptyText, &MessageAccessors::noMessage);
    empty->addWidget(emptyText, 0, Qt::AlignCenter);
    m_states->addWidget(m_emptyView);

    m_contentView = new QScrollArea(this);
    m_contentView->setWidgetResizable(true);
    m_contentView->setFrameShape(QFrame::NoFrame);
    m_contentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() hands it to the scroll area, which then owns it.
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 12, 12, 24);
    column->setSpacing(8);
    m_contentView->setWidget(m_content);
    m_contentView->viewport()->setAutoFillBackground(false);
    m_states->addWidget(m_contentView);
    new PullToRefresh(m_contentView, [this] { return pullMainContent(); });

    // The tab card stays for the page's life: the commission records are loaded once.
    auto *tabCard = new AccountCard(m_content);
    tabCard->setObjectName(QStringLiteral("tabCard"));
    auto *tabColumn = new QVBoxLayout(tabCard);
    tabColumn->setContentsMargins(0, 4, 0, 8);
    tabColumn->setSpacing(0);
    auto *tabBar = new QHBoxLayout;
    tabBar->setContentsMargins(4, 0, 4, 0);
    auto *codesTab = new TabButton(Icons::code, tabCard);
    setTranslatedText(codesTab, &MessageAccessors::inviteCodeList);
    codesTab->setChecked(true);
    auto *recordsTab = new TabButton(Icons::receipt_long, tabCard);
    setTranslatedText(recordsTab, &MessageAccessors::commissionRecords);
    recordsTab->setObjectName(QStringLiteral("commissionTab"));
    tabBar->addWidget(codesTab);
    tabBar->addWidget(recordsTab);
    // The position in this list is the page number in m_tabPages, 0 for the codes and 1 for the
    // records; the tab handlers index both with the same number.
    m_tabButtons = {codesTab, recordsTab};
    tabColumn->addLayout(tabBar);
    // The two tab pages lie side by side: a tap on a tab moves there, a swipe pages between them.
    m_tabPages = new PagedView(tabCard);
    m_tabPages->setObjectName(QStringLiteral("invitePages"));
    m_tabPages->setFixedHeight(tabPageHeight);
    auto *codesPage = new QWidget;
    codesPage->setObjectName(QStringLiteral("codesPage"));
    // An empty column for now: rebuildContent() fills it, and its cast relies on the layout being
    // a QVBoxLayout.
    new QVBoxLayout(codesPage);
    m_tabPages->addPage(codesPage);

    auto *recordsPage = new QWidget;
    // showCommissionState() picks these pages by number, so the order in which they are added is
    // fixed: 0 loading, 1 error, 2 the list, 3 empty.
    m_commissionStates = new QStackedLayout(recordsPage);
    auto *recordsLoading = new QWidget(recordsPage);
    (new QVBoxLayout(recordsLoading))
        ->addWidget(new HomeCardSpinner(28, 3, recordsLoading), 0, Qt::AlignCenter);
    m_commissionStates->addWidget(recordsLoading);
    auto *recordsError = new QWidget(recordsPage);
    auto *recordsErrorColumn = new QVBoxLayout(recordsError);
    recordsErrorColumn->addStretch(1);
    m_commissionErrorLabel = accountLabel(QString(), style::TextRole::bodyMedium, recordsError);
    m_commissionErrorLabel->setWordWrap(true);
    m_commissionErrorLabel->setAlignment(Qt::AlignCenter);
    recordsErrorColumn->addWidget(m_commissionErrorLabel);
    auto *recordsRetry =
        new AccountButton(AccountButton::Look::tonal, l.retry(), Icons::refresh, recordsError);
    recordsRetry->setObjectName(QStringLiteral("commissionRetry"));
    setTranslatedText(recordsRetry, &MessageAccessors::retry);
    recordsRetry->setCompact(true);
    connect(recordsRetry, &QAbstractButton::clicked, this, [this] { fetchCommissionRecords(); });
    recordsErrorColumn->addWidget(recordsRetry, 0, Qt::AlignHCenter);
    recordsErrorColumn->addStretch(1);
    m_commissionStates->addWidget(recordsError);
    auto *recordsList = new QWidget(recordsPage);
    auto *recordsColumn = new QVBoxLayout(recordsList);
    recordsColumn->setContentsMargins(12, 8, 12, 0);
    m_commissionHeader = accountLabel(QString(), style::TextRole::titleSmall, recordsList);
    recordsColumn->addWidget(m_commissionHeader);
    auto *list = new CommissionRecordsList(recordsList);
    m_commissionList = list;
    m_commissionModel = list->recordsModel();
    // A pull on the records reloads the records alone; the balances and codes are left as they
    // are.
    new PullToRefresh(list, [this] { return fetchCommissionRecords(); });
    recordsColumn->addWidget(m_commissionList, 1);
    m_commissionStates->addWidget(recordsList);
    auto *recordsEmpty = new QWidget(recordsPage);
    auto *recordsEmptyColumn = new QVBoxLayout(recordsEmpty);
    recordsEmptyColumn->addStretch(1);
    recordsEmptyColumn->addWidget(
        new IconView(
            Icons::receipt_long, 40, [] { return inviteColors().outline; }, recordsEmpty),
        0, Qt::AlignHCenter);
    QLabel *recordsEmptyText = accountLabel(QString(), style::TextRole::bodyMedium, recordsEmpty);
    setTranslatedText(recordsEmptyText, &MessageAccessors::noCommissionRecords);
    recordsEmptyColumn->addWidget(recordsEmptyText, 0, Qt::AlignHCenter);
    recordsEmptyColumn->addStretch(1);
    m_commissionStates->addWidget(recordsEmpty);
    m_tabPages->addPage(recordsPage);
    tabColumn->addWidget(m_tabPages);
    // The tab card and the stretch after it must remain the last two items of the column:
    // rebuildContent() removes everything before the last two.
    column->addWidget(tabCard);
    column->addStretch(1);
    connect(codesTab, &QAbstractButton::clicked, this, [this] { setCurrentTab(0); });
    connect(recordsTab, &QAbstractButton::clicked, this, [this] { setCurrentTab(1); });
    // The tab bar follows a swipe as it goes (a tapped tab is marked at once); the page acts on the tab
    // once the pages are at rest.
    connect(m_tabPages, &PagedView::positionChanged, this, [this] {
        // While a tapped tab is being moved to, the positions passed on the way are ignored, so
        // the mark does not jump back to the tab being left.
        if (!m_tappedTab)
            m_tabButtons.value(m_tabPages->currentIndex())->setChecked(true);
    });
    connect(m_tabPages, &PagedView::settled, this, [this](int tab) { handleTabChange(tab); });

    // Made without a parent, since it is meant for the bar of the frame around the page, as
    // inSheet() shows. The destructor deals with one that no frame took.
    auto *refresh = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh);
    refresh->setObjectName(QStringLiteral("inviteRefresh"));
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { refreshAll(); });
    // Amounts in the cards are finished texts holding the old symbol, so the cards are built
    // again. The records are formatted while they are painted, so a repaint is enough there.
    m_currencyListen = m_store.listen(currencySymbolProvider, [this](const QString *, const QString &) {
        if (view() == View::content)
            rebuildContent();
        m_commissionList->viewport()->update();
    });
    // Puts both stacks in a state that fits the members before the first load begins.
    showCommissionState();
    showState();
    // The content is made with the colours and texts of the moment: it is made again for new ones.
    const auto renew = [this] {
        // Rebuilds the cards only when content is showing; in the other states the next successful
        // load builds them with the theme and language of that time.
        showState();
        showCommissionState();
    };
    connect(&style::Theme::current(), &style::Theme::changed, this, renew);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, renew);
    fetchData();
}

// A button that a frame has taken has a parent that deletes it. Without a parent nothing else
// would, so it is deleted here. The pointer is null by now if the frame went first.
InviteCodePage::~InviteCodePage()
{
    // The refresh action lives in the frame's bar, which may outlive the page by a moment.
    if (m_refresh && !m_refresh->parent())
        delete m_refresh.data();
}

// Puts the page in a sheet, with the page's refresh button among the sheet's actions. The title is
// passed as a function, so it can be asked for again in another language.
QWidget *InviteCodePage::inSheet(SheetType type, store::Store &store)
{
    auto *page = new InviteCodePage(store);
    return new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().inviteCodeManagement(); },
                                     {page->refreshButton()});
}

// The order of the tests is the precedence: loading hides an error, and an error hides data left
// from an earlier load. A result of content guarantees that m_data is set, which rebuildContent()
// relies on.
InviteCodePage::View InviteCodePage::view() const
{
    if (m_loading)
        return View::loading;
    if (m_error)
        return View::error;
    if (!m_data)
        return View::empty;
    return View::content;
}

// Same precedence as view(). Records not yet asked for and an answer without records both count as
// empty; m_commission tells them apart where it matters.
InviteCodePage::CommissionView InviteCodePage::commissionView() const
{
    if (m_commissionLoading)
        return CommissionView::loading;
    if (m_commissionError)
        return CommissionView::error;
    if (m_commission && !m_commission->data.isEmpty())
        return CommissionView::records;
    return CommissionView::empty;
}

void InviteCodePage::showState()
{
    // Off while either load runs. showCommissionState() applies the same rule, so whichever load
    // ends last turns the button on again.
    if (m_refresh)
        m_refresh->setEnabled(!m_loading && !m_commissionLoading);
    switch (view()) {
    case View::loading:
        m_states->setCurrentWidget(m_loadingView);
        break;
    case View::error:
        m_errorLabel->setText(m_error.value_or(QString()));
        setAccountLabelColor(m_errorLabel, inviteColors().error);
        m_states->setCurrentWidget(m_errorView);
        break;
    case View::empty:
        m_states->setCurrentWidget(m_emptyView);
        break;
    case View::content:
        // Built before the view is switched, so the old figures do not show for a moment. Each
        // call builds the cards anew, so pointers to them must not be kept across it.
        rebuildContent();
        m_states->setCurrentWidget(m_contentView);
        break;
    }
}

void InviteCodePage::showCommissionState()
{
    if (m_refresh)
        m_refresh->setEnabled(!m_loading && !m_commissionLoading);
    switch (commissionView()) {
    case CommissionView::loading:
        m_commissionStates->setCurrentIndex(0);
        break;
    case CommissionView::error:
        m_commissionErrorLabel->setText(m_commissionError.value_or(QString()));
        setAccountLabelColor(m_commissionErrorLabel, inviteColors().error);
        m_commissionStates->setCurrentIndex(1);
        break;
    case CommissionView::records:
        // With 12 records the header ends in " (12)". It is set here, so a change of language
        // renews it through this function.
        m_commissionHeader->setText(appLocalizations().commissionRecords() + QStringLiteral(" (") +
                                    QString::number(m_commission->data.size()) + u')');
        m_commissionStates->setCurrentIndex(2);
        break;
    case CommissionView::empty:
        m_commissionStates->setCurrentIndex(3);
        break;
    }
}

// Answers a tap. m_tappedTab has to be set before the move starts, because the move itself reports
// positions and the handler for those must already ignore them.
void InviteCodePage::setCurrentTab(int tab)
{
    m_tappedTab = tab;
    m_tabButtons.value(tab)->setChecked(true);
    m_tabPages->animateToPage(tab, style::pagedView::tabMove);
}

// Runs once the pages are at rest, after a tap or a swipe alike. It marks the tab again because
// the pages may have come to rest on another one than the tapped tab.
void InviteCodePage::handleTabChange(int tab)
{
    m_tappedTab.reset();
    m_tabButtons.value(tab)->setChecked(true);
    m_tab = tab;
    // The records load on the first visit, and again after a failed load.
    if (tab == 1 && !m_commission && !m_commissionLoading)
        fetchCommissionRecords();
}

// Null while no content has been built and when the account already has the greatest number of
// codes; callers must check.
AccountButton *InviteCodePage::createButton() const
{
    return m_createButton;
}

// In the order the tiles are made: invite count, commission rate, total commission, pending
// commission.
QStringList InviteCodePage::statisticsTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_statLabels)
        texts.append(label->text());
    return texts;
}

// Reads the list's model, so it is empty when there are no codes and hence no list.
QStringList InviteCodePage::codeTexts() const
{
    QStringList texts;
    if (m_codesList) {
        for (const InviteCode &code : m_codesList->codesModel()->codes())
            texts.append(code.code);
    }
    return texts;
}

namespace {

// Takes a rebuilt row off the screen at once, nested rows (a header's label and button) included; the
// widgets themselves go when the event loop next turns.
void dropLayoutItem(QLayoutItem *item)
{
    if (QWidget *gone = item->widget()) {
        gone->hide();
        // Deferred, because the widget may still be handling the event that led to the rebuild.
        // Deleting the layout item alone would leave the widget alive.
        gone->deleteLater();
    } else if (QLayout *inner = item->layout()) {
        // Emptied from the front until nothing is left; the nested layout is itself the item that
        // is deleted at the end.
        while (QLayoutItem *child = inner->takeAt(0))
            dropLayoutItem(child);
    }
    delete item;
}

} // namespace

// Makes the account card, the statistics card and the codes tab from m_data and m_user. It must
// run only while view() is content, since it reads m_data without a check.
void InviteCodePage::rebuildContent()
{
    const AppLocalizations &l = appLocalizations();
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    // Everything above the tab card is made again.
    while (column->count() > 2)
        dropLayoutItem(column->takeAt(0));
    // The labels of the old cards are on their way out, so the list must be emptied or
    // statisticsTexts() would read deleted widgets.
    m_statLabels.clear();
    // The place of the next card in the column. The statistics go to 1 below the account card, or
    // to 0 when there is no user.
    int at = 0;
    // Cleared so that syncActionButtons() cannot reach the old buttons if no account card is made
    // this time.
    m_transferButton = nullptr;
    m_withdrawButton = nullptr;
    if (m_user) {
        auto *card = new AccountCard(m_content);
        card->setObjectName(QStringLiteral("accountCard"));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(12, 12, 12, 14);
        cardColumn->setSpacing(10);
        cardColumn->addWidget(heading(l.accountInfo(), card));
        auto *tiles = new QHBoxLayout;
        tiles->setSpacing(0);
        tiles->addWidget(statTile(
                             Icons::account_balance_wallet, l.balance(), formatMoney(m_user->balance),
                             [] { return inviteColors().primary; }, nullptr, card),
                         1);
        tiles->addWidget(statTile(
                             Icons::people, l.commissionBalance(),
                             formatMoney(m_user->commissionBalance), [] { return inviteColors().secondary; },
                             nullptr, card),
                         1);
        cardColumn->addLayout(tiles);
        auto *buttons = new QHBoxLayout;
        m_transferButton =
            new AccountButton(AccountButton::Look::outlined, l.transfer(), Icons::swap_horiz, card);
        m_transferButton->setObjectName(QStringLiteral("transferButton"));
        m_withdrawButton =
            new AccountButton(AccountButton::Look::filled, l.withdraw(), Icons::account_balance, card);
        m_withdrawButton->setObjectName(QStringLiteral("withdrawButton"));
        buttons->addWidget(m_transferButton, 1);
        buttons->addWidget(m_withdrawButton, 1);
        cardColumn->addLayout(buttons);
        connect(m_transferButton, &QAbstractButton::clicked, this, [this] { handleTransferButtonClick(); });
        connect(m_withdrawButton, &QAbstractButton::clicked, this, [this] { handleWithdrawButtonClick(); });
        column->insertWidget(at++, card);
        // The new buttons know nothing of a running action. This gives them its busy state, so a
        // rebuild under an open dialog does not free the button.
        syncActionButtons();
    }

    const InviteCodeResponse &data = *m_data;
    auto *stats = new AccountCard(m_content);
    stats->setObjectName(QStringLiteral("statisticsCard"));
    auto *statsColumn = new QVBoxLayout(stats);
    statsColumn->setContentsMargins(12, 12, 12, 12);
    statsColumn->setSpacing(4);
    statsColumn->addWidget(heading(l.inviteStatistics(), stats));
    // statTile() writes the tile's value label here and each call overwrites it, so it is appended
    // to m_statLabels before the next tile is made.
    QLabel *value = nullptr;
    auto *first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(statTile(
                         Icons::people, l.inviteCount(), QString::number(data.inviteCount()),
                         [] { return inviteColors().primary; }, &value, stats),
                     1);
    m_statLabels.append(value);
    first->addWidget(statTile(
                         Icons::data_usage, l.commissionRate(),
                         QString::number(data.commissionRate()) + u'%',
                         [] { return inviteColors().secondary; }, &value, stats),
                     1);
    m_statLabels.append(value);
    statsColumn->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(0);
    second->addWidget(statTile(
                          Icons::account_balance_wallet, l.totalCommission(), formatMoney(data.totalCommission()),
                          [] {
                              // A scheme without a valid tertiary colour falls back to the
                              // secondary one.
                              const QColor tertiary = inviteColors().tertiary;
                              return tertiary.isValid() ? tertiary : inviteColors().secondary;
                          },
                          &value, stats),
                      1);
    m_statLabels.append(value);
    second->addWidget(statTile(
                          Icons::schedule, l.pendingCommission(), formatMoney(data.pendingCommission()),
                          [] { return inviteColors().error; }, &value, stats),
                      1);
    m_statLabels.append(value);
    statsColumn->addLayout(second);
    column->insertWidget(at++, stats);

    // The codes tab.
    QWidget *codesPage = m_tabPages->page(0);
    auto *codesColumn = static_cast<QVBoxLayout *>(codesPage->layout());
    while (QLayoutItem *item = codesColumn->takeAt(0))
        dropLayoutItem(item);
    codesColumn->setContentsMargins(12, 8, 12, 8);
    codesColumn->setSpacing(8);
    auto *header = new QHBoxLayout;
    auto *count =
        new ElidedLabel(l.inviteCodeList() + QStringLiteral(" (") + QString::number(data.codes.size()) + u')',
                        codesPage);
    count->setFont(style::Theme::current().font(style::TextRole::titleSmall));
    header->addWidget(count, 1);
    // Stays null when the limit is reached: with maxCodes codes or more the header holds only the
    // count.
    m_createButton = nullptr;
    if (data.codes.size() < maxCodes) {
        m_createButton =
            new AccountButton(AccountButton::Look::tonal, l.createInviteCode(), Icons::add, codesPage);
        m_createButton->setObjectName(QStringLiteral("createInviteCode"));
        m_createButton->setCompact(true);
        m_createButton->setEnabled(!m_loading);
        connect(m_createButton, &QAbstractButton::clicked, this, [this] { createInviteCode(); });
        header->addWidget(m_createButton);
    }
    codesColumn->addLayout(header);
    // Must be cleared before the return for an empty list, or codeTexts() would use the list that
    // has just been dropped.
    m_codesList = nullptr;
    if (data.codes.isEmpty()) {
        codesColumn->addStretch(1);
        codesColumn->addWidget(
            new IconView(
                Icons::code_off, 40, [] { return inviteColors().outline; }, codesPage),
            0, Qt::AlignHCenter);
        codesColumn->addWidget(accountLabel(l.noInviteCode(), style::TextRole::bodyMedium, codesPage), 0,
                               Qt::AlignHCenter);
        codesColumn->addStretch(1);
        return;
    }
    // A model and a delegate: however many codes the panel sends, only the visible rows are drawn.
    auto *list = new InviteCodesList(codesPage);
    list->codesModel()->setCodes(data.codes);
    connect(list, &InviteCodesList::qrRequested, this, [this](const QString &code) { showQRCodeDialog(code); });
    connect(list, &InviteCodesList::copyRequested, this, [this](const QString &code) { copyInviteCode(code); });
    m_codesList = list;
    // A pull here loads the codes, the statistics and the balances again, but not the commission
    // records.
    new PullToRefresh(list, [this] { return fetchData(); });
    codesColumn->addWidget(list, 1);
}

void InviteCodePage::syncActionButtons()
{
    // Any commission other than zero opens the two actions; a missing user keeps them shut.
    const bool commission = m_user && m_user->commissionBalance != 0;
    if (m_transferButton) {
        m_transferButton->setEnabled(commission && !m_transferBusy);
        m_transferButton->setBusy(m_transferBusy);
        // The function carries the flag as it is now but asks for the colours when painting. A
        // changed balance therefore needs this method to run again, a changed theme does not.
        m_transferButton->setOutlineColor([commission] {
            return commission ? inviteColors().primary : style::withOpacity(inviteColors().outline, 0.3);
        });
    }
    if (m_withdrawButton) {
        m_withdrawButton->setEnabled(commission && !m_withdrawBusy);
        m_withdrawButton->setBusy(m_withdrawBusy);
    }
}

void InviteCodePage::toast(const QString &text, std::chrono::milliseconds duration)
{
    // Only a duration other than the usual one goes to the status manager directly, as the
    // notifier takes no duration. If there is no manager, the text still appears through the
    // notifier and the wish for a special duration is dropped.
    if (duration != StatusManager::messageDuration && StatusManager::current())
        StatusManager::current()->message(text, std::nullopt, duration);
    else
        globalState().showNotifier(text);
}

// Loads the codes and then the user, and shows them only when both have arrived, so the statistics
// and the balances on the page belong to one load. Failures end here and are not passed on to a
// caller that awaits it.
QCoro::Task<> InviteCodePage::fetchData()
{
    // The page may be deleted while a request is running, and no member may be touched then. The
    // guarded pointer is a local of the coroutine, so it can still be asked.
    QPointer<InviteCodePage> self(this);
    // The latest load decides what is shown; an older one that ends later is dropped.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    showState();
    // The failure is carried out of the catch block because a coroutine cannot co_await inside
    // one, and the way to the login page has to be awaited.
    std::exception_ptr failure;
    try {
        auto fetchingCodes = apiService().fetchInviteCodes();
        InviteCodeResponse data = co_await std::move(fetchingCodes);
        if (!self)
            co_return;
        auto fetchingUser = apiService().fetchUserInfo();
        UserInfoResponse user = co_await std::move(fetchingUser);
        // Both questions are asked in this order: with the page gone, m_generation could not be
        // read.
        if (!self || generation != m_generation)
            co_return;
        m_data = std::move(data);
        m_user = user.data;
        // The figures read here are the account's own: every page that shows them reads the shared record.
        m_store.notifier(userInfoProvider).updateUserInfo(user.data);
        // Cleared before showState(), which would otherwise still find the page loading.
        m_loading = false;
        showState();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the page and the generation, so an expired session leads to the login even if
    // the page has closed or a newer load has begun. No error is shown on the page in that case.
    if (isSessionInvalidApiError(failure)) {
        try {
            auto navigating = navigateToLoginAfterSessionExpired();
            co_await std::move(navigating);
        } catch (...) {
        }
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    // Data from an earlier load stays in m_data, but the error view covers it until a load
    // succeeds.
    m_error = failureText(failure);
    m_loading = false;
    showState();
}

// Works like fetchData() with a counter, a flag and an error of its own, so the two loads can run
// side by side without cancelling each other. A failure shows inside the records tab and leaves
// the rest of the page usable.
QCoro::Task<> InviteCodePage::fetchCommissionRecords()
{
    QPointer<InviteCodePage> self(this);
    const quint64 generation = ++m_commissionGeneration;
    m_commissionLoading = true;
    m_commissionError.reset();
    showCommissionState();
    try {
        auto fetching = apiService().fetchCommissionDetails();
        CommissionRecordsResponse records = co_await std::move(fetching);
        if (!self || generation != m_commissionGeneration)
            co_return;
        // Set for an answer without records as well. It marks the first load as done, so
        // handleTabChange() does not ask again at each visit and the refreshes include the records
        // from now on.
        m_commission = records;
        m_commissionModel->setRecords(records.data);
    } catch (...) {
        // The same check as after a success: a late failure of an older load must not replace the
        // result of a newer one.
        if (!self || generation != m_commissionGeneration)
            co_return;
        m_commissionError = failureText(std::current_exception());
    }
    // Reached after success and failure alike; commissionView() then decides between the list, the
    // error and the empty page.
    m_commissionLoading = false;
    showCommissionState();
}

// Both loads are awaited one after the other, so the pull counts as finished only when the records
// are in too. Records that were never loaded are left for the first visit to their tab.
QCoro::Task<> InviteCodePage::pullMainContent()
{
    QPointer<InviteCodePage> self(this);
    auto loading = fetchData();
    co_await std::move(loading);
    if (!self || !m_commission)
        co_return;
    auto records = fetchCommissionRecords();
    co_await std::move(records);
}

void InviteCodePage::refreshAll()
{
    // The button is off during a load, but this method can also be called directly, so it checks
    // for itself.
    if (m_loading || m_commissionLoading)
        return;
    // Not awaited: both loads start at once and each shows its own result.
    fetchData();
    if (m_commission)
        fetchCommissionRecords();
}

QCoro::Task<> InviteCodePage::createInviteCode()
{
    // A second try within createThrottle of the last one only brings the message; no request is
    // sent.
    if (m_lastCreate && now() - *m_lastCreate < createThrottle) {
        toast(appLocalizations().createInviteCodeBusy());
        co_return;
    }
    // Noted before the request, so a failed try holds back the next one as well.
    m_lastCreate = now();
    QPointer<InviteCodePage> self(this);
    // The loading view replaces the content, and with it the create button, until the request and
    // the reload after it are done.
    m_loading = true;
    m_error.reset();
    showState();
    try {
        auto creating = apiService().createInviteCode();
        co_await std::move(creating);
        if (!self)
            co_return;
        // Shows the new code by loading everything again; this also clears m_loading. Since
        // fetchData() keeps its failures to itself, a failed reload shows its own error and is not
        // reported as a failed creation.
        auto reloading = fetchData();
        co_await std::move(reloading);
        if (self)
            toast(appLocalizations().createInviteCodeSuccess());
    } catch (...) {
        if (!self)
            co_return;
        const QString text = failureText(std::current_exception());
        // The failure takes over the whole page. Its retry button calls fetchData(), so it brings
        // the list back and does not try to create a code again.
        m_error = text;
        m_loading = false;
        showState();
        toast(appLocalizations().createInviteCodeFailed() + QStringLiteral(": ") + text);
    }
}

QCoro::Task<> InviteCodePage::copyInviteCode(QString code)
{
    const AppLocalizations &l = appLocalizations();
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    // Without the remote config it is not known whether a link or the bare code should be copied,
    // so nothing is copied.
    if (!config) {
        toast(l.copyInviteCodeFailed() + QStringLiteral(": ") + l.cannotGetConfigError());
        co_return;
    }
    // Only a configured invitation address is copied as a link; the panel's own address is not.
    const QString text = config->inviteLink.isEmpty() ? code : generateInviteLink(code);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        toast(l.copyInviteCodeFailed() + QStringLiteral(": ") + QStringLiteral("no clipboard"));
        co_return;
    }
    clipboard->setText(text);
    toast(l.copyInviteCodeSuccess());
}

InviteQrDialog *InviteCodePage::showQRCodeDialog(const QString &code)
{
    auto *body = new InviteQrDialog(code, generateInviteLink(code));
    auto *frame =
        new CommonDialog(appLocalizations().qrcode(), body, {body->cancelButton(), body->saveButton()});
    frame->setObjectName(QStringLiteral("inviteQrDialog"));
    // The dialog is shown through a route, and closing goes through the route's pop() rather than
    // the dialog itself.
    auto *route = new DialogRoute(this, frame);
    connect(body->cancelButton(), &QAbstractButton::clicked, route, [route] { route->pop(); });
    // Saving goes on over several waits during which the dialog may be closed, so it gets a
    // guarded pointer instead of the bare one.
    QPointer<InviteQrDialog> dialog(body);
    connect(body->saveButton(), &QAbstractButton::clicked, this, [this, dialog] { saveQrImage(dialog); });
    return body;
}

QCoro::Task<> InviteCodePage::saveQrImage(QPointer<InviteQrDialog> dialog)
{
    QPointer<InviteCodePage> self(this);
    // Closes the dialog through whatever route holds it, and does nothing if it has already gone.
    // It refers to the coroutine's own copy of the pointer, so it must be used only inside this
    // method.
    const auto close = [&dialog] {
        if (dialog) {
            if (ModalRoute *route = ModalRoute::of(dialog))
                route->pop();
        }
    };
    std::optional<QString> path;
    try {
        co_await appClock().delay(kSaveDelay);
        // The user may have closed the dialog or the page during the delay; the save is then given
        // up without a message.
        if (!dialog || !self)
            co_return;
        // A box that is hidden and has no size was never laid out, so there is nothing to draw.
        if (!dialog->box()->isVisible() && dialog->box()->size().isEmpty())
            co_return;
        const QByteArray png = dialog->boxPng(InviteQrDialog::saveRatio);
        if (png.isEmpty() || !dialog)
            co_return;
        // A save function installed in the links goes first; the platform's picker is used when
        // there is none.
        const auto save = accountCentreLinks().saveFile;
        auto saving = save ? save(inviteQrFileName(dialog->code()), png)
                           : Picker::instance().saveFile(inviteQrFileName(dialog->code()), png);
        path = co_await std::move(saving);
    } catch (...) {
        if (!self || !dialog)
            co_return;
        close();
        toast(appLocalizations().save() + QStringLiteral("失败: ") + failureText(std::current_exception()));
        co_return;
    }
    // If the dialog was closed while the file was being saved, the method ends without closing
    // anything or reporting.
    if (!self || !dialog)
        co_return;
    close();
    // No path means no file was written, as when the user cancels the picker: the dialog closes
    // but no success is reported.
    if (path)
        toast(appLocalizations().savedSuccessfully());
}

QCoro::Task<> InviteCodePage::handleWithdrawButtonClick()
{
    // Passes members by pointer, so withdraw and transfer share the code while each keeps its own
    // time and busy flag. Using one does not hold back the other.
    auto running = runThrottledAction(&InviteCodePage::m_lastWithdraw, &InviteCodePage::m_withdrawBusy,
                                      &InviteCodePage::showWithdrawDialog);
    co_await std::move(running);
}

QCoro::Task<> InviteCodePage::handleTransferButtonClick()
{
    auto running = runThrottledAction(&InviteCodePage::m_lastTransfer, &InviteCodePage::m_transferBusy,
                                      &InviteCodePage::showTransferDialog);
    co_await std::move(running);
}

QCoro::Task<> InviteCodePage::runThrottledAction(std::optional<std::chrono::milliseconds> InviteCodePage::*last,
                                                 bool InviteCodePage::*busy, QCoro::Task<> (InviteCodePage::*flow)())
{
    // Tested before the busy flag: a tap within the throttle is answered with a message, while a
    // later tap during a running action is ignored silently.
    if (this->*last && now() - *(this->*last) < actionThrottle) {
        toast(appLocalizations().operationTooFrequent(), kFrequentToast);
        co_return;
    }
    if (this->*busy)
        co_return;
    QPointer<InviteCodePage> self(this);
    // The time counts from the start of the action, not its end, so a dialog that stayed open
    // longer than the throttle can be opened again at once.
    this->*last = now();
    this->*busy = true;
    syncActionButtons();
    try {
        // The flow ends only when its dialog closes, so the button stays busy for as long as the
        // dialog is open.
        auto running = (this->*flow)();
        co_await std::move(running);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Reached even when the flow threw, since the catch above swallows it; otherwise the button
    // would stay busy for the page's life.
    this->*busy = false;
    syncActionButtons();
}

QCoro::Task<> InviteCodePage::showWithdrawDialog()
{
    QPointer<InviteCodePage> self(this);
    const AppLocalizations &l = appLocalizations();
    QStringList methods;
    bool withdrawalClosed = false;
    try {
        auto fetching = apiService().fetchWithdrawConfig();
        // Fetched at each opening, so the methods offered are the panel's current ones. The dialog
        // is built only after the answer.
        const nlohmann::ordered_json config = co_await std::move(fetching);
        if (!self)
            co_return;
        // The legacy panel switches withdrawals off with "withdraw_close": 1 and refuses every request then.
        if (const auto closed = config.is_object() ? config.find("withdraw_close") : config.end();
            closed != config.end())
            withdrawalClosed = (closed->is_number() && closed->get<double>() == 1) ||
                               (closed->is_boolean() && closed->get<bool>()) ||
                               (closed->is_string() && closed->get<std::string>() == "1");
        const auto found = config.is_object() ? config.find("withdraw_methods") : config.end();
        // Thrown so that a malformed answer ends in the same message as a failed request.
        if (found == config.end() || !found->is_array())
            throw std::runtime_error("withdraw_methods is not a list");
        // An entry that is not a string is shown as its JSON text, so the number 5 is offered as
        // "5" and not lost.
        for (const auto &method : *found)
            methods.append(method.is_string() ? QString::fromStdString(method.get<std::string>())
                                              : QString::fromStdString(method.dump()));
    } catch (...) {
        if (self)
            toast(l.getWithdrawConfigFailed() + QStringLiteral(":") + failureText(std::current_exception()));
        co_return;
    }
    // An empty list and a closed withdrawal mean the same to the user, so no dialog opens for
    // either.
    if (methods.isEmpty() || withdrawalClosed) {
        toast(l.disableWithdraw());
        co_return;
    }
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("withdrawForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(accountLabel(balanceLine(m_user), style::TextRole::bodyMedium, form));
    column->addSpacing(10);
    auto *method = new CommonDropdown(form);
    // The object names here are what formParts() searches for; renaming one leaves the matching
    // field null in submitWithdraw().
    method->setObjectName(QStringLiteral("withdrawMethod"));
    method->setLabelText(l.collectionMethod());
    method->addItems(methods);
    column->addWidget(method);
    column->addSpacing(10);
    auto *account = new OutlinedLineEdit(form);
    account->setObjectName(QStringLiteral("formInput"));
    account->setLabelText(l.collectionAccount());
    column->addWidget(account);
    auto *error = accountLabel(QString(), style::TextRole::bodySmall, form);
    error->setObjectName(QStringLiteral("formError"));
    setAccountLabelColor(error, inviteColors().error);
    error->hide();
    column->addWidget(error);
    auto *progress = new HomeCardSpinner(20, 2, form);
    progress->setObjectName(QStringLiteral("formProgress"));
    progress->hide();
    column->addWidget(progress, 0, Qt::AlignHCenter);
    // Any change to the method or the account takes the old complaint away. The label is the
    // receiver, so the connections end with it.
    connect(method, &QComboBox::currentIndexChanged, error, [error] { error->hide(); });
    connect(account, &QLineEdit::textChanged, error, [error] { error->hide(); });

    auto *cancel = new DialogTextButton(l.cancel());
    cancel->setObjectName(QStringLiteral("formCancel"));
    auto *confirm = new DialogTextButton(l.confirmWithdraw());
    confirm->setObjectName(QStringLiteral("formConfirm"));
    auto *frame = new CommonDialog(l.withdraw(), form, {cancel, confirm});
    frame->setObjectName(QStringLiteral("withdrawDialog"));
    // Guarded, because the submit step may resume after the route has been closed and deleted.
    QPointer<ModalRoute> route = new DialogRoute(this, frame);
    connect(cancel, &QAbstractButton::clicked, route, [route] {
        if (route)
            route->pop();
    });
    connect(confirm, &QAbstractButton::clicked, this, [this, route, form] { submitWithdraw(route, form); });
    // Enter in the field confirms, as the button does (nothing while a request is on its way).
    connect(account, &QLineEdit::returnPressed, confirm, &QAbstractButton::click);
    // A copy of the completer, so the wait does not depend on the route object, which may go once
    // it is popped. The method ends when the dialog closes, whichever way that happens.
    const Completer<QVariant> done = route->completion();
    co_await done;
}

// Needs no request before it opens. The form has no error label, so submitTransfer() reports bad
// input by toast.
QCoro::Task<> InviteCodePage::showTransferDialog()
{
    const AppLocalizations &l = appLocalizations();
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("transferForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The balance is the one known at opening; it does not change in an open dialog even if a load
    // finishes meanwhile.
    column->addWidget(accountLabel(balanceLine(m_user), style::TextRole::bodyMedium, form));
    column->addSpacing(10);
    auto *amount = new OutlinedLineEdit(form);
    amount->setObjectName(QStringLiteral("formInput"));
    amount->setLabelText(l.amountToTransfer());
    // Only a hint for on-screen keyboards, other text can still be typed; transferAmountCents()
    // does the real check.
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->setPrefixText(currencySymbol());
    column->addWidget(amount);
    auto *progress = new HomeCardSpinner(20, 2, form);
    progress->setObjectName(QStringLiteral("formProgress"));
    progress->hide();
    column->addWidget(progress, 0, Qt::AlignHCenter);

    auto *cancel = new DialogTextButton(l.cancel());
    cancel->setObjectName(QStringLiteral("formCancel"));
    auto *confirm = new DialogTextButton(l.confirmTransfer());
    confirm->setObjectName(QStringLiteral("formConfirm"));
    auto *frame = new CommonDialog(l.transferToBalance(), form, {cancel, confirm});
    frame->setObjectName(QStringLiteral("transferDialog"));
    QPointer<ModalRoute> route = new DialogRoute(this, frame);
    connect(cancel, &QAbstractButton::clicked, route, [route] {
        if (route)
            route->pop();
    });
    connect(confirm, &QAbstractButton::clicked, this, [this, route, form] { submitTransfer(route, form); });
    // Enter in the field confirms, as the button does (nothing while a request is on its way).
    connect(amount, &QLineEdit::returnPressed, confirm, &QAbstractButton::click);
    const Completer<QVariant> done = route->completion();
    co_await done;
}

// Puts the form in or out of its waiting state: spinner, buttons and whether the dialog may be
// dismissed. Calls with true and false must be paired unless the dialog is closed.
void InviteCodePage::setFormSubmitting(QWidget *form, ModalRoute *route, bool submitting)
{
    FormParts parts = formParts(form);
    if (parts.progress)
        parts.progress->setVisible(submitting);
    // Covers cancel and confirm alike. Enter in the field clicks confirm, and a click on a
    // disabled button does nothing, so this also stops a second request from the keyboard.
    if (auto *dialog = qobject_cast<CommonDialog *>(route ? route->content() : nullptr)) {
        for (auto *button : dialog->findChildren<DialogTextButton *>())
            button->setEnabled(!submitting);
    }
    // A request on its way keeps its dialog: its answer must reach the user.
    if (route)
        route->setDismissible(!submitting);
}

QCoro::Task<> InviteCodePage::submitWithdraw(QPointer<ModalRoute> route, QWidget *form)
{
    if (!route)
        co_return;
    // Page, route and form can each go while the request runs, and each is checked on its own
    // before it is used. The texts are read before the wait for the same reason.
    QPointer<InviteCodePage> self(this);
    QPointer<QWidget> dialogForm(form);
    const AppLocalizations &l = appLocalizations();
    FormParts parts = formParts(form);
    const QString account = parts.input->text().trimmed();
    // Checked after trimming, so blanks alone count as empty. The complaint shows in the form and
    // no request is sent.
    if (account.isEmpty()) {
        parts.error->setText(l.pleaseInputCollectionAccount());
        parts.error->show();
        co_return;
    }
    const QString method = parts.method->currentText();
    // Comes before the request is made, so there is no moment in which a second confirm could get
    // through.
    setFormSubmitting(form, route, true);
    try {
        auto submitting = apiService().submitWithdraw(account, method);
        const bool accepted = co_await std::move(submitting);
        if (!self)
            co_return;
        if (accepted) {
            if (route) {
                // Gives back the permission that setFormSubmitting() took away, before the dialog
                // is closed. The buttons stay disabled, as the dialog is going.
                route->setDismissible(true);
                route->pop();
                toast(l.withdrawSubmit());
                // Reads the balances again so the page shows what is left; not awaited, since the
                // dialog is done.
                fetchData();
            }
            co_return;
        }
        // A refusal without an exception keeps the dialog open with its input and frees the
        // buttons, so the user can correct it and try again.
        if (dialogForm)
            setFormSubmitting(dialogForm, route, false);
        if (route)
            toast(l.withdrawFailed());
    } catch (...) {
        // With the page or the dialog gone there is nowhere to try again, so the failure passes
        // without a message.
        if (!self || !route)
            co_return;
        if (dialogForm)
            setFormSubmitting(dialogForm, route, false);
        toast(failureWithReason(l.withdrawFailed(), std::current_exception(), std::nullopt, u":"));
    }
}

QCoro::Task<> InviteCodePage::submitTransfer(QPointer<ModalRoute> route, QWidget *form)
{
    if (!route)
        co_return;
    QPointer<InviteCodePage> self(this);
    QPointer<QWidget> dialogForm(form);
    const AppLocalizations &l = appLocalizations();
    FormParts parts = formParts(form);
    const QString input = parts.input->text();
    bool ok = false;
    // Parsed a second time because the comparison with the balance needs the amount as typed, not
    // the rounded cents.
    const double amount = input.trimmed().toDouble(&ok);
    const std::optional<qint64> cents = transferAmountCents(input);
    // The cents are empty for text that is no number and for amounts of zero or less.
    if (!cents) {
        toast(l.pleaseInputAmount());
        co_return;
    }
    const qint64 balance = m_user ? m_user->commissionBalance : 0;
    // With a balance of 1234 cents the limit is 12.34. An input of 12.34 passes, while 12.344 is
    // refused although it would round to 1234 cents.
    if (amount > double(balance) / 100.0) {
        toast(l.amountMoreThanBalance());
        co_return;
    }
    // From here to the answer the dialog can be neither dismissed nor confirmed again.
    setFormSubmitting(form, route, true);
    try {
        auto transferring = apiService().transferCommission(*cents);
        const bool accepted = co_await std::move(transferring);
        if (!self)
            co_return;
        if (accepted) {
            if (route) {
                route->setDismissible(true);
                route->pop();
                // A PPanel transfer files a request the panel settles later: the commission goes down now,
                // the balance only once it is settled. The figures are read again either way.
                toast(apiService()._isPpanel() ? l.transferRequestSubmitted() : l.transferSuccess());
                // The new figures come from the panel; the page does not subtract the amount
                // itself.
                fetchData();
            }
            co_return;
        }
        // As in submitWithdraw(), a refusal leaves the amount in the field and the dialog ready
        // for another try.
        if (dialogForm)
            setFormSubmitting(dialogForm, route, false);
        if (route)
            toast(l.transferFailed());
    } catch (...) {
        // An error is reported only while both the page and the dialog are there to receive it.
        if (!self || !route)
            co_return;
        if (dialogForm)
            setFormSubmitting(dialogForm, route, false);
        toast(failureWithReason(l.transferFailed(), std::current_exception()));
    }
}
