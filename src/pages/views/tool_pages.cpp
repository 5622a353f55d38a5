/*
 * Opens the theme, application, about, developer, resources and logs views as sheets, and
 * registers builders through which the navigation and the tools sheet create views on their own.
 * The six openers differ in view type, width and blur, and share one coroutine template that
 * completes with the sheet's result. The registered builders hold a plain pointer to the store, so
 * the store must outlive every later use of them.
 */
#include "pages/views/tool_pages.h"

#include "database/rules_store.h"
#include "manager/navigation.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "pages/config/scripts_view.h"
#include "pages/tools/tools_pages.h"
#include "pages/views/about_view.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/application_setting_view.h"
#include "pages/views/developer_view.h"
#include "pages/views/logs_view.h"
#include "pages/views/resources_view.h"
#include "pages/views/theme_view.h"
#include "pages/views/update_dialog.h"
#include "providers/setup_state.h"
#include "providers/update_action.h"
#include "widgets/sheet.h"

#include <QPointer>

namespace ToolPages {

namespace {

// The view is created without a parent, so whoever receives the pointer has to take ownership of
// it.
template <class View>
QWidget *makeView(store::Store &store)
{
    auto *view = new View(store);
    // Like the settings pages it takes the whole width of its sheet: no strip of the sheet it was opened
    // from is left beside it.
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return view;
}

template <class View>
QCoro::Task<QVariant> open(QWidget *context, store::Store &store, int maxWidth, bool blur)
{
    // The lambda copies this pointer, so it depends on the store alone and not on this coroutine's
    // frame.
    store::Store *owner = &store;
    auto shown = showExtend(
        context, store, [owner](SheetType) { return makeView<View>(*owner); },
        ExtendProps{.maxWidth = maxWidth, .blur = blur});
    co_return co_await std::move(shown);
}

} // namespace

// Not a coroutine itself: it passes on the task of the template. QCoro tasks start at the call, so
// the opening begins even if the caller does not await the result.
QCoro::Task<QVariant> openThemeView(QWidget *context, store::Store &store)
{
    return open<ThemeView>(context, store, themeSheetWidth, true);
}

QCoro::Task<QVariant> openApplicationSettingView(QWidget *context, store::Store &store)
{
    return open<ApplicationSettingView>(context, store, applicationSheetWidth, true);
}

QCoro::Task<QVariant> openAboutView(QWidget *context, store::Store &store)
{
    return open<AboutView>(context, store, aboutSheetWidth, true);
}

QCoro::Task<QVariant> openDeveloperView(QWidget *context, store::Store &store)
{
    return open<DeveloperView>(context, store, developerSheetWidth, true);
}

QCoro::Task<QVariant> openResourcesView(QWidget *context, store::Store &store)
{
    return open<ResourcesView>(context, store, moreSheetWidth, false);
}

QCoro::Task<QVariant> openLogsView(QWidget *context, store::Store &store)
{
    return open<LogsView>(context, store, moreSheetWidth, false);
}

void install(store::Store &store)
{
    store::Store *owner = &store;
    // Here the navigation supplies the parent and the view keeps its own size policy, unlike the
    // views from makeView.
    Navigation::setPageBuilder(PageLabel::logs, [owner](QWidget *parent) -> QWidget * {
        return new LogsView(*owner, parent);
    });
    Navigation::setPageBuilder(PageLabel::resources, [owner](QWidget *parent) -> QWidget * {
        return new ResourcesView(*owner, parent);
    });
    // The rows of the tools sheet that open these pages.
    toolsPages().theme = [owner](SheetType) { return makeView<ThemeView>(*owner); };
    toolsPages().application = [owner](SheetType) { return makeView<ApplicationSettingView>(*owner); };
    toolsPages().developer = [owner](SheetType) { return makeView<DeveloperView>(*owner); };
    toolsPages().about = [owner](SheetType) { return makeView<AboutView>(*owner); };
    // The database and the selection are fetched each time the page is built, not once at
    // registration.
    toolsPages().addedRules = [](SheetType type) -> QWidget * {
        return new AddedRulesView(type, setupStateDatabase(), ruleSelection());
    };
    toolsPages().script = [owner](SheetType type) -> QWidget * { return new ScriptsView(*owner, type); };
    // Dropping a QCoro task does not cancel its coroutine, so the opening carries on after the
    // local goes out of scope; the sheet's result is discarded.
    loginToolbarHooks().openThemeSettings = [owner](QWidget *context) {
        auto opening = openThemeView(context, *owner);
        Q_UNUSED(opening);
    };
}

void scheduleAutoCheckUpdate(store::Store &store, QWidget *context)
{
    auto checking = UpdateAction::scheduleAutoCheckUpdateAfterUiReady(store, updateCheckUi(context));
    Q_UNUSED(checking);
}

} // namespace ToolPages
