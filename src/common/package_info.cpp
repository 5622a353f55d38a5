/*
 * Supplies the build's name and version, with "0.0.0" when none is defined.
 */
#include "common/package_info.h"

#ifndef MORVANE_VERSION
#define MORVANE_VERSION "0.0.0"
#endif

namespace PackageInfo {
QString appName()
{
    return QStringLiteral("morvane");
}

QString version()
{
    return QStringLiteral(MORVANE_VERSION);
}
} // namespace PackageInfo
