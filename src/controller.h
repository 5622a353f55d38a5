#pragma once

#include "enums/enums.h"
#include "models/core.h"

#include <QCoro/QCoroTask>

namespace store {
class Store;
}

// The few actions that code without the state store at hand (the tray menu, shared views, page code)
// may start: each reads its action from the global state's store and calls it.
//
//     appController().updateSystemProxy();
class AppController
{
  public:
    void addLog(const Log &log);
    QCoro::Task<> handleExit();
    void updateAutoLaunch();
    void updateSystemProxy();
    void updateTun();
    QCoro::Task<> updateTray();
    void toPage(PageLabel label);
    void backBlock();
    void unBackBlock();
    // Whether the window is laid out for a narrow view.
    bool isMobile() const;

  private:
    store::Store &c() const;
};

// The process-wide facade, created on first use.
AppController &appController();
