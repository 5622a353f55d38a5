#include "pages/home/dashboard_view.h"

#include "common/exception_text.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/content/notice_page.h"
#include "pages/home/connect_button.h"
#include "pages/home/dashboard_bottom_card.h"
#include "pages/home/dashboard_top_bar.h"
#include "pages/home/feature_panel.h"
#include "pages/home/mode_section.h"
#include "pages/home/scrolling_notice_bar.h"
#include "pages/home/start_page_popups.h"
#include "providers/core_action.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "state.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

// The connect button's area keeps this much room above and below it.
constexpr int connectAreaMargin = 12;
// The connect button scales down to fit its area, but not below this height (its disk is then about half
// its size, icon and label still readable); a page too low for that scrolls instead.
constexpr int connectAreaMinHeight = 112;

} // namespace

DashboardView::DashboardView(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_quickConnect(std::make_unique<DashboardQuickConnect>(store))
{
    setObjectName(QStringLiteral("dashboardView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The page fills the view; only a view lower than the page's least height scrolls it, so a small
    // window still reaches the connect button and the mode strip and nothing is drawn over anything.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Sized by placeContent(): a resizable widget would take its preferred height for the width (its
    // card wraps text), and the connect button would never get less than its full size.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The view's viewport draws the page's opaque gradient itself (see eventFilter()), so a step of the
    // aura or the marquee draws nothing that lies behind it: not the page, the scroll area or the home
    // frame. The page draws it only where the viewport leaves room.
    m_scroll->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The program's thin bar; no drag-scrolling, which would hold back presses on the connect button.
    CommonScrollBar::installOverlay(m_scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Created in focus order: the top area, the connect button, the bottom card.
    m_topRow = new DashboardTopRow(store, content);
    m_noticeSlot = new QWidget(content);
    m_noticeSlot->setObjectName(QStringLiteral("noticeBarSlot"));
    m_noticeSlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *noticeSlotColumn = new QVBoxLayout(m_noticeSlot);
    noticeSlotColumn->setContentsMargins(0, 0, 0, 0);
    m_noticeBar = new ScrollingNoticeBar(store, m_noticeSlot);
    noticeSlotColumn->addWidget(m_noticeBar);
    // The slot is as high as the bar: nothing while there is no notice to scroll.
    connect(m_noticeBar, &ScrollingNoticeBar::tapped, this, [this] {
        auto opening = openNoticeCenter();
        Q_UNUSED(opening);
    });
    m_connect =
        new CircularConnectButton(store, [this](bool isStart) { onQuickConnectTap(isStart); }, content);
    m_connect->setMinimumHeight(connectAreaMinHeight);
    m_bottom = new DashboardBottomArea(store, content);

    column->addWidget(m_topRow);
    column->addWidget(m_noticeSlot);
    column->addSpacing(connectAreaMargin);
    column->addWidget(m_connect, 1);
    column->addSpacing(connectAreaMargin);
    column->addWidget(m_bottom);
    m_scroll->setWidget(content);
    // setWidget() turns the page's background fill on; the view paints the page's gradient itself.
    content->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    m_scroll->viewport()->installEventFilter(this);
    content->installEventFilter(this);
    // In a window too low for the page the bottom card is cut by the view's edge: the edge is shaded
    // while more lies below, so the page plainly scrolls.
    ScrollEdgeFade::attach(m_scroll);

    connect(m_topRow->statusButton(), &QAbstractButton::clicked, this, [this] {
        auto asking = handleConnection();
        Q_UNUSED(asking);
    });
    connect(m_topRow->noticeButton(), &QAbstractButton::clicked, this, [this] {
        auto opening = openNoticeCenter();
        Q_UNUSED(opening);
    });
    m_featureHandler = [this] {
        auto showing = showFeaturePanel(this, m_store);
        Q_UNUSED(showing);
    };
    connect(m_topRow->featureButton(), &QAbstractButton::clicked, this, [this] {
        if (m_featureHandler)
            m_featureHandler();
    });

    store::tieTo(this, m_store.watch(dashboardStateProvider, [this](const DashboardState &) { refreshValues(); }));
    store::tieTo(this, m_store.watch(dashboardUiActiveProvider,
                                     [this](bool active) { m_topRow->setAnimationsActive(active); }));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        ++m_backdropGeneration;
        refreshValues();
        update();
    });
    refreshValues();
    m_connect->setBackdrop(this);
    m_noticeBar->setBackdrop(this);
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

void DashboardView::placeContent()
{
    QWidget *content = m_scroll->widget();
    QLayout *layout = content ? content->layout() : nullptr;
    if (!layout)
        return;
    const QSize room = m_scroll->viewport()->size();
    const int least =
        layout->hasHeightForWidth() ? layout->minimumHeightForWidth(room.width()) : layout->minimumSize().height();
    const QSize size(room.width(), std::max(room.height(), least));
    if (content->size() != size)
        content->resize(size);
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Paint) {
        QWidget *viewport = m_scroll->viewport();
        QPainter painter(viewport);
        const QPoint offset = viewport->mapTo(this, QPoint(0, 0));
        painter.translate(-QPointF(offset));
        paintBackground(painter, viewport->rect().translated(offset));
        return true;
    }
    const bool viewportResized = watched == m_scroll->viewport() && event->type() == QEvent::Resize;
    const bool contentChanged = watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest;
    if (viewportResized || contentChanged)
        placeContent();
    return QWidget::eventFilter(watched, event);
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height())
        ++m_backdropGeneration;
    // The window's width stands in while the store has no content width.
    refreshValues();
}

void DashboardView::enableStartPopups()
{
    if (m_popups)
        return;
    registerStartPagePopupReset();
    m_popups = std::make_unique<StartPagePopups>(this, m_store);
    if (isVisible())
        showEvent(nullptr);
}

void DashboardView::showEvent(QShowEvent *event)
{
    if (event)
        QWidget::showEvent(event);
    // Once per sign-in session: the page stays while the user signs out and in again, and shows again.
    if (!m_popups || m_popups->hasStarted())
        return;
    // After the first frame: the queued call runs once the pending paint has been handled.
    QPointer<DashboardView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_popups)
                self->m_popups->start();
        },
        Qt::QueuedConnection);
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
    auto showing = ::openNoticeCenter(this, m_store);
    co_await std::move(showing);
}

void DashboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter, rect());
}

void DashboardView::paintBackground(QPainter &painter, const QRect &rect) const
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    // The surface at the top, a slightly deeper tone at the bottom.
    const QColor bottom = theme.isDark() ? style::blend(scheme.surface, scheme.surfaceContainerLow, 0.4)
                                         : style::blend(scheme.surface, scheme.surfaceContainerLow, 0.5);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, scheme.surface);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
}
