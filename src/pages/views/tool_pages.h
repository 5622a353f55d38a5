#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>
#include <functional>

namespace store {
class Store;
} // namespace store

class QWidget;

// How the tool pages open: from a row of the tools view (or the sign-in toolbar), as a side sheet of
// the page's width over the window of `context`, or as a full page on the mobile layout. Each completes
// when its page closes.
namespace ToolPages {

inline constexpr int themeSheetWidth = 350;
inline constexpr int applicationSheetWidth = 400;
inline constexpr int aboutSheetWidth = 350;
inline constexpr int developerSheetWidth = 400;
// The pages of the "More" block: no blurred backdrop.
inline constexpr int moreSheetWidth = 400;

QCoro::Task<QVariant> openThemeView(QWidget *context, store::Store &store);
QCoro::Task<QVariant> openApplicationSettingView(QWidget *context, store::Store &store);
QCoro::Task<QVariant> openAboutView(QWidget *context, store::Store &store);
QCoro::Task<QVariant> openDeveloperView(QWidget *context, store::Store &store);
QCoro::Task<QVariant> openResourcesView(QWidget *context, store::Store &store);
QCoro::Task<QVariant> openLogsView(QWidget *context, store::Store &store);

// Registers the logs and resources pages as the views of their navigation items, and the theme view as
// what the sign-in toolbar's "Theme" entry opens.
void install(store::Store &store);

// The update check of start-up for the window of `context`: 600 ms after it is called (the frame calls
// it once its first frame stands), while the setting asks for it; only an offer is shown.
void scheduleAutoCheckUpdate(store::Store &store, QWidget *context);

} // namespace ToolPages
