// Rich notices, knowledge articles and their pictures for the demo run and the rich-content tests, in
// both dialects: Markdown, HTML with hostile parts (script, iframe, event attributes, file: and
// javascript: links), plain text with "<", pictures that load (PNG, SVG), that are broken and that are far
// too large, and tables.

#include "fake_panel.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

namespace testpanel {

// Named, not anonymous: the support files compile together in batches.
namespace richcontent {

// Turns a few fixed notices and articles into the replies of two API dialects, with the pictures
// they refer to. The texts carry the placeholder ORIGIN, which installRichContent replaces with
// the panel's address as it is at that moment, so the origin must be settled before the call.
// Notices and documents are expanded into Json once and copied into their handlers, while the
// legacy article route expands its text per request. Most handlers also keep a pointer to the
// panel for the login check, so the panel has to outlive them.
constexpr std::int64_t richDay = 86400;
constexpr std::int64_t richSeededAt = 1733011200; // 2024-12-01 00:00:00 UTC

// Paints a diagonal gradient with one ring and returns the encoded PNG, binary data that may hold
// zero bytes.
std::string pngBytes(int width, int height, QColor from, QColor to)
{
    // New QImage pixels are uninitialized; the fill below covers the full rectangle before
    // anything reads them.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 180), 6));
    // No brush is set, so only a ring in the wide translucent pen appears. Position and size
    // follow the picture: at 640 by 240 the centre is (480, 80) and the radius 48.
    painter.drawEllipse(QPoint(width * 3 / 4, height / 3), height / 5, height / 5);
    // Ends painting before the image is saved; the painter itself lives until the function
    // returns.
    painter.end();
    // Declared before the buffer, which writes into it through a pointer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

const char *const logoSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="80" viewBox="0 0 240 80">)"
    R"(<rect width="240" height="80" rx="16" fill="#3f51b5"/>)"
    R"(<circle cx="40" cy="40" r="22" fill="#ffffff" opacity="0.9"/>)"
    R"(<rect x="76" y="30" width="140" height="20" rx="10" fill="#ffffff" opacity="0.7"/></svg>)";

// Works on its own copy of the text and goes on searching behind each inserted piece, so a
// replacement that contains `from` is not replaced again. `from` must not be empty: an empty
// string is found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One notice as the source for both dialects. It points to string literals and owns nothing.
struct RichNotice
{
    std::int64_t id;
    const char *title;
    // ORIGIN is expanded here and in `image`, but not in `title`, where it would be sent as it
    // stands.
    const char *content;
    // Never null: an empty string means no picture and becomes a null "img_url".
    const char *image;
    // Unix seconds, sent as both the creation and the update time.
    std::int64_t at;
};

// Listed newest first, a day apart. The id 201 is also compared in installRichContent, where it
// decides which notice is pinned.
const RichNotice richNotices[] = {
    {201, "Service upgrade this weekend",
     "## Upgrade window\n\nOn **Saturday 02:00-04:00** the Tokyo and Singapore nodes move to new "
     "hardware.\n\n"
     "- Connections drop for about *five minutes*\n- Update the subscription afterwards\n\n"
     "| Region | Start | Length |\n|---|---|---|\n| Tokyo | 02:00 | 10 min |\n| Singapore | 02:30 | 5 min "
     "|\n\n"
     "![Status](ORIGIN/demo-images/cover.png)\n\n> Questions? Write to "
     "[support](mailto:support@morvane.test).\n",
     "ORIGIN/demo-images/cover.png", richSeededAt + 2 * richDay},
    {202, "Holiday offer",
     "<p>Top up before <b>Friday</b> and get a <strong>10% bonus</strong>.</p>"
     "<script>alert('x')</script><iframe src=\"file:///etc/passwd\"></iframe>"
     "<p onclick=\"alert(1)\">Details on <a href=\"https://example.com/offer\">our site</a>, "
     "not <a href=\"file:///etc/passwd\">a file</a> or <a href=\"javascript:alert(1)\">a script</a>.</p>"
     "<p><img src=\"ORIGIN/demo-images/logo.svg\" alt=\"Logo\"></p>"
     "<p><img src=\"ORIGIN/demo-images/broken.png\" alt=\"Broken banner\"></p>"
     "<p><img src=\"ORIGIN/demo-images/huge.png\" alt=\"Oversized\"></p>",
     "", richSeededAt + richDay},
    {203, "Plain text notice", "Speeds of 1 < 2 Gbit/s are <not> guaranteed & may vary.",
     "ORIGIN/demo-images/broken.png", richSeededAt},
};

// One article's listing data; its text is looked up by id through articleBody.
struct RichArticle
{
    std::int64_t id;
    const char *category;
    const char *title;
    const char *body;
    std::int64_t updatedAt;
};

// Builds a Markdown article around a table and adds a numbered list and a code block.
std::string tableArticle()
{
    std::string rows = "| Client | Platform | Protocol |\n|---|---|---|\n";
    const char *platforms[] = {"Windows", "macOS", "Linux", "Android", "iOS"};
    // The bound has to match the platforms array. Odd positions get Hysteria2 and even ones VLESS,
    // so macOS and Android have the former and Windows, Linux and iOS the latter.
    for (int i = 0; i < 5; ++i)
        rows += std::string("| Morvane | ") + platforms[i] + " | " + (i % 2 ? "Hysteria2" : "VLESS") + " |\n";
    return "# Supported clients\n\nEvery client below reads the same subscription.\n\n" + rows +
           "\n1. Copy the subscription\n2. Import it\n3. Connect\n\n```\nmorvane --version\n```\n";
}

// Returns a reference to a static string that is built on the first call and lasts until the
// program ends, so callers may keep it. The text still contains ORIGIN and has to be expanded
// before it is sent.
const std::string &articleBody(std::int64_t id)
{
    static const std::string first =
        "<div class=\"container custom-html-style\"><h2>Import your subscription</h2>"
        "<p>Open the start page and press <strong>Update</strong>. The subscription is imported as a "
        "profile.</p>"
        "<p><img src=\"ORIGIN/demo-images/cover.png\" alt=\"Start page\"></p>"
        "<div class=\"info-box\"><p>Tip: the profile updates itself every 20 minutes.</p></div>"
        "<a href=\"https://example.com/import\"><button>One-click import</button></a>"
        "<script>document.write('x')</script></div>";
    static const std::string second = tableArticle();
    // Mixes Markdown with an HTML paragraph, so a reader that handles one format alone shows part
    // of it as raw markup.
    static const std::string third =
        "## Connection times out\n\n<p>Try these steps <b>in order</b>:</p>\n\n"
        "- Switch the node\n- Switch the outbound mode\n- [ ] Restart the core\n\n"
        "![Diagram](ORIGIN/demo-images/logo.svg)\n";
    // An id other than 101 or 102 gets the third text, so a new article needs its own branch here.
    return id == 101 ? first : id == 102 ? second : third;
}

// Ages are counted back from the seed time: two hours, three days and 20 days. The first two share
// a category, which puts them in one group of the legacy listing.
const RichArticle richArticles[] = {
    {101, "Getting started", "Import your subscription", "", richSeededAt - 2 * 3600},
    {102, "Getting started", "Supported clients", "", richSeededAt - 3 * richDay},
    {103, "Troubleshooting", "Connection times out", "", richSeededAt - 20 * richDay},
};

} // namespace richcontent

void installRichContent(FakePanel &panel)
{
    using namespace richcontent;
    const std::string origin = panel.origin().toStdString();
    // Holds the origin by value because a copy goes into the legacy article handler, which runs
    // after this function has returned.
    const auto expand = [origin](const std::string &text) { return replaceAll(text, "ORIGIN", origin); };

    // The picture is painted once at install time and the stored bytes are sent from then on.
    panel.route(
        "GET", "/demo-images/cover.png",
        Reply::text(200, pngBytes(640, 240, QColor(0x3f, 0x51, 0xb5), QColor(0x00, 0x96, 0x88)), "image/png")
            .withHeader("Cache-Control", "max-age=3600"));
    panel.route("GET", "/demo-images/logo.svg",
                Reply::text(200, logoSvg, "image/svg+xml").withHeader("Cache-Control", "max-age=3600"));
    // Announced as a PNG with status 200, so a client notices the problem only on decoding the
    // body.
    panel.route("GET", "/demo-images/broken.png", Reply::text(200, "this is not a picture", "image/png"));
    // Asks for 20 * 1024 * 1024 = 20971520 bytes; the ull suffix makes it a 64-bit product.
    panel.route("GET", "/demo-images/huge.png", Reply::generatedBody(20ull * 1024 * 1024));

    Json legacy = Json::array();
    Json ppanel = Json::array();
    for (const RichNotice &notice : richNotices) {
        // Tests the first character, so an empty string gives null and notice 202 goes out without
        // a cover picture.
        const Json image = *notice.image ? Json(expand(notice.image)) : Json(nullptr);
        legacy.push_back(Json{{"id", notice.id},
                              {"title", notice.title},
                              {"content", expand(notice.content)},
                              {"show", 1},
                              {"img_url", image},
                              {"tags", Json::array({"OpenClash"})},
                              {"created_at", notice.at},
                              {"updated_at", notice.at}});
        // The same notice in the other dialect: "show" is a boolean here and 1 in the legacy row,
        // and this one adds "pinned" and "popup". Just notice 201 is pinned, while "popup" is set
        // for all three.
        ppanel.push_back(Json{{"id", notice.id},
                              {"title", notice.title},
                              {"content", expand(notice.content)},
                              {"show", true},
                              {"pinned", notice.id == 201},
                              {"popup", true},
                              {"img_url", image},
                              {"created_at", notice.at},
                              {"updated_at", notice.at}});
    }
    FakePanel *self = &panel;
    // The array is captured by value, since the local one is gone by the time a request arrives.
    panel.route("GET", "/api/v1/user/notice/fetch", [self, legacy](const RecordedRequest &request) {
        if (!self->accountForToken(Dialect::legacy, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        return legacyNoticePage(legacy, request);
    });
    panel.route("GET", "/v1/public/announcement/list", [self, ppanel](const RecordedRequest &request) {
        if (!self->accountForToken(Dialect::ppanel, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::ppanel, request);
        return ppanelAnnouncementList(ppanel, request);
    });

    Json categories = Json::object();
    Json documents = Json::array();
    for (const RichArticle &article : richArticles) {
        // The first article of a category opens its array and later ones join it: 101 opens
        // "Getting started", 102 is added there, and 103 opens "Troubleshooting".
        if (!categories.contains(article.category))
            categories[article.category] = Json::array();
        // The legacy listing has no text in it; a client gets that by asking the same route again
        // with an id.
        categories[article.category].push_back(Json{{"id", article.id},
                                                    {"category", article.category},
                                                    {"title", article.title},
                                                    {"updated_at", article.updatedAt}});
        // Here the full text is already part of the list, and the category travels as a tag.
        documents.push_back(Json{{"id", article.id},
                                 {"title", article.title},
                                 {"content", expand(articleBody(article.id))},
                                 {"tags", Json::array({article.category})},
                                 {"show", true},
                                 {"sort", article.id},
                                 {"created_at", article.updatedAt},
                                 {"updated_at", article.updatedAt}});
    }
    panel.route(
        "GET", "/api/v1/user/knowledge/fetch", [self, categories, expand](const RecordedRequest &request) {
            if (!self->accountForToken(Dialect::legacy, request.header("Authorization")))
                return FakePanel::notLoggedIn(Dialect::legacy, request);
            // The language is only echoed in a single article; it does not choose another text.
            const std::string language = request.queryParam("language").value_or("zh-CN");
            // One route has two answers: a single article when an id is given, otherwise the
            // articles grouped by category.
            if (const auto id = request.queryParam("id")) {
                for (const RichArticle &article : richArticles) {
                    // Ids are compared as text, so "101" matches and "0101" does not.
                    if (std::to_string(article.id) == *id)
                        return Reply::json(Json{{"data", Json{{"id", article.id},
                                                              {"language", language},
                                                              {"category", article.category},
                                                              {"title", article.title},
                                                              {"body", expand(articleBody(article.id))},
                                                              {"sort", article.id},
                                                              {"show", 1},
                                                              {"created_at", article.updatedAt},
                                                              {"updated_at", article.updatedAt}}}});
                }
                // An unknown id is answered with null data and a message, not with the listing.
                return Reply::json(Json{{"data", nullptr}, {"message", "Article does not exist"}});
            }
            return Reply::json(Json{{"data", categories}});
        });
    // The request is not read, so paging parameters have no effect: the whole list comes back and
    // "total" is its length.
    panel.route("GET", "/v1/public/document/list", [documents](const RecordedRequest &) {
        return Reply::envelope(Json{{"list", documents}, {"total", documents.size()}});
    });
    panel.route("GET", "/v1/public/document/detail", [documents](const RecordedRequest &request) {
        // A missing id gets the required-field answer; an id that matches no document falls
        // through to the 404 envelope at the end.
        if (!request.queryParam("id"))
            return ppanelRequiredField("id");
        for (const Json &document : documents) {
            // The stored number is turned into text for the comparison, so an id that is not a
            // number simply matches nothing and needs no parsing.
            if (std::to_string(document["id"].get<std::int64_t>()) == request.queryParam("id").value_or(""))
                return Reply::envelope(document);
        }
        return Reply::envelope(nullptr, 404, "Document does not exist");
    });
}

} // namespace testpanel
