#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace testsupport {

// A program of the build (the development core, the script host, the fake panel): it lies in the build's
// bin folder, which the test runner names in MORVANE_BIN_DIR; without it, beside this test program.
inline QString builtProgram(const QString &name)
{
    const QString fromEnvironment = qEnvironmentVariable("MORVANE_BIN_DIR");
    const QString dir = fromEnvironment.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnvironment;
    return QDir(dir).filePath(name);
}

// The development core.
inline QString devCoreBinary()
{
    return builtProgram(QStringLiteral("tarvoCore"));
}

} // namespace testsupport
