// The More page's content for the demo run and the page tests: a link configuration served as a web
// document and as DNS TXT records, its tile icons, two banner pictures, and traffic rows whose times mix
// Unix seconds and milliseconds in both dialects.

#include "fake_panel.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

namespace testpanel {

// Named, not anonymous: the support files compile together in batches.
namespace moredemo {

// Builds link documents, SVG and PNG pictures and traffic rows in memory and registers them as
// replies on a FakePanel. installMoreContent serves the links, pictures and traffic logs,
// installMoreTxtResolvers serves the small link document to DNS lookups made over HTTP, and
// addMoreToRemoteConfig writes the matching addresses into a configuration. Those addresses lead
// somewhere only if installMoreContent has registered its routes on the same panel. Addresses
// start with panel.origin() as it is when a function runs, so the origin must be settled by then.
// The traffic handlers keep a pointer to the panel, which has to outlive them.
constexpr std::int64_t moreDay = 86400;
// The traffic rows lie whole days from this moment: two days later is 1733184000 in seconds, or
// 1733184000000 in a row that carries milliseconds.
constexpr std::int64_t moreSeededAt = 1733011200; // 2024-12-01 00:00:00 UTC

// Paints a gradient, `rings` translucent white discs and two rounded bars, and returns the encoded
// PNG. The disc radius is 90 - 20 * i, so it stays positive for up to five rings (90 down to 10).
std::string bannerPng(QColor from, QColor to, int rings)
{
    // QImage leaves new pixels uninitialized; the gradient fill below covers the whole rectangle,
    // so no stray memory reaches the picture.
    QImage image(960, 290, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // Without this the painter's default pen would draw a thin dark outline around the discs and
    // bars.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < rings; ++i) {
        // With three rings the alpha runs 40, 60, 80 while the discs shrink and move right and
        // down: centres (720, 80), (780, 130), (840, 180) with radii 90, 70, 50.
        painter.setBrush(QColor(255, 255, 255, 40 + 20 * i));
        painter.drawEllipse(QPointF(720 + 60 * i, 80 + 50 * i), 90 - 20 * i, 90 - 20 * i);
    }
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawRoundedRect(QRectF(64, 110, 360, 34), 17, 17);
    painter.setBrush(QColor(255, 255, 255, 130));
    painter.drawRoundedRect(QRectF(64, 162, 240, 22), 11, 11);
    // Painting is ended by hand because the painter would otherwise stay active on the image while
    // it is being saved below.
    painter.end();
    // The buffer writes through a pointer into this array, so the array is declared first and
    // outlives it. The returned string is binary and may hold zero bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Both arguments go into the markup unescaped: `fill` must be fit for a quoted attribute and
// `shape` must be well-formed SVG elements.
std::string iconSvg(const char *fill, const char *shape)
{
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="116" height="116" viewBox="0 0 116 116">)") +
           R"(<rect width="116" height="116" fill=")" + fill + R"("/>)" + shape + "</svg>";
}

// Holds pointers to string literals and owns nothing; `name` becomes the file name in the icon's
// route.
struct DemoIcon
{
    const char *name;
    const char *fill;
    // SVG elements drawn over the filled background, in the coordinates of the 116 by 116 view
    // box.
    const char *shape;
};

// The names must match those moreLinks passes to its icon helper, or a link points to an address
// that gets no route here. Details inside a white shape repeat the entry's fill and so look cut
// out, as the lines of "guide" do.
const DemoIcon demoIcons[] = {
    {"guide", "#3f51b5",
     R"(<rect x="32" y="26" width="52" height="64" rx="6" fill="#fff"/><rect x="42" y="42" width="32" height="6" rx="3" fill="#3f51b5"/><rect x="42" y="56" width="24" height="6" rx="3" fill="#3f51b5"/>)"},
    {"desktop", "#009688",
     R"(<rect x="24" y="30" width="68" height="44" rx="6" fill="#fff"/><rect x="48" y="78" width="20" height="10" fill="#fff"/>)"},
    {"phone", "#ff7043",
     R"(<rect x="40" y="20" width="36" height="76" rx="8" fill="#fff"/><circle cx="58" cy="84" r="4" fill="#ff7043"/>)"},
    {"chat", "#5c6bc0",
     R"(<path d="M26 34h64v38H52l-14 12V72H26z" fill="#fff"/>)"},
    {"star", "#f9a825",
     R"(<path d="M58 22l10 24 26 2-20 17 6 25-22-14-22 14 6-25-20-17 26-2z" fill="#fff"/>)"},
};

// The link groups; `origin` prefixes the icon addresses. The last group has no link marked
// "needConnected", and the first holds one unmarked link: the page shows neither.
Json moreLinks(const std::string &origin)
{
    // Capturing by reference is enough, since the helper is used only while this function runs.
    // icon("guide") gives origin + "/more/icons/guide.svg", the path installMoreContent registers.
    const auto icon = [&origin](const char *name) { return origin + "/more/icons/" + name + ".svg"; };
    // Besides plain links the groups carry awkward ones: empty icon addresses, an icon whose body
    // does not decode as a picture, and a link with a javascript: address.
    return Json{
        {"groups",
         Json::array({
             Json{{"name", "Getting started"},
                  {"list", Json::array({
                               Json{{"text", "Setup guide"},
                                    {"icon", icon("guide")},
                                    {"link", "https://example.com/guide"},
                                    {"needConnected", true}},
                               Json{{"text", "Desktop client"},
                                    {"icon", icon("desktop")},
                                    {"link", "https://example.com/desktop"},
                                    {"needConnected", true}},
                               Json{{"text", "Phone client"},
                                    {"icon", icon("phone")},
                                    {"link", "https://example.com/phone"},
                                    {"needConnected", true}},
                               Json{{"text", "Service status and maintenance windows"},
                                    {"icon", ""},
                                    {"link", "https://status.example.com"},
                                    {"needConnected", true}},
                               Json{{"text", "Offline help"}, {"icon", ""}, {"link", "https://example.com/offline"}},
                           })}},
             Json{{"name", "Community"},
                  {"list", Json::array({
                               Json{{"text", "Channel"},
                                    {"icon", icon("chat")},
                                    {"link", "https://example.com/channel"},
                                    {"needConnected", true}},
                               Json{{"text", "Rewards"},
                                    {"icon", icon("star")},
                                    {"link", "https://example.com/rewards"},
                                    {"needConnected", true}},
                               Json{{"text", "Broken icon"},
                                    {"icon", origin + "/more/icons/broken.png"},
                                    {"link", "https://example.com/broken"},
                                    {"needConnected", true}},
                               Json{{"text", "Not a web link"},
                                    {"icon", ""},
                                    {"link", "javascript:alert(1)"},
                                    {"needConnected", true}},
                           })}},
             Json{{"name", "Direct only"},
                  {"list", Json::array({Json{{"text", "Router guide"},
                                             {"icon", ""},
                                             {"link", "https://example.com/router"},
                                             {"needConnected", false}}})}},
         })}};
}

// The same kind of document kept small enough for TXT records (their blanks are stripped on reading).
Json moreTxtLinks()
{
    // Json::array is spelled out because a brace list around a single object does not dependably
    // become a one-element array.
    return Json{{"groups", Json::array({Json{{"name", "Help"},
                                             {"list", Json::array({Json{{"text", "Guide"},
                                                                        {"icon", ""},
                                                                        {"link", "https://example.com/guide"},
                                                                        {"needConnected", true}}})}}})}};
}

// Wraps the payload as one TXT record in the JSON form of a DNS answer: Status 0 means no error
// and type 16 is TXT. The data is the payload between quotes, as TXT text is written.
Json txtAnswer(const std::string &payload)
{
    std::string escaped;
    for (const char c : payload) {
        // A quote inside the payload would otherwise end the quoted text early: {"a":1} turns into
        // {\"a\":1}. Json adds its own escaping on top when the reply is written, so a reader has
        // two layers to undo.
        if (c == '"' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return Json{{"Status", 0}, {"Answer", Json::array({Json{{"type", 16}, {"data", "\"" + escaped + "\""}}})}};
}

// Newest first as a legacy panel sends them, the times in seconds and in milliseconds.
Json legacyMixedTrafficRows()
{
    // Units alternate from row to row: 1733184000000, 1733097600, 1733011200000, 1732924800.
    // Compared as raw numbers the third row would come before the second, so times have to be
    // brought to one unit before they are ordered. The rates are strings in this dialect.
    return Json::array({
        Json{{"u", 52428800}, {"d", 734003200}, {"record_at", (moreSeededAt + 2 * moreDay) * 1000}, {"server_rate", "1.00"}},
        Json{{"u", 1536}, {"d", 1048575}, {"record_at", moreSeededAt + moreDay}, {"server_rate", "0.5"}},
        Json{{"u", 1073741824}, {"d", 4294967296}, {"record_at", moreSeededAt * 1000}, {"server_rate", "2"}},
        Json{{"u", 512}, {"d", 900}, {"record_at", moreSeededAt - moreDay}, {"server_rate", "1.5"}},
    });
}

// Out of order, for the client to sort.
Json ppanelMixedTrafficRows()
{
    // These are the four legacy rows under the other dialect's field names, with numeric ratios.
    // The newest row leaves out "traffic_ratio", where its legacy counterpart says "1.00".
    return Json::array({
        Json{{"timestamp", moreSeededAt - moreDay}, {"upload", 512}, {"download", 900}, {"traffic_ratio", 1.5}},
        Json{{"timestamp", (moreSeededAt + 2 * moreDay) * 1000}, {"upload", 52428800}, {"download", 734003200}},
        Json{{"timestamp", moreSeededAt * 1000}, {"upload", 1073741824}, {"download", 4294967296}, {"traffic_ratio", 2}},
        Json{{"timestamp", moreSeededAt + moreDay}, {"upload", 1536}, {"download", 1048575}, {"traffic_ratio", 0.5}},
    });
}

} // namespace moredemo

// Gives callers the document that installMoreContent serves, so a test can compare against it
// without a request; the two agree as long as the panel's origin is unchanged.
Json moreDemoLinks(const FakePanel &panel)
{
    return moredemo::moreLinks(panel.origin().toStdString());
}

void installMoreContent(FakePanel &panel)
{
    using namespace moredemo;
    const std::string origin = panel.origin().toStdString();
    panel.route("GET", moreLinksPath, Reply::json(moreLinks(origin)));
    // The SVG text is put together once here and stored in the reply, not built again for each
    // request.
    for (const DemoIcon &icon : demoIcons) {
        panel.route("GET", std::string("/more/icons/") + icon.name + ".svg",
                    Reply::text(200, iconSvg(icon.fill, icon.shape), "image/svg+xml")
                        .withHeader("Cache-Control", "max-age=3600"));
    }
    // Status and content type claim a picture, so the failure shows only when the body is decoded.
    panel.route("GET", "/more/icons/broken.png", Reply::text(200, "this is not a picture", "image/png"));
    panel.route("GET", "/more/banners/1.png",
                Reply::text(200, bannerPng(QColor(0x3f, 0x51, 0xb5), QColor(0x00, 0x96, 0x88), 3), "image/png")
                    .withHeader("Cache-Control", "max-age=3600"));
    panel.route("GET", "/more/banners/2.png",
                Reply::text(200, bannerPng(QColor(0xe6, 0x4a, 0x19), QColor(0xff, 0xb3, 0x00), 2), "image/png")
                    .withHeader("Cache-Control", "max-age=3600"));

    // The handlers copy this pointer and do not own the panel; they look up tokens through it on
    // each request.
    const FakePanel *self = &panel;
    panel.route("GET", "/api/v1/user/stat/getTrafficLog", [self](const RecordedRequest &request) {
        const std::string token = request.header("Authorization");
        // An empty token is turned away before the lookup. Any account found gets the same rows,
        // whoever it belongs to.
        if (token.empty() || !self->accountForToken(Dialect::legacy, token))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        return Reply::json(Json{{"data", legacyMixedTrafficRows()}});
    });
    panel.route("GET", "/v1/public/user/traffic_stats", [self](const RecordedRequest &request) {
        const std::string token = request.header("Authorization");
        if (token.empty() || !self->accountForToken(Dialect::ppanel, token))
            return FakePanel::notLoggedIn(Dialect::ppanel, request);
        // The login is checked first, so a signed-out request gets the login error even when this
        // parameter is missing too. Its value is not looked at: any subscription id gets the same
        // rows.
        if (!request.queryParam("user_subscribe_id"))
            return Reply::envelope(nullptr, 400, "user_subscribe_id is required");
        return Reply::envelope(Json{{"list", ppanelMixedTrafficRows()}});
    });
}

void installMoreTxtResolvers(FakePanel &panel)
{
    using namespace moredemo;
    // Captures nothing, so this handler does not depend on the panel's lifetime, and it asks for
    // no login.
    const auto answer = [](const RecordedRequest &request) {
        // Comparing with a filled optional makes an absent parameter count as a mismatch. The type
        // must be the text "TXT"; a query with type=16 also gets Status 3, the DNS code for a name
        // that does not exist.
        if (request.queryParam("name") != std::optional<std::string>(moreTxtName) ||
            request.queryParam("type") != std::optional<std::string>("TXT"))
            return Reply::json(Json{{"Status", 3}});
        return Reply::json(txtAnswer(moreTxtLinks().dump()));
    };
    // One handler answers under both paths, so a client gets the same record whichever of the two
    // it asks.
    panel.route("GET", "/resolve", answer);
    panel.route("GET", "/dns-query", answer);
}

void addMoreToRemoteConfig(Json &config, const FakePanel &panel)
{
    const std::string origin = panel.origin().toStdString();
    // Must stay the path that installMoreContent registers for the links. Assignment replaces a
    // "More" or "Carousel" entry the configuration already has.
    config["More"] = origin + moreLinksPath;
    // The second banner has an empty address, which gives the client a picture without a link.
    config["Carousel"] = Json::array({
        Json{{"Carouselimages", origin + "/more/banners/1.png"}, {"Carouseladdress", "https://example.com/promo"}},
        Json{{"Carouselimages", origin + "/more/banners/2.png"}, {"Carouseladdress", ""}},
    });
}

} // namespace testpanel
