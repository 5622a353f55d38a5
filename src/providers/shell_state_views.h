#pragma once

// The two derived slices fed by the navigation state, which lives with the views (manager/). Include
// this header from view code only: including manager/navigation.h links the navigation's view code
// into the including program. Their rules are view-free and live in DerivedStateExt.

#include "common/store/store.h"
#include "manager/desktop_window_focused.h"
#include "manager/navigation.h"
#include "models/state.h"
#include "providers/derived_state.h"
#include "providers/theme_state.h"

// True while the dashboard is the page shown in the focused window; the dashboard reads it to run its
// animations and polls only then.
inline const store::Provider<bool> dashboardUiActiveProvider{
    "dashboardUiActiveProvider", store::Lifetime::AutoDispose, [](store::WatchRef &ref) {
        if (!ref.watch(desktopWindowFocusedProvider))
            return false;
        return ref.watch(store::select(currentPageLabelProvider, [](PageLabel label) {
            return DerivedStateExt::dashboardUiActiveOf(true, label);
        }));
    }};

// The tools the "more" list of the tools view offers (DerivedStateExt::moreToolsItemsOf).
inline const store::Provider<MoreToolsSelectorState<NavigationItem>> moreToolsSelectorStateProvider{
    "moreToolsSelectorStateProvider", store::Lifetime::AutoDispose, [](store::WatchRef &ref) {
        const ViewMode viewMode = ref.watch(viewModeProvider);
        return MoreToolsSelectorState<NavigationItem>{
            .navigationItems =
                ref.watch(store::select(navigationItemsStateProvider,
                                        [viewMode](const NavigationItemsState &state) {
                                            return DerivedStateExt::moreToolsItemsOf(state.value, viewMode);
                                        })),
        };
    }};
