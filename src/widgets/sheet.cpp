/*
 * Chooses how secondary content appears, as a bottom sheet, side sheet or navigator page, and
 * gives it a matching way out. The show functions pick the form, have the builder make a widget
 * for it, and wait for the route or page to deliver its result. Closing works from the widget
 * upwards: the nearest modal route is tried before the navigator. Back buttons are wired to
 * requestSheetBack(), which consults the pop scopes and then ends in popSheet().
 */
#include "widgets/sheet.h"

#include "common/store/store.h"
#include "providers/theme_state.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"
#include "widgets/pop_scope.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_bottom.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"

#include <QPointer>

namespace {

bool isMobileView(store::Store &store)
{
    return store.read(isMobileViewProvider);
}

} // namespace

// The view mode is read once, before the builder runs, so the type given to the builder matches
// the form shown.
QCoro::Task<QVariant> showSheet(QWidget *anchor, store::Store &store, SheetBuilder builder, SheetProps props)
{
    if (isMobileView(store)) {
        QWidget *content = builder(SheetType::bottomSheet);
        auto shown = showModalBottomSheet(anchor, content, props.isScrollControlled);
        QVariant result = co_await std::move(shown);
        co_return result;
    }
    QWidget *content = builder(SheetType::sideSheet);
    auto shown = showModalSideSheet(anchor, content, defaultSideSheetWidth, true);
    QVariant result = co_await std::move(shown);
    co_return result;
}

// The route is looked up only when a page is wanted. On a narrow window, an anchor on a plain page
// gives `page`, while one inside a sheet gives `sideSheet`.
SheetType extendType(const QWidget *anchor, bool wantsPage)
{
    return wantsPage && !ModalRoute::of(anchor) ? SheetType::page : SheetType::sideSheet;
}

QCoro::Task<QVariant> showExtend(QWidget *anchor, store::Store &store, SheetBuilder builder,
                                 ExtendProps props)
{
    if (extendType(anchor, props.forceFull || isMobileView(store)) == SheetType::page) {
        QWidget *page = builder(SheetType::page);
        auto pushed = BaseNavigator::push(anchor, page);
        QVariant result = co_await std::move(pushed);
        co_return result;
    }
    QWidget *content = builder(SheetType::sideSheet);
    auto shown =
        showModalSideSheet(anchor, content, props.maxWidth.value_or(defaultSideSheetWidth), props.blur);
    QVariant result = co_await std::move(shown);
    co_return result;
}

// A modal route reports true as soon as it is found; for a page the answer is the navigator's own.
bool popSheet(QWidget *widget, const QVariant &result)
{
    if (!widget)
        return false;
    if (ModalRoute *route = ModalRoute::of(widget)) {
        route->pop(result);
        return true;
    }
    BaseNavigator *navigator = BaseNavigator::of(widget);
    if (!navigator)
        return false;
    // Only the page that holds `widget` may be popped, never one opened above it.
    QWidget *top = navigator->topPage();
    // isAncestorOf() does not count a widget as its own ancestor, so the page itself is compared
    // separately.
    if (!top || !(top == widget || top->isAncestorOf(widget)))
        return false;
    return navigator->pop(result);
}

void requestSheetBack(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *page = nullptr;
    if (ModalRoute *route = ModalRoute::of(widget))
        page = route->content();
    else if (BaseNavigator *navigator = BaseNavigator::of(widget))
        page = navigator->topPage();
    // `pop` is handed to interceptBack() as well as called here, so it holds the widget weakly and
    // does nothing once that is gone.
    QPointer<QWidget> target(widget);
    const auto pop = [target] {
        if (target)
            popSheet(target);
    };
    if (!CommonPopScope::interceptBack(page, pop))
        pop();
}

void offerScaffoldBack(CommonScaffold *scaffold)
{
    offerWayBack(scaffold, SheetType::page);
}

void offerWayBack(QWidget *content, SheetType place)
{
    if (!content)
        return;
    // Looks for the sheet frame first, then a page frame, then the first page frame among the
    // descendants. A plain wrapper around a sheet frame is resolved through the page frame found
    // inside: its parent is the sheet frame.
    auto *frame = qobject_cast<AdaptiveSheetScaffold *>(content);
    CommonScaffold *scaffold = frame ? frame->scaffold() : qobject_cast<CommonScaffold *>(content);
    if (!frame && !scaffold)
        scaffold = content->findChild<CommonScaffold *>();
    if (!frame && scaffold)
        frame = qobject_cast<AdaptiveSheetScaffold *>(scaffold->parentWidget());
    // The sheet frame wins over the page frame it holds, because showAs() arranges the buttons for
    // the place.
    if (frame) {
        frame->showAs(place);
        return;
    }
    if (!scaffold)
        return;
    scaffold->setCanPop(true);
    scaffold->setCanClose(false);
    leaveOnBackRequest(scaffold);
}

// The mark is a dynamic property on the scaffold itself, so it lasts as long as the frame does. An
// unset property reads as false. With the scaffold as context object, the connection ends with it.
void leaveOnBackRequest(CommonScaffold *scaffold)
{
    static const char *const connected = "leavesOnBackRequest";
    if (scaffold->property(connected).toBool())
        return;
    scaffold->setProperty(connected, true);
    QObject::connect(scaffold, &CommonScaffold::backRequested, scaffold, [scaffold] { requestSheetBack(scaffold); });
}
