/*
 * Turns the configured customer-service value into a chat page and shows it in a side sheet.
 * openCustomerService() parses the value, answers a missing or malformed one with a short message,
 * and otherwise builds the matching page and awaits showCustomerServicePage().
 * installSupportHooks() makes the same path reachable from the login toolbar.
 */
#include "pages/support/customer_service_launcher.h"

#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "pages/support/chatwoot_customer_service_page.h"
#include "pages/support/customer_service_page.h"
#include "pages/support/salesmartly_customer_service_page.h"
#include "pages/support/support_hooks.h"
#include "providers/customer_service.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"

#include <QPointer>

QCoro::Task<> showCustomerServicePage(QWidget *context, store::Store &store, QWidget *page)
{
    // The sheet calls the builder below itself, so the page is held through a QPointer; if it were
    // destroyed before that, the builder would pass on null instead of a dangling pointer.
    QPointer<QWidget> content(page);
    auto showing = showExtend(
        context, store,
        [content](SheetType) -> QWidget * {
            return new BaseScaffold([] { return appLocalizations().onlineCustomerService(); }, {}, content);
        },
        ExtendProps{.maxWidth = 450, .blur = true});
    co_await std::move(showing);
}

QCoro::Task<> openCustomerService(QWidget *context, store::Store &store, std::optional<UserInfo> userInfo,
                                  std::optional<SubscribeInfo> subscribeInfo)
{
    QPointer<QWidget> alive(context);
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    // The one crisp setting selects among all three services; a configuration that is not there is
    // parsed like a missing value.
    const CustomerServiceTarget target = parseCustomerServiceValue(config ? std::optional(config->crisp) : std::nullopt);
    QWidget *page = nullptr;
    switch (target.kind) {
    case CustomerServiceTarget::Kind::none:
        if (alive)
            showSupportSnack(appLocalizations().onlineCustomerServiceDesc());
        co_return;
    case CustomerServiceTarget::Kind::chatwootFormatError:
        if (alive)
            showSupportSnack(appLocalizations().chatwootConfigFormatError());
        co_return;
    case CustomerServiceTarget::Kind::salesmartlyFormatError:
        if (alive)
            showSupportSnack(appLocalizations().salesmartlyConfigFormatError());
        co_return;
    case CustomerServiceTarget::Kind::chatwoot:
        // The pages are created without a parent, so until the sheet takes the page over this
        // function has to free it.
        page = new ChatwootCustomerServicePage(target.server, target.token, userInfo, subscribeInfo);
        break;
    case CustomerServiceTarget::Kind::salesmartly:
        page = new SalesmartlyCustomerServicePage(target.address, userInfo);
        break;
    case CustomerServiceTarget::Kind::crisp:
        // Nothing from target is passed on: this page reads the website id from the configuration
        // itself.
        page = new CustomerServicePage(userInfo, subscribeInfo);
        break;
    }
    // Without the context widget there is nowhere to show the sheet, and the parentless page would
    // leak if it were not deleted here.
    if (!alive) {
        delete page;
        co_return;
    }
    auto showing = showCustomerServicePage(context, store, page);
    co_await std::move(showing);
}

void installSupportHooks(store::Store &store)
{
    LoginToolbarHooks &hooks = loginToolbarHooks();
    if (!hooks.openCustomerService) {
        // The hook keeps a reference to the store, so the store must outlive it. No user is
        // passed, which makes the chat an anonymous one.
        hooks.openCustomerService = [&store](QWidget *context) {
            auto opening = openCustomerService(context, store);
            // Dropping the task does not stop it: a QCoro task starts at once and runs on after
            // its handle is gone.
            Q_UNUSED(opening);
        };
    }
}
