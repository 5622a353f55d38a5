#pragma once

#include "common/store/store.h"

// Whether the window is in the foreground. Readers (the dashboard's activity, the hover resume of
// drawing) only care about real changes, so a repeated value wakes nobody. Header only and free of
// views, so view-free slices may watch it.
class DesktopWindowFocused : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return true; }

    void setFocused(bool focused)
    {
        if (value() != focused)
            setValue(focused);
    }
};

inline const store::NotifierProvider<DesktopWindowFocused> desktopWindowFocusedProvider{
    "desktopWindowFocusedProvider", store::Lifetime::KeepAlive};
