#include "common/html_content.h"

#include <QFuture>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using RE = QRegularExpression;
constexpr auto ci = QRegularExpression::CaseInsensitiveOption;
constexpr auto ml = QRegularExpression::MultilineOption;

bool matches(const RE &re, const QString &text)
{
    return re.match(text).hasMatch();
}

int countMatches(const RE &re, const QString &text, int enough)
{
    int count = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext() && count < enough) {
        it.next();
        ++count;
    }
    return count;
}

const RE &tagRe()
{
    static const RE re(QStringLiteral("<[a-zA-Z][\\s\\S]*?>"), ci);
    return re;
}

QString trimmedStart(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

// ---- Sanitiser ------------------------------------------------------------------------------------------

// Dropped with everything inside them.
bool isDroppedWithContent(const QString &name)
{
    static const QStringList names{QStringLiteral("script"), QStringLiteral("style"),
                                   QStringLiteral("iframe"), QStringLiteral("object"),
                                   QStringLiteral("form")};
    return names.contains(name);
}

// Dropped as a tag; they hold nothing.
bool isDroppedVoid(const QString &name)
{
    static const QStringList names{QStringLiteral("embed"), QStringLiteral("link"), QStringLiteral("meta")};
    return names.contains(name);
}

// Their content is text up to the end tag, never markup.
bool isRawText(const QString &name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") ||
           name == QLatin1String("iframe") || name == QLatin1String("xmp") ||
           name == QLatin1String("textarea") || name == QLatin1String("title");
}

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char(':');
}

struct Attribute
{
    QString name;
    QString value;
    bool hasValue = false;
};

QString escapeAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString decodeBasicEntities(QString value)
{
    value.replace(QLatin1String("&#x3a;"), QLatin1String(":"), Qt::CaseInsensitive);
    value.replace(QLatin1String("&#58;"), QLatin1String(":"));
    value.replace(QLatin1String("&colon;"), QLatin1String(":"), Qt::CaseInsensitive);
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

// Finds the end of raw text: the next "</name" (any case) followed by a blank, "/" or ">".
qsizetype findRawTextEnd(const QString &html, qsizetype from, const QString &name)
{
    const QString needle = QLatin1String("</") + name;
    qsizetype at = from;
    while ((at = html.indexOf(needle, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = at + needle.size();
        if (after >= html.size() || html.at(after).isSpace() || html.at(after) == QLatin1Char('/') ||
            html.at(after) == QLatin1Char('>'))
            return at;
        at = after;
    }
    return -1;
}

// Attributes the renderer resolves as a resource (a picture behind a table, a cell or the page): a panel
// could name a local file there.
bool isResourceAttribute(const QString &name)
{
    return name == QLatin1String("background") || name == QLatin1String("lowsrc") ||
           name == QLatin1String("dynsrc") || name == QLatin1String("poster");
}

// The value of a style attribute as the renderer reads it: character references decoded. Anything the
// check below cannot see through (a named reference other than the usual few) gives an empty optional.
std::optional<QString> decodedStyle(const QString &value)
{
    if (!value.contains(QLatin1Char('&')))
        return value;
    static const RE reference(QStringLiteral("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z][a-zA-Z0-9]*);?"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(value).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString body = match.captured(1);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = body.at(1).toLower() == QLatin1Char('x') ? body.mid(2).toUInt(&ok, 16)
                                                                         : body.mid(1).toUInt(&ok, 10);
            if (!ok || code > 0x10FFFF)
                return std::nullopt;
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        const QString named = body.toLower();
        if (named == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (named == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else if (named == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (named == QLatin1String("nbsp"))
            out += QLatin1Char(' ');
        else
            return std::nullopt;
    }
    out += QStringView(value).mid(last);
    return out;
}

// A style the renderer can take as it is: nothing in it names a resource. url(...) loads a picture
// (background, background-image, list-style-image); an escape or a comment could spell one in parts.
bool isHarmlessStyle(const QString &value)
{
    const std::optional<QString> decoded = decodedStyle(value);
    if (!decoded)
        return false;
    const QString lower = decoded->toLower();
    return !lower.contains(QLatin1String("url")) && !lower.contains(QLatin1Char('\\')) &&
           !lower.contains(QLatin1String("/*")) && !lower.contains(QLatin1String("image")) &&
           !lower.contains(QLatin1String("@import")) && !lower.contains(QLatin1String("expression"));
}

// ---- Nesting ----
// The renderer lays out every level of nesting around a block again (a table inside a table is measured
// once per pass of the one around it), so thousands of levels take minutes. Elements deeper than
// maxElementDepth are left out with their content kept in place; tables, quotes and code blocks (all
// drawn as tables) nest at most maxTableDepth deep; a row keeps at most maxCellsPerRow cells, the text of
// the others following the table as text (the table is closed before it and goes on after it, as it was
// opened): in a cell of the table, thousands of cells' words would make a column as many lines high, laid
// out and drawn whole again and again.
constexpr int maxElementDepth = 32;
constexpr int maxTableDepth = 5;
constexpr int maxCellsPerRow = 64;
// How far up the open elements an end tag looks for its start (a deeper one is an end tag for nothing
// the sanitiser still follows).
constexpr std::size_t endTagReach = 256;

bool isVoidElement(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),     QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),   QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),    QStringLiteral("keygen")};
    return names.contains(name);
}

bool isInlineElement(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("a"),    QStringLiteral("abbr"),   QStringLiteral("b"),     QStringLiteral("big"),
        QStringLiteral("cite"), QStringLiteral("code"),   QStringLiteral("del"),   QStringLiteral("em"),
        QStringLiteral("font"), QStringLiteral("i"),      QStringLiteral("ins"),   QStringLiteral("kbd"),
        QStringLiteral("mark"), QStringLiteral("q"),      QStringLiteral("s"),     QStringLiteral("samp"),
        QStringLiteral("small"), QStringLiteral("span"),  QStringLiteral("strike"), QStringLiteral("strong"),
        QStringLiteral("sub"),  QStringLiteral("sup"),    QStringLiteral("tt"),    QStringLiteral("u"),
        QStringLiteral("var")};
    return names.contains(name);
}

// Blocks whose start ends an open paragraph.
bool closesParagraph(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("p"),       QStringLiteral("div"),     QStringLiteral("ul"),      QStringLiteral("ol"),
        QStringLiteral("dl"),      QStringLiteral("table"),   QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),      QStringLiteral("h4"),      QStringLiteral("h5"),      QStringLiteral("h6"),
        QStringLiteral("blockquote"), QStringLiteral("pre"),  QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"),  QStringLiteral("footer"),  QStringLiteral("nav"),     QStringLiteral("aside"),
        QStringLiteral("figure"),  QStringLiteral("address"), QStringLiteral("center"),  QStringLiteral("details")};
    return names.contains(name);
}

bool isTableLike(const QString &name)
{
    return name == QLatin1String("table") || name == QLatin1String("blockquote") || name == QLatin1String("pre");
}

bool isTablePart(const QString &name)
{
    return name == QLatin1String("tr") || name == QLatin1String("td") || name == QLatin1String("th") ||
           name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot") ||
           name == QLatin1String("caption") || name == QLatin1String("colgroup");
}

bool isCell(const QString &name)
{
    return name == QLatin1String("td") || name == QLatin1String("th");
}

// The elements open at a point of the text, as the sanitiser follows them (with the ends HTML implies:
// a new item ends the one before, a block ends an open paragraph, and so on).
class OpenElements
{
  public:
    struct Start
    {
        // Whether the caller writes the element's tag.
        bool write = false;
        // What the caller writes first (the end of a table, or its start again).
        QString before;
    };

    // Where an element starting here stands.
    Start start(const QString &name)
    {
        endImplied(name);
        Entry entry{name};
        const Entry *parent = m_open.empty() ? nullptr : &m_open.back();
        entry.table = parent ? parent->table : -1;
        entry.row = parent ? parent->row : -1;
        QString before;
        if (isTablePart(name)) {
            // A part of a table that is left out (or of none) goes with it.
            entry.written = entry.table >= 0 && m_open[size_t(entry.table)].written;
            if (entry.written && isCell(name) && entry.row >= 0 &&
                ++m_open[size_t(entry.row)].cells > maxCellsPerRow) {
                entry.written = false;
                if (!m_open[size_t(entry.table)].left) {
                    leaveTable(entry.table, entry.row);
                    before = QStringLiteral("</table>");
                }
            } else if (entry.written && m_open[size_t(entry.table)].left) {
                Entry &table = m_open[size_t(entry.table)];
                table.left = false;
                before = table.tag;
            }
        } else {
            entry.written =
                m_writtenDepth < maxElementDepth && (!isTableLike(name) || m_tableDepth < maxTableDepth);
        }
        const int index = int(m_open.size());
        if (name == QLatin1String("table")) {
            entry.table = index;
            entry.row = -1;
        } else if (name == QLatin1String("tr")) {
            entry.row = index;
        }
        if (entry.written) {
            ++m_writtenDepth;
            if (isTableLike(name))
                ++m_tableDepth;
        }
        Start answer{entry.written, std::move(before)};
        m_open.push_back(std::move(entry));
        return answer;
    }

    // The start tag just written for the innermost element (a table is opened again with it).
    void keepTag(QString tag) { m_open.back().tag = std::move(tag); }

    // Whether the end tag of `name` is written.
    bool end(const QString &name)
    {
        const std::optional<std::size_t> at = find(name, {}, endTagReach);
        if (!at)
            return true; // an end tag for nothing followed: harmless as it was
        const Entry &entry = m_open[*at];
        const bool write = entry.written && !entry.left;
        popTo(*at);
        return write;
    }

  private:
    struct Entry
    {
        QString name;
        bool written = false;
        int table = -1;
        int row = -1;
        int cells = 0;
        // A table: its start tag as written, and whether it has been closed for the text of a row's
        // cells beyond the last (until its next part opens it again).
        QString tag;
        bool left = false;
    };

    // Closes the table at `table` before the first cell too many of the row at `row`: what is open in
    // the row goes, and the row and the parts around it are no longer written (their ends neither).
    void leaveTable(int table, int row)
    {
        popTo(std::size_t(row) + 1);
        for (std::size_t at = std::size_t(table) + 1; at <= std::size_t(row); ++at) {
            if (m_open[at].written) {
                m_open[at].written = false;
                --m_writtenDepth;
            }
        }
        m_open[size_t(table)].left = true;
    }

    // The nearest open element named one of `names` above any of `stops`, looking at most `reach` deep.
    std::optional<std::size_t> find(const QString &name, std::initializer_list<QLatin1String> stops,
                                    std::size_t reach, std::initializer_list<QLatin1String> also = {}) const
    {
        for (std::size_t k = 0; k < m_open.size() && k < reach; ++k) {
            const std::size_t at = m_open.size() - 1 - k;
            const QString &open = m_open[at].name;
            if (open == name || std::find(also.begin(), also.end(), open) != also.end())
                return at;
            if (std::find(stops.begin(), stops.end(), open) != stops.end())
                return std::nullopt;
        }
        return std::nullopt;
    }

    void endImplied(const QString &name)
    {
        constexpr std::size_t reach = 64;
        std::optional<std::size_t> at;
        if (name == QLatin1String("li"))
            at = find(name, {QLatin1String("ul"), QLatin1String("ol")}, reach);
        else if (name == QLatin1String("dt") || name == QLatin1String("dd"))
            at = find(QStringLiteral("dt"), {QLatin1String("dl")}, reach, {QLatin1String("dd")});
        else if (isCell(name))
            at = find(QStringLiteral("td"), {QLatin1String("tr"), QLatin1String("table")}, reach,
                      {QLatin1String("th")});
        else if (name == QLatin1String("tr"))
            at = find(name, {QLatin1String("table")}, reach);
        else if (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot"))
            at = find(QStringLiteral("thead"), {QLatin1String("table")}, reach,
                      {QLatin1String("tbody"), QLatin1String("tfoot")});
        if (!at && closesParagraph(name)) {
            for (std::size_t k = 0; k < m_open.size() && k < reach; ++k) {
                const std::size_t i = m_open.size() - 1 - k;
                if (m_open[i].name == QLatin1String("p")) {
                    at = i;
                    break;
                }
                if (!isInlineElement(m_open[i].name))
                    break;
            }
        }
        if (at)
            popTo(*at);
    }

    void popTo(std::size_t index)
    {
        while (m_open.size() > index) {
            const Entry &entry = m_open.back();
            if (entry.written) {
                --m_writtenDepth;
                if (isTableLike(entry.name))
                    --m_tableDepth;
            }
            m_open.pop_back();
        }
    }

    std::vector<Entry> m_open;
    int m_writtenDepth = 0;
    int m_tableDepth = 0;
};

} // namespace

QString sanitizeRichHtml(const QString &html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    // Inside a dropped element: its name and how deep the same name nests.
    QString dropping;
    int dropDepth = 0;
    OpenElements open;
    while (i < n) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            const qsizetype next = html.indexOf(QLatin1Char('<'), i);
            const qsizetype end = next < 0 ? n : next;
            if (dropDepth == 0)
                out += QStringView(html).mid(i, end - i);
            i = end;
            continue;
        }
        // Comments, declarations and processing instructions go.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && html.at(i + 1) == QLatin1Char('/');
        qsizetype p = i + (closing ? 2 : 1);
        if (p >= n || !isNameStart(html.at(p))) {
            // A "<" that opens no tag is text.
            if (dropDepth == 0)
                out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        const qsizetype nameStart = p;
        while (p < n && isNameChar(html.at(p)))
            ++p;
        const QString name = html.mid(nameStart, p - nameStart).toLower();

        // Attributes up to the tag's ">" (quoted values may hold ">").
        QList<Attribute> attributes;
        bool selfClosing = false;
        while (p < n && html.at(p) != QLatin1Char('>')) {
            const QChar a = html.at(p);
            if (a.isSpace()) {
                ++p;
                continue;
            }
            if (a == QLatin1Char('/')) {
                selfClosing = true;
                ++p;
                continue;
            }
            selfClosing = false;
            const qsizetype attrStart = p;
            while (p < n && !html.at(p).isSpace() && html.at(p) != QLatin1Char('>') &&
                   html.at(p) != QLatin1Char('=') && !(html.at(p) == QLatin1Char('/') && p > attrStart))
                ++p;
            Attribute attribute{html.mid(attrStart, p - attrStart).toLower(), {}, false};
            qsizetype q = p;
            while (q < n && html.at(q).isSpace())
                ++q;
            if (q < n && html.at(q) == QLatin1Char('=')) {
                ++q;
                while (q < n && html.at(q).isSpace())
                    ++q;
                attribute.hasValue = true;
                if (q < n && (html.at(q) == QLatin1Char('"') || html.at(q) == QLatin1Char('\''))) {
                    const QChar quote = html.at(q);
                    const qsizetype end = html.indexOf(quote, q + 1);
                    const qsizetype stop = end < 0 ? n : end;
                    attribute.value = html.mid(q + 1, stop - q - 1);
                    p = end < 0 ? n : end + 1;
                } else {
                    const qsizetype valueStart = q;
                    while (q < n && !html.at(q).isSpace() && html.at(q) != QLatin1Char('>'))
                        ++q;
                    attribute.value = html.mid(valueStart, q - valueStart);
                    p = q;
                }
            }
            if (!attribute.name.isEmpty())
                attributes.push_back(std::move(attribute));
        }
        i = p < n ? p + 1 : n;

        if (dropDepth > 0) {
            if (name == dropping)
                dropDepth += closing ? -1 : (selfClosing ? 0 : 1);
            continue;
        }
        if (isDroppedVoid(name))
            continue;
        if (isDroppedWithContent(name)) {
            if (closing)
                continue;
            if (isRawText(name)) {
                const qsizetype end = findRawTextEnd(html, i, name);
                if (end < 0) {
                    i = n;
                } else {
                    const qsizetype close = html.indexOf(QLatin1Char('>'), end);
                    i = close < 0 ? n : close + 1;
                }
            } else if (!selfClosing) {
                dropping = name;
                dropDepth = 1;
            }
            continue;
        }
        if (closing) {
            if (open.end(name))
                out += QLatin1String("</") + name + QLatin1Char('>');
            continue;
        }
        OpenElements::Start started{true, {}};
        if (!selfClosing && !isVoidElement(name)) {
            started = open.start(name);
            out += started.before;
        }
        if (!started.write) {
            // Left out, its content kept: the text of a cell stays apart from its neighbour's.
            if (isTablePart(name))
                out += QLatin1Char(' ');
            if (isRawText(name)) {
                const qsizetype end = findRawTextEnd(html, i, name);
                const qsizetype stop = end < 0 ? n : end;
                out += escapePlainText(html.mid(i, stop - i));
                i = stop;
            }
            continue;
        }
        const qsizetype tagStart = out.size();
        out += QLatin1Char('<') + name;
        for (const Attribute &attribute : attributes) {
            if (attribute.name.startsWith(QLatin1String("on")) || !isNameStart(attribute.name.at(0)))
                continue;
            if (isResourceAttribute(attribute.name))
                continue;
            if (attribute.name == QLatin1String("style") && !isHarmlessStyle(attribute.value))
                continue;
            if (name == QLatin1String("img") &&
                (attribute.name == QLatin1String("src") || attribute.name == QLatin1String("srcset"))) {
                if (attribute.name == QLatin1String("srcset") ||
                    !isLoadableImageSource(normalizeRichHtmlImageUrl(decodeBasicEntities(attribute.value))))
                    continue;
            }
            out += QLatin1Char(' ') + attribute.name;
            if (attribute.hasValue)
                out += QLatin1String("=\"") + escapeAttribute(attribute.value) + QLatin1Char('"');
        }
        out += selfClosing ? QLatin1String(" />") : QLatin1String(">");
        if (name == QLatin1String("table") && !selfClosing)
            open.keepTag(out.mid(tagStart));
        // Raw-text elements that stay (title, textarea, xmp) keep their text as text.
        if (isRawText(name)) {
            const qsizetype end = findRawTextEnd(html, i, name);
            const qsizetype stop = end < 0 ? n : end;
            out += escapePlainText(html.mid(i, stop - i));
            i = stop;
        }
    }
    return out;
}

// ---- Detection and preparation ----------------------------------------------------------------------------

bool looksLikeHtmlDocument(const QString &text)
{
    const QString lead = trimmedStart(text).toLower();
    if (lead.startsWith(QLatin1String("<!doctype")) || lead.startsWith(QLatin1String("<html")))
        return true;
    static const RE body(QStringLiteral("<body[\\s>]"), ci);
    if (matches(body, text))
        return true;
    static const RE elements(
        QStringLiteral("</?(?:div|p|h[1-6]|ul|ol|li|table|img|a|span|section|article)\\b"), ci);
    return countMatches(elements, text, 2) >= 2;
}

bool looksLikeMarkdown(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    if (looksLikeHtmlDocument(text))
        return false;
    static const RE block(QStringLiteral("<\\s*(?:img|div|p|h[1-6]|ul|ol|blockquote|table)\\b"), ci);
    if (matches(block, text))
        return false;
    static const RE anyTag(QStringLiteral("<[a-z][\\s\\S]*?>"), ci);
    static const RE openings(QStringLiteral("<[a-z][a-z0-9]*\\b"), ci);
    if (matches(anyTag, text) && countMatches(openings, text, 2) >= 2)
        return false;
    static const RE marks[] = {
        RE(QStringLiteral("^#{1,6}\\s"), ml),          RE(QStringLiteral("\\*\\*[^*\\n]+\\*\\*"), ml),
        RE(QStringLiteral("!\\[.*?\\]\\(.*?\\)"), ml), RE(QStringLiteral("^\\s*[-*+]\\s+\\S"), ml),
        RE(QStringLiteral("^\\s*\\d+\\.\\s+\\S"), ml), RE(QStringLiteral("^```"), ml),
        RE(QStringLiteral("^\\|.*\\|$"), ml),
    };
    for (const RE &mark : marks) {
        if (matches(mark, text))
            return true;
    }
    return text.split(QLatin1Char('\n')).size() > 3 && !text.contains(QLatin1Char('<'));
}

QString escapePlainText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QString unwrapCustomHtmlStyleShell(const QString &html)
{
    static const RE shell(
        QStringLiteral("^<div[^>]*class\\s*=\\s*\"[^\"]*custom-html-style[^\"]*\"[^>]*>(.*)</div>\\s*$"),
        ci | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shell.match(html.trimmed());
    return match.hasMatch() ? match.captured(1).trimmed() : html;
}

QString preprocessHybridMarkdownHeaders(const QString &text)
{
    static const RE heading(QStringLiteral("^(#{1,6})\\s+(.+)$"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('<')))
            continue;
        const QRegularExpressionMatch match = heading.match(trimmed);
        if (!match.hasMatch())
            continue;
        const QString level = QString::number(match.capturedLength(1));
        line = QLatin1String("<h") + level + QLatin1Char('>') + match.captured(2).trimmed() +
               QLatin1String("</h") + level + QLatin1Char('>');
    }
    return lines.join(QLatin1Char('\n'));
}

QString stripHtmlDocumentShell(const QString &html)
{
    QString out = html;
    if (out.startsWith(QChar(0xFEFF)))
        out.remove(0, 1);
    static const RE doctype(QStringLiteral("<!DOCTYPE[^>]*>"), ci);
    static const RE style(QStringLiteral("<style[^>]*>[\\s\\S]*?</style>"), ci);
    static const RE head(QStringLiteral("<head[^>]*>[\\s\\S]*?</head>"), ci);
    static const RE body(QStringLiteral("<body[^>]*>([\\s\\S]*?)</body>"), ci);
    static const RE htmlTags(QStringLiteral("</?html[^>]*>"), ci);
    static const RE script(QStringLiteral("<script[^>]*>[\\s\\S]*?</script>"), ci);
    static const RE link(QStringLiteral("<link[^>]*\\/?>"), ci);
    static const RE meta(QStringLiteral("<meta[^>]*\\/?>"), ci);
    static const RE title(QStringLiteral("<title[^>]*>[\\s\\S]*?</title>"), ci);
    out.remove(doctype);
    out.remove(style);
    out.remove(head);
    const QRegularExpressionMatch bodyMatch = body.match(out);
    if (bodyMatch.hasMatch())
        out = bodyMatch.captured(1).trimmed();
    else
        out.remove(htmlTags);
    out.remove(script);
    out.remove(link);
    out.remove(meta);
    out.remove(title);
    return out;
}

QString prepareHtmlForRenderer(const QString &html)
{
    QString out = html.trimmed();
    if (out.isEmpty())
        return out;
    out = preprocessHybridMarkdownHeaders(unwrapCustomHtmlStyleShell(out));
    out = stripHtmlDocumentShell(out);
    static const RE importButton(
        QStringLiteral("<a(\\s[^>]*)>\\s*<button[^>]*>([\\s\\S]*?)</button>\\s*</a>"), ci);
    out.replace(importButton,
                QStringLiteral("<a\\1 class=\"html-import-btn\"><span class=\"html-btn\">\\2</span></a>"));
    static const RE button(QStringLiteral("<button([^>]*)>([\\s\\S]*?)</button>"), ci);
    out.replace(button, QStringLiteral("<span class=\"html-btn\"\\1>\\2</span>"));
    static const RE iconFont(QStringLiteral("<i\\s+[^>]*class=\"[^\"]*fa[^\"]*\"[^>]*>\\s*</i>"), ci);
    out.remove(iconFont);
    return out.trimmed();
}

QString markdownToHtml(const QString &markdown)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    const QByteArray source = markdown.toUtf8();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, source.constData(), size_t(source.size()));
    cmark_node *document = cmark_parser_finish(parser);
    char *rendered =
        cmark_render_html(document, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    const QString html = QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return html;
}

// Cuts HTML into pieces of about `length` characters, only after an element that closes at the top level
// and is a block of its own, so that every piece parses to the blocks it made in the whole. HTML whose
// nesting cannot be followed (an unclosed element) stays one piece.
QStringList splitHtmlAtTopLevel(const QString &html, qsizetype length)
{
    static const QSet<QString> voidElements{
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),     QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),    QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
        QStringLiteral("wbr")};
    static const QSet<QString> blockElements{
        QStringLiteral("p"),   QStringLiteral("div"),     QStringLiteral("h1"),     QStringLiteral("h2"),
        QStringLiteral("h3"),  QStringLiteral("h4"),      QStringLiteral("h5"),     QStringLiteral("h6"),
        QStringLiteral("ul"),  QStringLiteral("ol"),      QStringLiteral("dl"),     QStringLiteral("table"),
        QStringLiteral("pre"), QStringLiteral("section"), QStringLiteral("article")};
    QStringList pieces;
    qsizetype start = 0;
    int depth = 0;
    qsizetype at = 0;
    while ((at = html.indexOf(QLatin1Char('<'), at)) >= 0) {
        if (QStringView(html).mid(at, 4) == QLatin1String("<!--")) {
            at = html.indexOf(QLatin1String("-->"), at);
            if (at < 0)
                break;
            at += 3;
            continue;
        }
        // The tag's end, skipping quoted attribute values.
        qsizetype end = at + 1;
        QChar quote;
        for (; end < html.size(); ++end) {
            const QChar c = html.at(end);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        if (end >= html.size())
            break;
        const bool closing = html.at(at + 1) == QLatin1Char('/');
        qsizetype nameEnd = at + (closing ? 2 : 1);
        const qsizetype nameStart = nameEnd;
        while (nameEnd < end && html.at(nameEnd).isLetterOrNumber())
            ++nameEnd;
        const QString name = html.mid(nameStart, nameEnd - nameStart).toLower();
        at = end + 1;
        if (name.isEmpty() || voidElements.contains(name) || html.at(end - 1) == QLatin1Char('/'))
            continue;
        if (!closing) {
            ++depth;
            continue;
        }
        if (--depth < 0)
            return {html}; // more closed than opened: not followed
        if (depth == 0 && at - start >= length && blockElements.contains(name)) {
            pieces.append(html.mid(start, at - start));
            start = at;
        }
    }
    if (depth != 0)
        return {html};
    const QString rest = html.mid(start);
    if (pieces.isEmpty() || !rest.trimmed().isEmpty())
        pieces.append(rest);
    return pieces;
}

// A line after a blank one that is indented may be the rest of a list item or indented code; a list item
// cut from the one before would start a second list (tighter, or numbered anew). Reference definitions
// reach anywhere; raw HTML of the kinds that run past blank lines follows its own rules.
QStringList splitMarkdownAtBlankLines(const QString &markdown, qsizetype length)
{
    static const RE wholeOnly(QStringLiteral("\\[[^\\]\\n]*\\]:|<(?:script|pre|style|textarea)\\b|<[!?]"),
                              ci);
    if (markdown.size() <= length || matches(wholeOnly, markdown))
        return {markdown};
    static const RE fence(QStringLiteral("^ {0,3}(`{3,}|~{3,})([^\\n]*)$"));
    static const RE listItem(QStringLiteral("^(?:[-+*]|\\d{1,9}[.)])(?:[ \\t]|$)"));
    QStringList pieces;
    qsizetype start = 0;
    QString openFence;
    bool afterBlank = false;
    qsizetype lineStart = 0;
    while (lineStart < markdown.size()) {
        qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = markdown.size();
        const QString line = markdown.mid(lineStart, lineEnd - lineStart);
        const QRegularExpressionMatch marks = fence.match(line);
        if (!openFence.isEmpty()) {
            // A closing fence: the same mark at least as long, nothing after it but blanks.
            if (marks.hasMatch() && marks.captured(1).at(0) == openFence.at(0) &&
                marks.captured(1).size() >= openFence.size() && marks.captured(2).trimmed().isEmpty())
                openFence.clear();
        } else if (line.trimmed().isEmpty()) {
            afterBlank = true;
        } else {
            if (afterBlank && lineStart - start >= length && !line.at(0).isSpace() &&
                !listItem.match(line).hasMatch()) {
                pieces.append(markdown.mid(start, lineStart - start));
                start = lineStart;
            }
            afterBlank = false;
            if (marks.hasMatch() && !(marks.captured(1).at(0) == QLatin1Char('`') &&
                                      marks.captured(2).contains(QLatin1Char('`'))))
                openFence = marks.captured(1);
        }
        lineStart = lineEnd + 1;
    }
    pieces.append(markdown.mid(start));
    return pieces;
}

namespace {

// Sanitises HTML in pieces of about `length` characters cut between top-level blocks, handing each to
// `take` (false stops; so is the answer then). The sanitiser reads tags one by one and carries nothing
// from one to the next but what it is dropping, so such pieces sanitise to the pieces of the whole; HTML
// with anything it drops with content, raw text or comments is sanitised in one go.
bool takeSanitisedPieces(const QString &html, qsizetype length,
                         const std::function<bool(const QString &)> &take)
{
    static const RE carried(
        QStringLiteral("</?(?:script|style|iframe|object|form|xmp|textarea|title)\\b|<[!?]"), ci);
    const QStringList pieces = length == std::numeric_limits<qsizetype>::max() || matches(carried, html)
                                   ? QStringList{html}
                                   : splitHtmlAtTopLevel(html, length);
    for (const QString &piece : pieces) {
        if (!take(sanitizeRichHtml(piece)))
            return false;
    }
    return true;
}

// The sanitised HTML pieces of a Markdown text, handed to `take` in order. A long text is converted in
// pieces on the thread pool, a few ahead of the one being handed over.
void resolveMarkdownInParts(const QString &markdown, qsizetype length,
                            const std::function<bool(const QString &)> &take)
{
    const QStringList sources = splitMarkdownAtBlankLines(markdown, length);
    if (sources.size() == 1) {
        takeSanitisedPieces(markdownToHtml(markdown), length, take);
        return;
    }
    const auto convert = [length](const QString &source) {
        QStringList sanitised;
        takeSanitisedPieces(markdownToHtml(source), length, [&sanitised](const QString &piece) {
            sanitised.append(piece);
            return true;
        });
        return sanitised;
    };
    const qsizetype window = std::max(2, QThread::idealThreadCount());
    std::deque<QFuture<QStringList>> ahead;
    qsizetype next = 0;
    for (;;) {
        while (next < sources.size() && qsizetype(ahead.size()) < window)
            ahead.push_back(QtConcurrent::run(convert, sources.at(next++)));
        if (ahead.empty())
            return;
        // (Waiting runs the piece here when no thread of the pool has taken it yet.)
        const QStringList pieces = ahead.front().result();
        ahead.pop_front();
        for (const QString &piece : pieces) {
            if (!take(piece))
                return; // the pieces still being converted finish on their own, unread
        }
    }
}

} // namespace

QString resolveRichHtmlData(const QString &text)
{
    // In pieces, so that a long Markdown text is converted on several threads; the pieces join to the
    // HTML of the whole.
    constexpr qsizetype pieceLength = 65536;
    QString html;
    resolveRichHtmlDataInParts(text, pieceLength, [&html](const QString &part) {
        html += part;
        return true;
    });
    return html;
}

void resolveRichHtmlDataInParts(const QString &text, qsizetype length,
                                const std::function<bool(const QString &)> &take)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        take(QStringLiteral("<p></p>"));
        return;
    }
    const bool markdown = looksLikeMarkdown(trimmed);
    if (!markdown && !matches(tagRe(), trimmed)) {
        take(QLatin1String("<p>") + escapePlainText(trimmed) + QLatin1String("</p>"));
        return;
    }
    if (markdown) {
        resolveMarkdownInParts(trimmed, length, take);
        return;
    }
    takeSanitisedPieces(prepareHtmlForRenderer(trimmed), length, take);
}

// ---- Images and links
// ---------------------------------------------------------------------------------------

QString normalizeRichHtmlImageUrl(const QString &src)
{
    QString url = src.trimmed();
    if (url.isEmpty())
        return url;
    if (url.startsWith(QLatin1String("//")))
        url.prepend(QLatin1String("https:"));
    url.replace(QLatin1String("&amp;"), QLatin1String("&"));
    url.replace(QLatin1String("&#47;"), QLatin1String("/"));
    url.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return url;
}

QString richHtmlImageUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; QtNetwork) Zentrova");
}

HttpHeaders httpHeadersForRichHtmlImage(const QString &url)
{
    HttpHeaders headers{
        {QByteArrayLiteral("User-Agent"), richHtmlImageUserAgent().toUtf8()},
        {QByteArrayLiteral("Accept"),
         QByteArrayLiteral("image/avif,image/webp,image/apng,image/*,*/*;q=0.8")},
    };
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        headers.push_back(
            {QByteArrayLiteral("Referer"),
             (parsed.scheme() + QLatin1String("://") + parsed.host() + QLatin1Char('/')).toUtf8()});
    return headers;
}

bool isLoadableImageSource(const QString &src)
{
    if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return true;
    const QUrl url(src, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isOpenableContentLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool isOpenableWebAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"));
}

// ---- Notices
// -----------------------------------------------------------------------------------------------

bool isNoticeMarkdown(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    static const RE marks[] = {
        RE(QStringLiteral("^#{1,6}\\s"), ml),
        RE(QStringLiteral("\\*\\*.*\\*\\*"), ml),
        RE(QStringLiteral("\\*[^*\\n]+\\*"), ml),
        RE(QStringLiteral("\\[.*?\\]\\(.*?\\)"), ml),
        RE(QStringLiteral("!\\[.*?\\]\\(.*?\\)"), ml),
        RE(QStringLiteral("^[-*+]\\s"), ml),
        RE(QStringLiteral("^\\d+\\.\\s"), ml),
        RE(QStringLiteral("^---+$"), ml),
        RE(QStringLiteral("^```"), ml),
        RE(QStringLiteral("`[^`]+`"), ml),
        RE(QStringLiteral("^>\\s"), ml),
        RE(QStringLiteral("^\\|.*\\|$"), ml),
    };
    for (const RE &mark : marks) {
        if (matches(mark, text))
            return true;
    }
    return false;
}

QString resolveNoticeHtml(const QString &content)
{
    if (isNoticeMarkdown(content))
        return sanitizeRichHtml(markdownToHtml(content));
    if (matches(tagRe(), content))
        return sanitizeRichHtml(stripHtmlDocumentShell(content));
    return QLatin1String("<p>") + escapePlainText(content) + QLatin1String("</p>");
}

namespace {

// The character references a panel's text or the Markdown renderer leaves in a line of plain text:
// the named ones HTML text commonly carries, and numeric ones. Anything else stays as written.
QString decodeTextEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QHash<QString, QChar> named{
        {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},      {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},     {QStringLiteral("apos"), u'\''},   {QStringLiteral("nbsp"), u' '},
        {QStringLiteral("#39"), u'\''},
    };
    static const RE reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString replacement;
        if (const auto found = named.constFind(name.toLower()); found != named.cend()) {
            replacement = *found;
        } else if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Controls and surrogates are no text; they read as a blank.
            if (ok && code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0x7F)
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            else
                replacement = QStringLiteral(" ");
        } else {
            continue;
        }
        out += QStringView(text).mid(at, match.capturedStart() - at);
        out += replacement;
        at = match.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

} // namespace

QString stripNoticeTags(const QString &content)
{
    static const RE tags(QStringLiteral("<[^>]*>"));
    static const RE blanks(QStringLiteral("\\s+"));
    // A Markdown notice reads as its words: the marks go with the tags the renderer turns them into
    // (a picture leaves nothing, a table its cells side by side).
    QString out = isNoticeMarkdown(content) ? markdownToHtml(content) : content;
    out.replace(tags, QStringLiteral(" "));
    out = decodeTextEntities(out);
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

QString noticeBarText(const QString &content)
{
    // Tags take room in the text but none on the line: the first part read is a few times the line.
    constexpr qsizetype readChars = marqueeTextChars * 8;
    QString start = content.left(readChars);
    bool cut = content.size() > readChars;
    if (cut) {
        // A tag cut in two is no tag: it goes.
        const qsizetype open = start.lastIndexOf(QLatin1Char('<'));
        if (open > start.lastIndexOf(QLatin1Char('>')))
            start.truncate(open);
    }
    QString line = stripNoticeTags(start);
    if (line.size() > marqueeTextChars) {
        qsizetype at = marqueeTextChars;
        if (line.at(at - 1).isHighSurrogate())
            --at;
        line.truncate(at);
        cut = true;
    }
    return cut && !line.isEmpty() ? line + QStringLiteral("…") : line;
}

std::chrono::milliseconds marqueeCycleDuration(double cycleWidth)
{
    const double ms = std::isfinite(cycleWidth) ? std::round(cycleWidth * 35) : 180000;
    return std::chrono::milliseconds(qint64(std::clamp(ms, 45000.0, 180000.0)));
}
