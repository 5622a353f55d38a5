#pragma once

#include "widgets/scaffold.h"

namespace store {
class Store;
} // namespace store

class ListItem;

// The switches that govern the program as a desktop application: what closing the window does, start
// at login, start hidden, start the proxy at once, page animation, connections after a proxy change,
// which traffic is counted and the update check at start. Each row writes one field of the application
// settings; the parts of the program that act on a field read it when they act.
class ApplicationSettingView : public BaseScaffold
{
    Q_OBJECT

  public:
    explicit ApplicationSettingView(store::Store &store, QWidget *parent = nullptr);

    // The eight rows, in order.
    const QList<ListItem *> &rows() const { return m_rows; }

  private:
    ApplicationSettingView(QList<ListItem *> rows, QWidget *parent);

    QList<ListItem *> m_rows;
};
