#pragma once

#include "common/json_read.h"
#include "enums/enum_names.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

// A banner of the "More" page: the image and the link opened on tap.
struct Carousel
{
    // "Carouselimages"
    QString carouselimages{};
    // "Carouseladdress"
    QString carouseladdress{};

    bool operator==(const Carousel &) const = default;
};

template <> Carousel fromJson<Carousel>(const Json &json);
Json toJson(const Carousel &carousel);
QString textForm(const Carousel &carousel);

// One link of the "More" page.
struct MoreLink
{
    QString text{};
    QString icon{};
    QString link{};
    // The link only works through the proxy, so it is offered only while connected.
    bool needConnected = false;

    bool operator==(const MoreLink &) const = default;
};

struct MoreLinkGroup
{
    QString name{};
    QList<MoreLink> list{};

    bool operator==(const MoreLinkGroup &) const = default;
};

// The link configuration the "More" page loads from the location named by RemoteConfig::more.
struct MoreLinkConfig
{
    QList<MoreLinkGroup> groups{};

    bool operator==(const MoreLinkConfig &) const = default;
};

template <> MoreLink fromJson<MoreLink>(const Json &json);
Json toJson(const MoreLink &link);
QString textForm(const MoreLink &link);
template <> MoreLinkGroup fromJson<MoreLinkGroup>(const Json &json);
Json toJson(const MoreLinkGroup &group);
QString textForm(const MoreLinkGroup &group);
template <> MoreLinkConfig fromJson<MoreLinkConfig>(const Json &json);
Json toJson(const MoreLinkConfig &config);
QString textForm(const MoreLinkConfig &config);

// The panel's REST dialect: the legacy one (the default) or PPanel.
enum class PanelKind { v2board, ppanel };
template <> struct EnumNames<PanelKind>
{
    static constexpr std::string_view typeName = "PanelKind";
    static constexpr std::array<EnumEntry<PanelKind>, 2> entries{{
        {PanelKind::v2board, "v2board"},
        {PanelKind::ppanel, "ppanel"},
    }};
};

// The dialect a remote configuration's "type" names. Letter case, blanks, "_" and "-" do not count, so
// "PPanel", " p-panel " and "P_Panel" all name PPanel; anything else (nothing included) is the legacy one.
PanelKind panelKindFromOssType(const std::optional<QString> &type);

// The remote configuration that the service provider publishes: panel dialect and hosts, page switches,
// customer-service and link settings, banners, campus-network hosts, fallback proxies, the subscription
// User-Agent and path, the delay-test URL and the theme colour. Flags are integers (non-zero = on), as
// panels send them as booleans, numbers or numeric texts.
struct RemoteConfig
{
    // "host_source": the official website; empty hides its button.
    QString hostSource{};
    // "Customer": the community group link.
    QString customer{};
    // "crisp": a chat website id or a link with a chat-provider scheme; empty hides customer service.
    QString crisp{};
    // "InviteLink": base of the shareable invitation link.
    QString inviteLink{};
    // "UpdateUrl": where the application-update document lives.
    QString updateUrl{};
    // "exchange": gift-card redemption.
    int exchange = 0;
    // "TrafficDetails"
    int trafficDetails = 0;
    // "OnlineTicket"
    int onlineTicket = 0;
    // "KnowledgeCenter"
    int knowledgeCenter = 1;
    // "Store": the shop.
    int store = 1;
    // "hosts": the panel API host entries, probed in order.
    QStringList hosts{};
    // "proxies": core proxy definitions (JSON objects) for the panel client's fallback route.
    std::vector<Json> proxies{};
    // "Carousel"
    std::vector<Carousel> carousel{};
    // "campusHosts": host entries of the campus-network switch.
    QStringList campusHosts{};
    // "More": location (URL or DNS name) of the "More" page link configuration.
    QString more{};
    // "appUpdate": an inline application-update document.
    std::optional<Json> appUpdate{};
    // "renewalTrafficNotice"
    int renewalTrafficNotice = 0;
    // "checkIn": the daily check-in prompt.
    int checkIn = 0;
    // "type": the panel dialect, trimmed; see panelKindFromOssType.
    QString type = QStringLiteral("v2board");
    // "SubscribeUa": the subscription User-Agent. A non-blank one also tells that a complete configuration
    // is loaded.
    QString subscribeUa{};
    // "SubPath": the legacy dialect's subscription path.
    QString subPath{};
    // "TestUrl"
    QString testUrl{};
    // "PrimaryColor": a colour text such as "#1976D2"; parsed where it is used.
    QString primaryColor{};

    bool operator==(const RemoteConfig &) const = default;
};

// Reads a payload after normalizeStringKeyMap. Throws JsonReadError when a required key ("host_source",
// "Customer", "crisp", "InviteLink", "UpdateUrl", "hosts", "Carousel") is missing or null, or when any
// value has the wrong kind; "type" alone is read leniently.
template <> RemoteConfig fromJson<RemoteConfig>(const Json &json);

// The 19 keys from "host_source" to "type"; never the subscription User-Agent and path, the test URL or
// the colour.
Json toJson(const RemoteConfig &config);

// toJson followed by "SubscribeUa", "SubPath", "TestUrl" and "PrimaryColor", each only when non-empty: the
// cached form, whose text also decides whether a fetched configuration differs from the one in force.
Json toOssCacheJson(const RemoteConfig &config);

// Proxy definitions carry credentials, so the text form names the fallback proxies only.
QString textForm(const RemoteConfig &config);

// A copy of a JSON object with every nested object and list copied the same way; anything that is not
// an object gives an empty object. Keys of this JSON type are always texts already, so this is the
// place where a payload that is not an object becomes an empty one.
Json normalizeStringKeyMap(const Json &value);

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
