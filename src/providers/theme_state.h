#pragma once

#include "common/color_scheme.h"
#include "common/store/store.h"
#include "enums/enums.h"

#include <QObject>
#include <QSizeF>
#include <memory>

// The platform's brightness and the measured size of the window's content and side bar. Layout code
// reports them through ThemeAction; the values land one event-loop turn later, so a layout never
// changes the state it is being laid out from.

// Dark until the start-up reads the platform's value.
class SystemBrightness : public store::AutoDisposeNotifierMixin<Brightness>
{
  public:
    Brightness build() { return Brightness::dark; }
};

// The logical size of the window's content area; empty until the first layout.
class ViewSize : public store::AutoDisposeNotifierMixin<QSizeF>
{
  public:
    QSizeF build() { return QSizeF(0, 0); }
};

// The width the side bar takes, in logical pixels.
class SideWidth : public store::AutoDisposeNotifierMixin<double>
{
  public:
    double build() { return 0; }
};

inline const store::NotifierProvider<SystemBrightness> systemBrightnessProvider{"systemBrightnessProvider",
                                                                                store::Lifetime::KeepAlive};
inline const store::NotifierProvider<ViewSize> viewSizeProvider{"viewSizeProvider", store::Lifetime::KeepAlive};
inline const store::NotifierProvider<SideWidth> sideWidthProvider{"sideWidthProvider", store::Lifetime::KeepAlive};

class ThemeAction
{
  public:
    explicit ThemeAction(const store::Ref &ref) : m_ref(ref) {}

    // Both apply after the current event-loop turn.
    void updateBrightness(Brightness current);
    void updateViewSize(QSizeF size);
    // The side bar measured `contentWidth` for the page beside it: the side bar takes the rest of the view.
    void updateSideWidth(double contentWidth);

  private:
    template <class F> void afterThisTurn(F apply);

    const store::Ref &m_ref;
    // Receiver of the deferred writes: writes still queued when the store goes are dropped with it.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

inline const store::ActionProvider<ThemeAction> themeActionProvider{"themeActionProvider"};

// Derived from the measured view: its width, its layout class (mobile up to 600, laptop up to 840,
// desktop above), and the width left to the page beside the side bar.
double computeViewWidth(store::WatchRef &ref);
inline const store::Provider<double> viewWidthProvider{"viewWidthProvider", store::Lifetime::KeepAlive,
                                                       computeViewWidth};
ViewMode computeViewMode(store::WatchRef &ref);
inline const store::Provider<ViewMode> viewModeProvider{"viewModeProvider", store::Lifetime::KeepAlive,
                                                        computeViewMode};
bool computeIsMobileView(store::WatchRef &ref);
inline const store::Provider<bool> isMobileViewProvider{"isMobileViewProvider", store::Lifetime::KeepAlive,
                                                        computeIsMobileView};
double computeContentWidth(store::WatchRef &ref);
inline const store::Provider<double> contentWidthProvider{"contentWidthProvider", store::Lifetime::AutoDispose,
                                                          computeContentWidth};
