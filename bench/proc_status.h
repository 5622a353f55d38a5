/*
 * Reads one numeric field of the running process from Linux procfs; an unreadable file and a
 * missing field both give 0.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace benchsupport {

// A field of /proc/self/status ("VmRSS", "VmHWM"), in kB.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon stops a field matching a longer name.
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace benchsupport
