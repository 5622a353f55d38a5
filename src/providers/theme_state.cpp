#include "providers/theme_state.h"

#include "providers/derived_state.h"

#include <QMetaObject>

// Later on the event loop, so a write asked for during a layout lands after it.
template <class F> void ThemeAction::afterThisTurn(F apply)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(apply), Qt::QueuedConnection);
}

void ThemeAction::updateBrightness(Brightness current)
{
    store::Store &store = m_ref.store();
    afterThisTurn([&store, current] { store.notifier(systemBrightnessProvider).setValue(current); });
}

void ThemeAction::updateViewSize(QSizeF size)
{
    store::Store &store = m_ref.store();
    afterThisTurn([&store, size] { store.notifier(viewSizeProvider).setValue(size); });
}

void ThemeAction::updateSideWidth(double contentWidth)
{
    store::Store &store = m_ref.store();
    afterThisTurn([&store, contentWidth] {
        const double viewWidth = store.read(viewSizeProvider).width();
        store.notifier(sideWidthProvider).setValue(viewWidth - contentWidth);
    });
}

double computeViewWidth(store::WatchRef &ref)
{
    return ref.watch(viewSizeProvider).width();
}

ViewMode computeViewMode(store::WatchRef &ref)
{
    return DerivedStateExt::viewModeOf(ref.watch(viewWidthProvider));
}

bool computeIsMobileView(store::WatchRef &ref)
{
    return ref.watch(viewModeProvider) == ViewMode::mobile;
}

double computeContentWidth(store::WatchRef &ref)
{
    return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
}
