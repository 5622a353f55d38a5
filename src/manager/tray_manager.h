#pragma once

#include "common/store/store.h"

#include <QObject>

class Tray;

// The tray's half of the application frame: rebuilds the tray whenever the tray state changes (through
// the frame's tray refresh, or directly while the frame has none) and answers clicks on the icon: a
// left click shows the window; after a menu entry's own action, drawing runs once so the change shows.
class TrayManager : public QObject
{
    Q_OBJECT

  public:
    TrayManager(store::Store &store, Tray &tray, QObject *parent = nullptr);
    ~TrayManager() override;

    // The tray refresh: the current tray state into the tray.
    void updateTray();

  private:
    store::Store &m_store;
    Tray &m_tray;
    store::Subscription m_subscription;
};
