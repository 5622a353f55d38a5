#pragma once

#include "common/color_scheme.h"
#include "common/fixed_list.h"
#include "core/core_params.h"
#include "enums/enums.h"
#include "models/common.h"
#include "models/core.h"
#include "models/group.h"
#include "models/group_compute.h"
#include "providers/app_state.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

// The first values of the runtime slices, gathered once at start and turned into the store's seeds.
// It is not kept afterwards.
struct AppState
{
    static constexpr int requestsCapacity = 1000;
    static constexpr int logsCapacity = 1000;
    static constexpr int trafficsCapacity = 30;

    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    QList<Package> packages{};
    int sortNum = 0;
    QSizeF viewSize{0, 0};
    double sideWidth = 0;
    DelayMap delayMap{};
    QList<Group> groups{};
    Brightness brightness = Brightness::light;
    std::optional<qint64> runTime{};
    QList<ExternalProvider> providers{};
    std::optional<QString> localIp{};
    FixedList<TrackerInfo> requests{requestsCapacity};
    int version = 0;
    FixedList<Log> logs{logsCapacity};
    FixedList<Traffic> traffics{trafficsCapacity};
    Traffic totalTraffic{};
    bool realTunEnable = false;
    bool loading = false;
    SystemUiOverlayStyle systemUiOverlayStyle{};
    CoreStatus coreStatus = CoreStatus::connecting;

    // Field by field; the bounded lists by capacity and items in order (not by identity as the lists
    // themselves compare), so two seeds built alike are equal.
    bool operator==(const AppState &other) const;
};

// "AppState(isInit: false, backBlock: false, pageLabel: PageLabel.dashboard, ..., coreStatus: ...)".
QString textForm(const AppState &state);
size_t qHash(const AppState &state, size_t seed = 0);
