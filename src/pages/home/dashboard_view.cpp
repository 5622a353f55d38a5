#include "pages/home/dashboard_view.h"

#include "common/exception_text.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/home/connect_button.h"
#include "pages/home/dashboard_bottom_card.h"
#include "pages/home/dashboard_top_bar.h"
#include "pages/home/mode_section.h"
#include "providers/core_action.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "providers/shell_state_views.h"
#include "state.h"
#include "widgets/empty_state.h"
#include "widgets/sheet.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace {

// The connect button's area keeps this much room above and below it.
constexpr int connectAreaMargin = 12;
constexpr int noticeCenterWidth = 400;

} // namespace

DashboardView::DashboardView(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_quickConnect(std::make_unique<DashboardQuickConnect>(store))
{
    setObjectName(QStringLiteral("dashboardView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Created in focus order: the top area, the connect button, the bottom card.
    m_topRow = new DashboardTopRow(store, this);
    m_noticeSlot = new QWidget(this);
    m_noticeSlot->setObjectName(QStringLiteral("noticeBarSlot"));
    m_noticeSlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_noticeSlot->setFixedHeight(0);
    m_connect = new CircularConnectButton(store, [this](bool isStart) { onQuickConnectTap(isStart); }, this);
    m_bottom = new DashboardBottomArea(store, this);

    column->addWidget(m_topRow);
    column->addWidget(m_noticeSlot);
    column->addSpacing(connectAreaMargin);
    column->addWidget(m_connect, 1);
    column->addSpacing(connectAreaMargin);
    column->addWidget(m_bottom);

    connect(m_topRow->statusButton(), &QAbstractButton::clicked, this, [this] {
        auto asking = handleConnection();
        Q_UNUSED(asking);
    });
    connect(m_topRow->noticeButton(), &QAbstractButton::clicked, this, [this] {
        auto opening = openNoticeCenter();
        Q_UNUSED(opening);
    });
    connect(m_topRow->featureButton(), &QAbstractButton::clicked, this, [this] {
        if (m_featureHandler)
            m_featureHandler();
    });

    store::tieTo(this, m_store.watch(dashboardStateProvider, [this](const DashboardState &) { refreshValues(); }));
    store::tieTo(this, m_store.watch(dashboardUiActiveProvider,
                                     [this](bool active) { m_topRow->setAnimationsActive(active); }));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        refreshValues();
        update();
    });
    refreshValues();
}

DashboardView::~DashboardView() = default;

FloatingBottomCard *DashboardView::bottomCard() const
{
    return m_bottom->card();
}

ModeSection *DashboardView::modeSection() const
{
    return m_bottom->card()->modeSection();
}

void DashboardView::setQuickConnectOperations(DashboardQuickConnect::Operations operations)
{
    m_quickConnect = std::make_unique<DashboardQuickConnect>(m_store, std::move(operations));
}

void DashboardView::refreshValues()
{
    const QWidget *host = window();
    const double windowWidth = host ? host->width() : 0;
    m_values = dashboardPageValues(m_store.read(dashboardStateProvider).contentWidth, windowWidth,
                                   style::Theme::current().textScale());
    m_connect->setWide(m_values.wide);
    m_bottom->setWide(m_values.wide);
    m_bottom->setSpacing(m_values.spacing);
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window's width stands in while the store has no content width.
    refreshValues();
}

void DashboardView::onQuickConnectTap(bool isStart)
{
    m_quickConnect->tap(isStart);
}

QCoro::Task<> DashboardView::handleConnection()
{
    store::Store *store = &m_store;
    const CoreStatus status = store->read(coreStatusProvider);
    if (status == CoreStatus::connecting)
        co_return;
    const QString message = status == CoreStatus::connected ? appLocalizations().forceRestartCoreTip()
                                                            : appLocalizations().restartCoreTip();
    auto asking = globalState().showMessage(message);
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed != true)
        co_return;
    // A failed restart is told, not thrown: nobody awaits this tap.
    std::exception_ptr failure;
    try {
        auto restarting = store->notifier(coreActionProvider).restartCore();
        co_await std::move(restarting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        globalState().showNotifier(exceptionMessage(failure));
}

QCoro::Task<> DashboardView::openNoticeCenter()
{
    QPointer<DashboardView> self(this);
    // Until the notices page exists the centre opens on its empty state.
    auto showing = showExtend(
        this, m_store,
        [](SheetType type) -> QWidget * {
            return new AdaptiveSheetScaffold(type, dataNullStatus(), appLocalizations().noticeCenter());
        },
        ExtendProps{.maxWidth = noticeCenterWidth, .blur = true, .forceFull = false});
    co_await std::move(showing);
    if (!self)
        co_return;
}

void DashboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    // The surface at the top, a slightly deeper tone at the bottom.
    const QColor bottom = theme.isDark() ? style::blend(scheme.surface, scheme.surfaceContainerLow, 0.4)
                                         : style::blend(scheme.surface, scheme.surfaceContainerLow, 0.5);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, scheme.surface);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect(), gradient);
}
