#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The remote configuration that the service provider publishes, as far as the shell reads it so far:
// the subscription User-Agent, the delay-test URL and the theme colour. Each text is empty when the
// payload does not give it. The remote-configuration service fills in the rest of the record (panel
// hosts, page switches, banners ...) and its JSON forms.
struct RemoteConfig
{
    // "SubscribeUa"
    QString subscribeUa{};
    // "TestUrl"
    QString testUrl{};
    // "PrimaryColor": a colour text such as "#1976D2"; parsed where it is used.
    QString primaryColor{};

    bool operator==(const RemoteConfig &) const = default;
};

QString textForm(const RemoteConfig &config);

// The configuration in force, one per process: empty until one is loaded, and again after a reset.
// Readers outside the store read current(); the application frame listens to `changed` to refresh the
// store's view of it (RemoteConfigStoreLink), since the store does not watch this object.
class RemoteConfigSource : public QObject
{
    Q_OBJECT

  public:
    const std::optional<RemoteConfig> &current() const { return m_current; }

    // Replaces the configuration; `changed` fires only when the new one differs.
    void setCurrent(std::optional<RemoteConfig> config);

  Q_SIGNALS:
    void changed(const std::optional<RemoteConfig> &config);

  private:
    std::optional<RemoteConfig> m_current;
};

RemoteConfigSource &remoteConfigSource();

// Shorthand for remoteConfigSource().current().
const std::optional<RemoteConfig> &currentRemoteConfig();
