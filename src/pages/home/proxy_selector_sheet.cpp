/*
 * Builds the sheet for choosing a node and runs its two long actions, updating the nodes and
 * testing their latency. show gathers everything into one ProxySelectorSheetContext, hands it to
 * the body and waits until the sheet has closed. The actions are coroutines working on their own
 * copy of this context: they report through the shared message notifier, which the bar at the
 * bottom follows, and ask isValid again once their work has ended. The tab view is built later and
 * published through the tab key, where the latency test looks for it. Closing disposes the
 * notifier, so late results write nothing.
 */
#include "pages/home/proxy_selector_sheet.h"

#include "common/exception_text.h"
#include "common/store/store.h"
#include "core/core_texts.h"
#include "l10n/app_localizations.h"
#include "pages/home/user_subscription_card_parts.h"
#include "pages/proxies/proxies_tab_view.h"
#include "providers/derived_state.h"
#include "providers/managed_profile_lock.h"
#include "providers/proxies_delay.h"
#include "providers/proxies_state.h"
#include "providers/subscription_profile_sync.h"
#include "widgets/elided_text.h"
#include "widgets/list_section.h"
#include "widgets/sheet_bottom.h"
#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kSheetRadius = 20;
constexpr int kHandleWidth = 52;
constexpr int kHandleHeight = 4;
constexpr qreal kHandleRadius = 2;
constexpr int kHandleMarginTop = 6;
constexpr int kHandleMarginBottom = 4;
constexpr int kHandlePadding = 10;
constexpr int kBadgePadding = 7;
constexpr int kActionGapNarrow = 2;
constexpr int kActionGapWide = 4;
constexpr int kBarPadX = 16;
constexpr int kBarPadY = 12;
constexpr int kBarIcon = 20;
constexpr int kBarGap = 12;
constexpr qreal kBarTextPx = 14;
constexpr int kTabSpinner = 36;
constexpr qreal kTabSpinnerStroke = 2.5;

// post sends these as plain ints, so the numbers must stay those that messageStyleFor switches on.
enum class MessageType { success = 1, error = 2, loading = 3 };

void post(const ProxySelectorSheetContext &context, const QString &text, MessageType type)
{
    context.messages->set(MessageData{text, int(type)});
}

// The drag-handle strip: the bar, and a click anywhere on the strip closes the sheet.
class HandleStrip : public QWidget
{
  public:
    explicit HandleStrip(QWidget *parent) : QWidget(parent)
    {
        // The strip is 6 + 2 * 10 + 4 + 4 = 34 px high, far more than the 4 px bar, which
        // paintEvent puts at y = 16; the rest is area to click.
        setFixedHeight(kHandleMarginTop + 2 * kHandlePadding + kHandleHeight + kHandleMarginBottom);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> onTap;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(style::Theme::current().colors().onSurfaceVariant, 0.4));
        painter.drawRoundedRect(QRectF((width() - kHandleWidth) / 2.0, kHandleMarginTop + kHandlePadding,
                                       kHandleWidth, kHandleHeight),
                                kHandleRadius, kHandleRadius);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

// The globe in a primary-tinted circle beside the title.
class TitleBadge : public QWidget
{
  public:
    TitleBadge(int icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        setFixedSize(icon + 2 * kBadgePadding, icon + 2 * kBadgePadding);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(c.primary, 0.12));
        painter.drawEllipse(QRectF(rect()));
        paintIcon(painter, Icons::public_, QRectF(kBadgePadding, kBadgePadding, m_icon, m_icon),
                          c.primary);
    }

  private:
    int m_icon;
};

// The tab area: a spinner first; one frame later the proxies tab view, and one frame after that the
// opener hears that it is ready. The tab view can be large, so it is built only once the sheet shows.
class LazyProxyTab : public QWidget
{
  public:
    LazyProxyTab(ProxySelectorSheetContext context, QWidget *parent)
        : QWidget(parent), m_context(std::move(context))
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_spinner = new HomeCardSpinner(kTabSpinner, kTabSpinnerStroke, this);
        m_layout->addWidget(m_spinner, 0, Qt::AlignCenter);
        // With `this` as the timer's context, nothing is built if the tab area is deleted before
        // the event loop gets to it.
        QTimer::singleShot(0, this, [this] { build(); });
    }

  private:
    void build()
    {
        m_spinner->hide();
        m_layout->removeWidget(m_spinner);
        auto *view = new ProxiesTabView(*m_context.store, this);
        // Stored before onReady is queued, so the opener finds the view in the key when it is
        // called.
        m_context.tabKey->view = view;
        m_layout->addWidget(view, 1);
        QTimer::singleShot(0, this, [onReady = m_context.onReady] {
            if (onReady)
                onReady();
        });
    }

    ProxySelectorSheetContext m_context;
    QVBoxLayout *m_layout = nullptr;
    HomeCardSpinner *m_spinner = nullptr;
};

// Runs `action` unless `button` is already running one; the button is busy meanwhile.
QCoro::Task<> runGuarded(QPointer<ProxySheetHeaderAction> button, std::function<QCoro::Task<>()> action)
{
    // Both parameters are taken by value and so live in the coroutine frame: what `action`
    // captured outlasts the click handler that started it. A button that is gone or already
    // working ends the call before the action starts.
    if (!button || button->isWorking())
        co_return;
    button->setBusy(true);
    // Whatever the action throws ends here, so the button is released after a failure as well. The
    // QPointer is asked again afterwards because the sheet may have closed and deleted the button
    // during the wait.
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
    }
    if (button)
        button->setBusy(false);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Actions

QCoro::Task<> ProxySelectorSheet::updateNodes(ProxySelectorSheetContext context)
{
    if (!context.isValid())
        co_return;
    post(context, appLocalizations().updateNodeSubscription(), MessageType::loading);
    std::optional<ImportNodesResult> result;
    // The exception is kept rather than reported in the handler, so that the validity check below
    // comes first for success and failure alike.
    std::exception_ptr failure;
    try {
        // The managed profile has one writer at a time: the subscription loader may be importing it now.
        auto locking = managedProfileImportLock().acquire();
        // The guard lives only in the try block: the lock covers the import and is free again
        // before any result is posted, also when the import throws.
        AsyncLock::Guard guard = co_await std::move(locking);
        auto importing = SubscriptionProfileSync::importOrUpdateNodesWithFallback(*context.store);
        result = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Takes the loading message away if the notifier still accepts writes; once show has disposed
    // it, the call does nothing.
    if (!context.isValid()) {
        context.messages->set(std::nullopt);
        co_return;
    }
    if (failure) {
        post(context, appLocalizations().updateProfileFailed(exceptionMessage(failure)), MessageType::error);
        co_return;
    }
    // No exception was caught, so `result` has been set and may be dereferenced. An error message
    // outranks the fallback flag; a local fallback still counts as success, with its own text.
    if (result->errorMessage)
        post(context, *result->errorMessage, MessageType::error);
    else if (result->usedLocalFallback)
        post(context, appLocalizations().localProfileUpdateSuccessNetworkFailed(), MessageType::success);
    else
        post(context, appLocalizations().updateNodeSubscriptionSuccess(), MessageType::success);
}

QCoro::Task<> ProxySelectorSheet::latencyTest(ProxySelectorSheetContext context)
{
    if (!context.isValid())
        co_return;
    post(context, appLocalizations().testingNodeLatency(), MessageType::loading);
    bool failed = false;
    bool noCore = false;
    try {
        // Once built, the view tests its own current group. Before that, the group is worked out
        // from the store: the one named by the current profile, else the first. With groups A and
        // B and a profile naming C, A is tested.
        QPointer<ProxiesTabView> view;
        if (context.tabKey)
            view = context.tabKey->view;
        if (view) {
            auto testing = view->delayTestCurrentGroup();
            co_await std::move(testing);
        } else {
            const QList<Group> groups = context.store->read(currentGroupsStateProvider).value;
            const std::optional<Profile> profile = context.store->read(currentProfileProvider);
            const std::optional<QString> name = profile ? profile->currentGroupName : std::nullopt;
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group &group) { return name && group.name == *name; });
            if (it == groups.end() && !groups.isEmpty())
                it = groups.begin();
            if (it != groups.end()) {
                // A copy in the coroutine frame, so the group stays the same during the test even
                // if the store's list changes.
                const Group group = *it;
                auto testing = delayTest(*context.store, group.all, group.testUrl);
                co_await std::move(testing);
            }
        }
    } catch (const NoCoreError &) {
        // NoCoreError has to be caught before the general handler, which would otherwise turn it
        // into the plain failure text.
        noCore = true;
    } catch (...) {
        failed = true;
    }
    if (!context.isValid())
        co_return;
    if (noCore)
        post(context, appLocalizations().nodeTestNotRun(), MessageType::error);
    else if (failed)
        post(context,
             appLocalizations().latencyTest() + QStringLiteral(" ") + appLocalizations().loadingFailed(),
             MessageType::error);
    else
        post(context, appLocalizations().nodeTestCompleted(), MessageType::success);
}

QCoro::Task<> ProxySelectorSheet::show(QWidget *context, store::Store &store, std::function<bool()> isValid,
                                       std::function<void()> onReady, std::shared_ptr<ProxiesTabKey> tabKey)
{
    ProxySelectorSheetContext sheet;
    sheet.store = &store;
    sheet.isValid = std::move(isValid);
    sheet.onReady = std::move(onReady);
    sheet.tabKey = std::move(tabKey);
    // The context copies hold it as well, so an action that outlives the sheet can still call set
    // on it, which dispose has by then turned into a no-op.
    sheet.messages = std::make_shared<SafeMessageNotifier>();
    QWidget *window = context ? context->window() : nullptr;
    // 399 px counts as narrow, 400 doesn't; without a window the wide layout is used.
    sheet.isNarrow = window && window->width() < 400;
    std::shared_ptr<SafeMessageNotifier> messages = sheet.messages;
    auto *body = new ProxySelectorSheetBody(sheet);
    auto shown = showModalBottomSheet(context, body, true);
    // An opener that goes away (the start page rebuilt, a sign-out) leaves nothing to select for.
    if (context) {
        // `body` is the receiver, so the connection ends with it and the lambda doesn't run on a
        // deleted sheet. The pop closes the sheet, which also lets the wait below end.
        QObject::connect(context, &QObject::destroyed, body, [body] {
            if (ModalRoute *route = ModalRoute::of(body))
                route->pop();
        });
    }
    co_await std::move(shown);
    // Comes after the wait: disposed any earlier, the open sheet would refuse its own messages.
    messages->dispose();
}

// ---------------------------------------------------------------------------------------------
// ProxySheetHeaderAction

ProxySheetHeaderAction::ProxySheetHeaderAction(IconName icon, const QString &label, bool narrow,
                                               bool quiet, QWidget *parent)
    : BusyButton(parent), m_icon(icon), m_narrow(narrow), m_quiet(quiet)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The working state blocks a second start in runGuarded and dims the icon and label in paintEvent,
// hence the repaint.
void ProxySheetHeaderAction::setBusy(bool busy)
{
    setWorking(busy);
    update();
}

QSize ProxySheetHeaderAction::sizeHint() const
{
    // Room is kept for two label lines even if one is enough, so the actions of a sheet are
    // equally high: narrow, 18 + 2 * 8 + 3 = 37 px plus the label. paintEvent repeats these
    // numbers, and the two must change together.
    const int icon = m_narrow ? 18 : 19;
    const int pad = m_narrow ? 8 : 9;
    const SizedFontMetrics fm(homeCardFont(m_narrow ? 9.5 : 10.5, 600));
    const qreal label = 2 * fm.height() * 1.15;
    // The same column for every label: a longer one takes its second line, and past that an ellipsis.
    return {m_narrow ? 54 : 58, int(std::ceil(icon + 2 * pad + 3 + label))};
}

void ProxySheetHeaderAction::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    const int icon = m_narrow ? 18 : 19;
    const int pad = m_narrow ? 8 : 9;
    QColor fg = m_quiet ? c.onSurfaceVariant : c.primary;
    const QColor circle =
        m_quiet ? style::withOpacity(c.onSurface, 0.06) : style::withOpacity(c.primary, 0.12);
    if (!isEnabled() || isWorking())
        fg = style::withOpacity(fg, style::stateLayer::disabledContent);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || (underMouse() && !isWorking()) || focusShown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            style::withOpacity(fg, isDown() ? style::stateLayer::pressed : style::stateLayer::hover));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    const qreal diameter = icon + 2 * pad;
    const QRectF circleRect((width() - diameter) / 2.0, 0, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(circleRect);
    paintIcon(painter, m_icon, circleRect.adjusted(pad, pad, -pad, -pad), fg);

    QFont font = homeCardFont(m_narrow ? 9.5 : 10.5, 600);
    // At most two lines, broken between words only, the second cut with an ellipsis. A first word wider
    // than the column ("Выключить") sets the label smaller rather than break inside it.
    const QString firstWord = text().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const qreal size = style::textPixelSize(font);
    // Only the first word is measured, as it is the one that must not be broken. Even at the least
    // size it can be too wide, which the case of a cut at 0 below handles.
    const qreal fitted = textSizeToFit(size, SizedFontMetrics(font).horizontalAdvance(firstWord), width(),
                                       style::home::sheetActionLeastLabelSize);
    if (fitted < size)
        style::setTextPixelSize(font, fitted);
    painter.setFont(font);
    painter.setPen(fg);
    const SizedFontMetrics fm(font);
    const QRectF labelRect(0, diameter + 3, width(), height() - diameter - 3);
    QString first = text();
    QString second;
    if (fm.horizontalAdvance(text()) > width()) {
        qsizetype cut = lineEndAtSpace(text(), width(), [&fm](const QString &part) { return fm.horizontalAdvance(part); });
        if (cut == 0) {
            // Still too wide at the least size: the word alone, cut.
            first = fm.elidedText(firstWord, Qt::ElideRight, width());
            // The first word was taken without leading spaces, so its place is searched for: in "
            // abc def" it is at 1, cut becomes 4 and the second line is "def".
            cut = text().indexOf(firstWord) + firstWord.size();
        } else {
            first = text().left(cut).trimmed();
        }
        second = fm.elidedText(text().mid(cut).trimmed(), Qt::ElideRight, width());
    }
    // The same line height as in sizeHint; with a shrunken font both lines are lower and still
    // fit.
    const qreal line = fm.height() * 1.15;
    drawSizedText(painter, QRectF(labelRect.left(), labelRect.top(), width(), line),
                  Qt::AlignHCenter | Qt::AlignVCenter, first);
    if (!second.isEmpty())
        drawSizedText(painter, QRectF(labelRect.left(), labelRect.top() + line, width(), line),
                      Qt::AlignHCenter | Qt::AlignVCenter, second);
}

void ProxySheetHeaderAction::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Select) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// ProxySheetMessageBar

ProxySheetMessageBar::ProxySheetMessageBar(std::shared_ptr<SafeMessageNotifier> messages, QWidget *parent)
    : AnnouncedMessage(parent), m_messages(std::move(messages))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new HomeCardSpinner(kBarIcon, 2, this);
    m_spinner->hide();
    connect(m_messages.get(), &SafeMessageNotifier::changed, this, [this] { sync(); });
    // The spinner isn't in a layout, so it is centred by hand at each step, and sizeHint, which
    // follows the animation, is asked for again.
    connect(&m_grow, &Animation::valueChanged, this, [this] {
        m_spinner->move(kBarPadX, (height() - kBarIcon) / 2);
        updateGeometry();
    });
    // Hidden only when the shrinking has finished without a message; one that came in meanwhile
    // keeps the bar.
    connect(&m_grow, &Animation::finished, this, [this] {
        if (!m_messages->value())
            hide();
    });
    // A message there from the start shows at its full size.
    if (m_messages->value())
        m_grow.setValue(1);
    sync();
}

QString ProxySheetMessageBar::text() const
{
    return m_messages->value() ? m_messages->value()->text : QString();
}

int ProxySheetMessageBar::type() const
{
    return m_messages->value() ? m_messages->value()->type : 0;
}

int ProxySheetMessageBar::fullHeight() const
{
    // At least 2 * 12 + 20 = 44 px, more only if a text line is higher than the icon.
    const QFontMetricsF fm(homeCardFont(kBarTextPx, 500));
    const int content = int(std::ceil(std::max<qreal>(kBarIcon, fm.height())));
    return 2 * kBarPadY + content;
}

QSize ProxySheetMessageBar::sizeHint() const
{
    // At 0 the bar takes no room; with an eased value of 0.5 it takes 22 of 44 px.
    const qreal grown = style::motion::transform(style::motion::Curve::easeInOut, m_grow.value());
    return {200, int(std::round(fullHeight() * grown))};
}

void ProxySheetMessageBar::sync()
{
    const std::optional<MessageData> &message = m_messages->value();
    // Hidden until now, the bar is read as it shows; shown, each new message is read as it comes.
    const bool readAnew = isVisible() && message && message->text != m_readText;
    // Updated only after the comparison above. Clearing empties it, so the same text posted again
    // while the bar is still shrinking is announced once more.
    m_readText = message ? message->text : QString();
    // A new message also turns a shrinking bar round; in a fully open one only the content
    // changes. Without a message, an open bar shrinks first and is hidden by the finished handler,
    // while one already at 0 is hidden at once.
    if (message) {
        show();
        if (m_grow.value() < 1)
            m_grow.forward();
    } else if (m_grow.value() > 0) {
        m_grow.reverse();
    } else {
        hide();
    }
    const bool loading = message && message->type == int(MessageType::loading);
    m_spinner->setVisible(loading);
    if (message) {
        m_spinner->setColor(messageStyleFor(message->type).foreground);
        m_spinner->move(kBarPadX, (height() - kBarIcon) / 2);
    }
    if (readAnew)
        textChanged();
    updateGeometry();
    update();
}

void ProxySheetMessageBar::paintEvent(QPaintEvent *)
{
    const std::optional<MessageData> &message = m_messages->value();
    // While the bar shrinks the message is already gone, so only empty space closes.
    if (!message)
        return;
    const ProxyMessageStyle look = messageStyleFor(message->type);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), look.background);
    painter.fillRect(QRectF(0, 0, width(), 1), style::withOpacity(look.foreground, 0.30));
    const QRectF iconRect(kBarPadX, (height() - kBarIcon) / 2.0, kBarIcon, kBarIcon);
    if (message->type != int(MessageType::loading))
        paintIcon(painter, look.icon, iconRect, look.foreground);
    const QFont font = homeCardFont(kBarTextPx, 500);
    painter.setFont(font);
    painter.setPen(look.foreground);
    // The text starts at 16 + 20 + 12 = 48 px; in a 400 px bar 336 px are left, and longer text is
    // elided to one line.
    const qreal left = iconRect.right() + kBarGap;
    const qreal available = std::max<qreal>(0, width() - kBarPadX - left);
    painter.drawText(QRectF(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(message->text, Qt::ElideRight, available));
}

// ---------------------------------------------------------------------------------------------
// ProxySelectorSheetBody

ProxySelectorSheetBody::ProxySelectorSheetBody(ProxySelectorSheetContext context, QWidget *parent)
    : QWidget(parent), m_context(std::move(context))
{
    const bool narrow = m_context.isNarrow;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *handle = new HandleStrip(this);
    handle->onTap = [this] { closeSheet(); };
    m_handle = handle;
    column->addWidget(handle);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(narrow ? 14 : 16, 0, narrow ? 4 : 6, narrow ? 10 : 12);
    row->setSpacing(0);
    row->addWidget(new TitleBadge(narrow ? 18 : 20, header), 0, Qt::AlignTop);
    row->addSpacing(narrow ? 8 : 10);
    auto *title = new QLabel(appLocalizations().nodeSelection(), header);
    // The sheet goes by its title on the accessibility bus.
    setWindowTitle(title->text());
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // Top-aligned in the full height of the row, so a title that wraps beside the actions keeps both lines.
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setFont(homeCardFont(narrow ? 17 : 18, 600));
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title->setObjectName(QStringLiteral("sheetTitle"));
    // A colour set through the palette doesn't follow the theme by itself, so this runs now and
    // again at each theme change; `title` as receiver ends the connection with the label.
    const auto colourTitle = [title] {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, style::Theme::current().colors().onSurface);
        title->setPalette(palette);
    };
    colourTitle();
    connect(&style::Theme::current(), &style::Theme::changed, title, colourTitle);
    row->addWidget(title, 1);
    m_update = new ProxySheetHeaderAction(Icons::downloading, appLocalizations().renewSubscription(),
                                          narrow, false, header);
    m_latency = new ProxySheetHeaderAction(Icons::network_ping, appLocalizations().latencyTest(),
                                           narrow, false, header);
    m_close =
        new ProxySheetHeaderAction(Icons::close, appLocalizations().turnOff(), narrow, true, header);
    // The label the sheet shows under its cross reads as switching something off; the control closes the
    // sheet, and says so.
    m_close->setAccessibleName(appLocalizations().close());
    const int gap = narrow ? kActionGapNarrow : kActionGapWide;
    row->addWidget(m_update, 0, Qt::AlignTop);
    row->addSpacing(gap);
    row->addWidget(m_latency, 0, Qt::AlignTop);
    row->addSpacing(gap);
    row->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);

    // An empty widget that only holds 1 px in the layout; the body's paintEvent finds it by its
    // object name and draws the line at its place.
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("sheetDivider"));
    column->addWidget(divider);

    // Takes the height the other rows leave, so a growing message bar shrinks the tab area and not
    // the sheet.
    m_tabArea = new LazyProxyTab(m_context, this);
    column->addWidget(m_tabArea, 1);

    m_bar = new ProxySheetMessageBar(m_context.messages, this);
    column->addWidget(m_bar);

    // The two action handlers capture a copy of the context, not `this`, so a running action goes
    // on after the sheet is deleted. The Task that runGuarded returns is dropped there; a QCoro
    // task starts at once and runs on without it.
    const ProxySelectorSheetContext shared = m_context;
    connect(m_update, &QAbstractButton::clicked, this,
            [shared, button = QPointer<ProxySheetHeaderAction>(m_update)] {
                runGuarded(button, [shared] { return ProxySelectorSheet::updateNodes(shared); });
            });
    connect(m_latency, &QAbstractButton::clicked, this,
            [shared, button = QPointer<ProxySheetHeaderAction>(m_latency)] {
                runGuarded(button, [shared] { return ProxySelectorSheet::latencyTest(shared); });
            });
    connect(m_close, &QAbstractButton::clicked, this, [this] { closeSheet(); });
}

// Null without a tab key; otherwise what the key holds, which LazyProxyTab fills at the earliest
// one turn of the event loop after the constructor.
ProxiesTabView *ProxySelectorSheetBody::tabView() const
{
    return m_context.tabKey ? m_context.tabKey->view.data() : nullptr;
}

QSize ProxySelectorSheetBody::sizeHint() const
{
    // The sheet asks for a share of its parent's height, rounded down; 600 stands in while it has
    // no parent.
    const int available = parentWidget() ? parentWidget()->height() : 600;
    return {BottomSheetRoute::maxWidth, int(std::floor(available * ProxySelectorSheet::heightShare))};
}

// Shared by the handle and the cross. Outside a modal route there is nothing to pop and the call
// does nothing.
void ProxySelectorSheetBody::closeSheet()
{
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop();
}

void ProxySelectorSheetBody::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const qreal r = kSheetRadius;
    // Runs clockwise from the bottom left; the negative sweeps turn the first arc from left to top
    // and the second from top to right, so only the two upper corners are rounded, by 20 px.
    QPainterPath shape;
    shape.moveTo(area.left(), area.bottom() + 1);
    shape.lineTo(area.left(), area.top() + r);
    shape.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
    shape.lineTo(area.right() + 1 - r, area.top());
    shape.arcTo(QRectF(area.right() + 1 - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
    shape.lineTo(area.right() + 1, area.bottom() + 1);
    shape.closeSubpath();
    painter.fillPath(shape, c.surface);
    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("sheetDivider")))
        paintDividerLine(painter, QRectF(divider->geometry()), style::withOpacity(c.outlineVariant, 0.6));
}
