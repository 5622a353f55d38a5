/*
 * Routes the lines that commonPrint() puts out into a mutex-guarded list for as long as the object
 * exists, and lets a test search that list.
 */
#pragma once

#include "common/common_print.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace testsupport {

// Collects the program's log lines while it lives (lines may come from any thread).
class LogCapture
{
  public:
    LogCapture()
    {
        commonPrint().setOutput([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // The lambda holds `this`, so it has to be taken out before the members are destroyed. An
    // empty output is passed, not the one set before.
    ~LogCapture() { commonPrint().setOutput({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Returns a copy made under the lock, so the queries below search a snapshot without blocking
    // threads that log.
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList containing(const QString &fragment) const { return lines().filter(fragment); }
    // How many lines contain `fragment`.
    int count(const QString &fragment) const { return int(containing(fragment).size()); }
    bool contains(const QString &fragment) const { return count(fragment) > 0; }
    QString all() const
    {
        QString text;
        for (const QString &line : lines())
            text += line + QLatin1Char('\n');
        return text;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

  private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace testsupport
