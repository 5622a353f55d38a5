#include "providers/theme_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(ThemeStateTest, MeasuredSizesLandAfterTheTurnAndDriveTheLayoutClass)
{
    store::Store store;
    auto &action = store.notifier(themeActionProvider);

    action.updateViewSize(QSizeF(601, 500));
    EXPECT_EQ(store.read(viewWidthProvider), 0.0); // not yet: the layout that measured it is still running
    drainEvents();
    EXPECT_EQ(store.read(viewWidthProvider), 601.0);
    EXPECT_EQ(store.read(viewModeProvider), ViewMode::laptop);
    EXPECT_FALSE(store.read(isMobileViewProvider));

    action.updateSideWidth(521);
    drainEvents();
    EXPECT_EQ(store.read(sideWidthProvider), 80.0);
    EXPECT_EQ(store.read(contentWidthProvider), 521.0);

    struct Case
    {
        double width;
        ViewMode mode;
    };
    for (const Case &c : {Case{600, ViewMode::mobile}, Case{840, ViewMode::laptop}, Case{841, ViewMode::desktop}}) {
        action.updateViewSize(QSizeF(c.width, 400));
        drainEvents();
        EXPECT_EQ(store.read(viewModeProvider), c.mode) << c.width;
    }
    // The side bar is gone in the mobile layout; its last width stays.
    EXPECT_EQ(store.read(sideWidthProvider), 80.0);

    action.updateBrightness(Brightness::light);
    EXPECT_EQ(store.read(systemBrightnessProvider), Brightness::dark);
    drainEvents();
    EXPECT_EQ(store.read(systemBrightnessProvider), Brightness::light);
}

// Counts the queued calls the event loop delivers, to whichever object.
class QueuedCalls : public QObject
{
  public:
    QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    int delivered = 0;

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        delivered += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

TEST(ThemeStateTest, WritesStillQueuedWhenTheStoreGoesAreDropped)
{
    const auto queueAllWrites = [](store::Store &store) {
        ThemeAction &action = store.notifier(themeActionProvider);
        action.updateViewSize(QSizeF(900, 700));
        action.updateSideWidth(820);
        action.updateBrightness(Brightness::light);
    };
    {
        // While the store stands every write lands, one queued call each.
        store::Store store;
        QueuedCalls calls;
        queueAllWrites(store);
        drainEvents();
        EXPECT_EQ(calls.delivered, 3);
        EXPECT_EQ(store.read(viewWidthProvider), 900.0);
        EXPECT_EQ(store.read(systemBrightnessProvider), Brightness::light);
    }
    // Once it has gone none of them is delivered: they would write into a destroyed store.
    auto store = std::make_unique<store::Store>();
    queueAllWrites(*store);
    QueuedCalls calls;
    store.reset();
    drainEvents();
    EXPECT_EQ(calls.delivered, 0);
}

} // namespace
