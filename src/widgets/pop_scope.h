#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Turns every back request on a page into a question to the page. Placed on a page (or any widget
// inside it), it makes the navigator ask before leaving: the navigator calls
// CommonPopScope::interceptBack(page, pop) for a back request (system back, the app bar's back button,
// Escape); when the page holds scopes, their answers decide and `pop` runs only once they all agree.
// A pop the navigator carries out directly, without asking, is not affected.
class CommonPopScope : public QObject
{
    Q_OBJECT

  public:
    // True: the page may be left. It may wait (a confirmation dialog, a save).
    using OnPop = std::function<QCoro::Task<bool>()>;

    CommonPopScope(QWidget *owner, OnPop onPop);

    QWidget *owner() const { return owner_; }

    // For the navigator: returns false when `page` holds no scope (pop it as usual). Otherwise the
    // request is taken: the scopes are asked, innermost first, and `pop` runs once when every one
    // answered true and the page still exists; a false answer keeps the page.
    static bool interceptBack(QWidget *page, std::function<void()> pop);

  private:
    static QCoro::Task<> ask(QPointer<QWidget> page, std::function<void()> pop);

    QPointer<QWidget> owner_;
    OnPop onPop_;
};

// Marks in the application state that the system back action is taken while the owner widget lives:
// the flag is set one event-loop turn after the block is made and cleared one turn after it is
// destroyed. The flag is one bool, not a count: when two blocks overlap, the first one removed
// clears it.
class SystemBackBlock : public QObject
{
    Q_OBJECT

  public:
    explicit SystemBackBlock(QWidget *owner);
    ~SystemBackBlock() override;

    // Where the flag goes; the application shell points it at its back-block state. Until then it
    // is kept here and read through isBackBlocked().
    static void setFlagHandler(std::function<void(bool)> handler);
    static bool isBackBlocked();
};
