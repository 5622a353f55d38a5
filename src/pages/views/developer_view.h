#pragma once

#include "widgets/scaffold.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace store {
class Store;
} // namespace store

class ListItem;

// Diagnostic switches and maintenance: developer mode itself, log capture (the logs page and the core's
// log stream), the core's log level, test messages and log lines, a forced core crash (pre-release
// runs only), clearing all data (then the program ends) and removing files no record owns.
class DeveloperView : public BaseScaffold
{
    Q_OBJECT

  public:
    static constexpr int testLogCount = 1000;

    explicit DeveloperView(store::Store &store, QWidget *parent = nullptr);

    // What the crash test does once confirmed; the core's crash command unless a test sets it.
    static std::function<QCoro::Task<>()> &crashOverride();

    ListItem *developerModeRow() const { return m_developerMode; }
    ListItem *logcatRow() const { return m_logcat; }
    ListItem *logLevelRow() const { return m_logLevel; }
    ListItem *messageTestRow() const { return m_messageTest; }
    ListItem *logsTestRow() const { return m_logsTest; }
    // Null unless the run is a pre-release one.
    ListItem *crashTestRow() const { return m_crashTest; }
    ListItem *clearDataRow() const { return m_clearData; }
    ListItem *pruneCacheRow() const { return m_pruneCache; }

    void logsTest();
    QCoro::Task<> crashTest();
    QCoro::Task<> clearData();
    QCoro::Task<> pruneCache();

    struct Parts;

  private:
    DeveloperView(store::Store &store, Parts parts, QWidget *parent);

    store::Store &m_store;
    ListItem *m_developerMode = nullptr;
    ListItem *m_logcat = nullptr;
    ListItem *m_logLevel = nullptr;
    ListItem *m_messageTest = nullptr;
    ListItem *m_logsTest = nullptr;
    ListItem *m_crashTest = nullptr;
    ListItem *m_clearData = nullptr;
    ListItem *m_pruneCache = nullptr;
};
