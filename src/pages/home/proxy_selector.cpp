/*
 * Keeps the home page's proxy card in step with the store and opens what a tap on it leads to.
 * Each watch stores its value if it needs one and calls recompute, which builds the card's inputs
 * anew from all the sources, so the order in which changes arrive does not matter. The window's
 * width is one more source, followed through an event filter. A tap on the enabled card opens the
 * proxies sheet, and one on the disabled card shows a subscription message with a way to the plans
 * page.
 */
#include "pages/home/proxy_selector.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "pages/home/proxy_selector_sheet.h"
#include "pages/home/user_subscription_card_figures.h"
#include "pages/proxies/proxies_tab_view.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr qint64 kManagedProfileId = 999999;
// Below this window width the card and the sheet use their narrow sizes.
constexpr int kNarrowWidth = 400;

QStringList groupNames(const GroupsState &state)
{
    QStringList names;
    names.reserve(state.value.size());
    for (const Group &group : state.value)
        names.append(group.name);
    return names;
}

} // namespace

// The first name in list order that contains "GLOBAL" in any letter case wins, and an exact match
// has no precedence: "Auto", "My Global", "GLOBAL" gives "My Global". Without a match the first
// name is taken, and an empty list gives nullopt.
std::optional<QString> mainProxyGroupName(const QStringList &names)
{
    if (names.isEmpty())
        return std::nullopt;
    const QLatin1String global("GLOBAL");
    for (const QString &name : names) {
        if (name == global || name.toUpper().contains(global))
            return name;
    }
    return names.first();
}

ProxySelector::ProxySelector(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_tabKey(std::make_shared<ProxiesTabKey>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card has to exist before the watches are set up, since their callbacks end in recompute,
    // which returns early without it.
    m_card = new ProxySelectorCard(store, this);
    m_card->onTap = [this] { showProxiesSheet(); };
    m_card->onDisabledTap = [this] { showSubscriptionAlert(); };
    layout->addWidget(m_card);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_namesWatch = m_store.watch(store::select(currentGroupsStateProvider, groupNames),
                                 [this](const QStringList &names) {
                                     m_names = names;
                                     recompute();
                                 });
    // The list passed in is ignored because recompute reads the groups back itself; this watch is
    // there so that a change in a group's proxies refreshes the card even when the names stay the
    // same.
    m_groupsWatch = m_store.watch(groupsProvider, [this](const QList<Group> &) { recompute(); });
    m_statusWatch = m_store.watch(subscriptionStatusProvider, [this](const SubscriptionStatus &status) {
        m_status = status;
        recompute();
    });
    m_profilesWatch = m_store.watch(
        store::select(profilesProvider,
                      [](const QList<Profile> &profiles) {
                          // The profile counts only with the managed id and a non-empty url
                          // together.
                          return std::any_of(profiles.begin(), profiles.end(), [](const Profile &profile) {
                              return profile.id == kManagedProfileId && !profile.url.isEmpty();
                          });
                      }),
        [this](bool has) {
            m_hasSubscriptionProfile = has;
            recompute();
        });
    followWindow();
    recompute();
}

ProxySelector::~ProxySelector() = default;

void ProxySelector::recompute()
{
    if (!m_card)
        return;
    ProxySelectorCardInputs next;
    // One of the three is enough, so groups that are already loaded keep the card usable without a
    // valid subscription.
    next.enabled = m_hasSubscriptionProfile || !m_names.isEmpty() || m_status.isValid;
    // The limit itself is not narrow: 399 is, 400 is not, and without a window the normal sizes
    // apply.
    next.isNarrow = m_window && m_window->width() < kNarrowWidth;
    next.groupName = mainProxyGroupName(m_names);
    if (next.groupName) {
        const QList<Group> &groups = m_store.read(groupsProvider);
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](const Group &group) { return group.name == *next.groupName; });
        // A name that is missing from groupsProvider is treated like a group without proxies.
        next.hasProxies = it != groups.end() && !it->all.isEmpty();
    }
    next.statusMessage = m_status.message;
    m_inputs = next;
    m_card->setInputs(next);
}

// Moves the resize filter from the old window to the current one. When the selector is itself the
// window no filter is installed.
void ProxySelector::followWindow()
{
    QWidget *top = window();
    if (top == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = top;
    if (m_window && m_window != this)
        m_window->installEventFilter(this);
}

void ProxySelector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor may run before the selector sits in its final window, so the window is
    // looked up again at every show.
    followWindow();
    recompute();
}

bool ProxySelector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        recompute();
    // The resize is only observed; passing the event on lets the window handle it as usual.
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> ProxySelector::showProxiesSheet()
{
    // Reset at every opening, so that onReady scrolls to the selected proxy once per sheet and
    // later calls leave the user's scroll position alone.
    m_hasScrolledToSelected = false;
    QPointer<ProxySelector> self(this);
    // The sheet may outlive the selector, so the callbacks hold a guarded pointer to it and their
    // own share of the key.
    std::shared_ptr<ProxiesTabKey> key = m_tabKey;
    auto isValid = [self] { return !self.isNull(); };
    auto onReady = [self, key] {
        if (!self || self->m_hasScrolledToSelected)
            return;
        self->m_hasScrolledToSelected = true;
        if (key->view)
            key->view->scrollToGroupSelected();
    };
    auto showing = ProxySelectorSheet::show(this, m_store, isValid, onReady, key);
    co_await std::move(showing);
}

void ProxySelector::showSubscriptionAlert()
{
    const QString message = m_status.message.value_or(appLocalizations().planError());
    // Read once when the alert is raised; the button acts on that answer. It navigates only if the
    // selector also still exists, which is checked before the raw store pointer is used.
    const bool shopAvailable = isShopAvailable();
    store::Store *store = &m_store;
    QPointer<ProxySelector> self(this);
    showErrorNotifier(message, MessageAction{appLocalizations().buyPlan(), [self, store, shopAvailable] {
                                                  if (shopAvailable && self)
                                                      store->notifier(navigationActionProvider)
                                                          .toPage(PageLabel::plans);
                                              }});
}
