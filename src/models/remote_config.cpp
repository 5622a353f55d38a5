#include "models/remote_config.h"

#include "models/field_list_text.h"

#include <utility>

QString textForm(const RemoteConfig &config)
{
    return FieldListText("RemoteConfig")
        .field("subscribeUa", config.subscribeUa)
        .field("testUrl", config.testUrl)
        .field("primaryColor", config.primaryColor)
        .finish();
}

void RemoteConfigSource::setCurrent(std::optional<RemoteConfig> config)
{
    if (config == m_current)
        return;
    m_current = std::move(config);
    Q_EMIT changed(m_current);
}

RemoteConfigSource &remoteConfigSource()
{
    static RemoteConfigSource source;
    return source;
}

const std::optional<RemoteConfig> &currentRemoteConfig()
{
    return remoteConfigSource().current();
}
