#pragma once
// Precompiled for every target that links app_base: the heavy, stable headers only.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <nlohmann/json.hpp>

// The JSON conventions include nlohmann's serializer for std::optional: every source must see it before
// any conversion between JSON and an optional, or sources disagree on what such a conversion means.
#include "common/json_read.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
