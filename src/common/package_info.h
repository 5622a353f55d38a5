#pragma once

#include <QString>

// Name and version of this build, as the packaging step stamps them.
namespace PackageInfo {
QString appName();
QString version();
} // namespace PackageInfo
