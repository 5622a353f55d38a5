/*
 * Checks how article and notice bodies become HTML for a rich-text renderer. A body is judged to
 * be plain text, Markdown or HTML, is escaped, converted or prepared accordingly, and is then
 * sanitised, in pieces when it is long. Tables of cases compare exact output, and hostile bodies
 * additionally pass through a scan of the tags that come out. The rest covers the notice bar line,
 * image addresses and headers, link allow-lists, and the language and age shown for knowledge
 * articles.
 */
#include "common/html_content.h"
#include "common/knowledge_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

struct TextCase
{
    // Streamed into the failure message, because the rows of a table share one EXPECT line that
    // would not tell them apart.
    const char *name;
    QString input;
    QString expected;
};

struct BoolCase
{
    const char *name;
    QString input;
    bool expected;
};

TEST(RichHtml, ResolvePicksTheFormAndEscapesPlainText)
{
    // An angle sign alone does not make HTML: "x <y" has no closing '>' and is escaped as text.
    // Three lines stay plain, while the four-line text further down is handed to the Markdown
    // converter.
    const TextCase cases[] = {
        {"empty", u""_s, u"<p></p>"_s},
        {"blank", u"  \n\t "_s, u"<p></p>"_s},
        {"plain with specials", u"a & b < c"_s, u"<p>a &amp; b &lt; c</p>"_s},
        {"unclosed angle is text", u"x <y"_s, u"<p>x &lt;y</p>"_s},
        {"three plain lines stay one paragraph", u"one\ntwo\nthree"_s, u"<p>one\ntwo\nthree</p>"_s},
        {"html fragment", u"<p>Hello <b>you</b></p>"_s, u"<p>Hello <b>you</b></p>"_s},
        {"full document keeps the body only",
         u"<!DOCTYPE html><html><head><title>T</title><style>p{}</style></head>"
         "<body> <p>Body</p><script>alert(1)</script> </body></html>"_s,
         u"<p>Body</p>"_s},
        {"style shell unwrapped", u"<div class=\"container custom-html-style\"><p>In</p><p>Two</p></div>"_s,
         u"<p>In</p><p>Two</p>"_s},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(resolveRichHtmlData(c.input), c.expected) << c.name;

    // Four lines of text without "<" go to the Markdown converter: paragraphs come out.
    const QString fourLines = resolveRichHtmlData(u"one\n\ntwo\nthree"_s);
    EXPECT_TRUE(fourLines.startsWith(u"<p>one</p>"_s)) << fourLines.toStdString();
    // Markdown headings, tables and strike-through.
    const QString markdown = resolveRichHtmlData(u"## Steps\n\n| a | b |\n|---|---|\n| 1 | ~~2~~ |\n"_s);
    EXPECT_TRUE(markdown.contains(u"<h2>Steps</h2>"_s)) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(u"<table>"_s)) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(u"<del>2</del>"_s)) << markdown.toStdString();
}

TEST(RichHtml, DetectsMarkdownAndHtmlDocuments)
{
    // One inline element beside Markdown marks still counts as Markdown, but two start tags or a
    // single block element decide for HTML. Four lines are enough without any mark, unless one of
    // them holds "<". Seven hashes are no heading, since Markdown stops at six.
    const BoolCase markdown[] = {
        {"blank", u"   "_s, false},
        {"heading", u"# Title"_s, true},
        {"one inline tag and bold", u"<b>x</b> **y**"_s, true},
        {"two tags are html", u"<span>a</span><span>b</span> **y**"_s, false},
        {"block element is html", u"<div>**y**</div>"_s, false},
        {"bullet", u"text\n - item"_s, true},
        {"numbered", u"1. first"_s, true},
        {"code fence", u"```\ncode\n```"_s, true},
        {"table row", u"| a | b |"_s, true},
        {"image", u"see ![x](https://h/a.png)"_s, true},
        {"four plain lines", u"a\nb\nc\nd"_s, true},
        {"four lines with a tag sign", u"a\nb <\nc\nd"_s, false},
        {"seven hashes", u"####### no"_s, false},
        {"doctype", u"<!doctype html>\n# x"_s, false},
    };
    for (const BoolCase &c : markdown)
        EXPECT_EQ(looksLikeMarkdown(c.input), c.expected) << c.name;

    // A start tag with its end tag is enough here, a lone start tag is not. The name has to end
    // after "body", otherwise "<bodyguard>" would pass as a document.
    const BoolCase documents[] = {
        {"doctype after blanks", u"  \n<!DOCTYPE html>"_s, true},
        {"html tag", u"<HTML>"_s, true},
        {"body", u"x <body class=a>"_s, true},
        {"two elements", u"<span>a</span>"_s, true},
        {"one element", u"<span>"_s, false},
        {"bodyguard is no body", u"<bodyguard>"_s, false},
    };
    for (const BoolCase &c : documents)
        EXPECT_EQ(looksLikeHtmlDocument(c.input), c.expected) << c.name;
}

TEST(RichHtml, PreparesHtmlWrittenForBrowsers)
{
    // Preparing rewrites markup but does not sanitise it: target=_blank stays unquoted and
    // untouched. A button inside a link turns into a span, because the link carries the action,
    // and its onclick is lost with the button tag. Icon elements go only when they hold nothing
    // but blanks.
    const TextCase cases[] = {
        {"blank", u"  "_s, u""_s},
        {"byte-order mark", u"\uFEFF<p>a</p>"_s, u"<p>a</p>"_s},
        {"no body: html tags go", u"<html><p>a</p></html>"_s, u"<p>a</p>"_s},
        {"link, meta, title go", u"<link rel=x href=y><meta charset=utf-8><title>t</title><p>a</p>"_s,
         u"<p>a</p>"_s},
        {"import button",
         u"<a href=\"https://x.test/i\" target=_blank>\n <button class=\"b\" onclick=\"go()\">Import</button> </a>"_s,
         u"<a href=\"https://x.test/i\" target=_blank class=\"html-import-btn\"><span class=\"html-btn\">Import</span></a>"_s},
        {"lone button keeps its attributes", u"<button class=\"x\">Go</button>"_s,
         u"<span class=\"html-btn\" class=\"x\">Go</span>"_s},
        {"empty icon font", u"<p><i class=\"fa fa-star\"> </i>Star</p>"_s, u"<p>Star</p>"_s},
        {"icon with text stays", u"<i class=\"fa\">x</i>"_s, u"<i class=\"fa\">x</i>"_s},
        {"hybrid heading", u"<p>a</p>\n## Steps\n<p>b</p>"_s, u"<p>a</p>\n<h2>Steps</h2>\n<p>b</p>"_s},
        {"first body only", u"<body><p>1</p></body><body><p>2</p></body>"_s, u"<p>1</p>"_s},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(prepareHtmlForRenderer(c.input), c.expected) << c.name;

    // The match must neither take six of the seven hashes as a heading nor reach across the blank
    // lines to "word" for its text.
    EXPECT_EQ(preprocessHybridMarkdownHeaders(u"#######\n\nword"_s), u"#######\n\nword"_s);
    // Blanks around the heading text are dropped, and a hash inside an element is left alone
    // because it does not start the line.
    EXPECT_EQ(preprocessHybridMarkdownHeaders(u"  ### Spaced  \n<h1># no</h1>"_s),
              u"<h3>Spaced</h3>\n<h1># no</h1>"_s);
    // Greedy: a shell followed by another div is unwrapped as one.
    EXPECT_EQ(unwrapCustomHtmlStyleShell(u"<div class=\"custom-html-style\"><div>a</div></div>"_s),
              u"<div>a</div>"_s);
    // Without the shell class the input comes back exactly, including the outer blanks.
    EXPECT_EQ(unwrapCustomHtmlStyleShell(u" <div class=\"other\">a</div> "_s),
              u" <div class=\"other\">a</div> "_s);
    // Plain text has no references, so "&lt;" is escaped once more to "&amp;lt;" and the reader
    // sees the characters that were typed.
    EXPECT_EQ(escapePlainText(u"&lt; <a> & >"_s), u"&amp;lt; &lt;a&gt; &amp; &gt;"_s);
}

// Every tag that leaves the module: no dropped element, no event attribute, images only from the
// allowed sources. Escaped text ("&lt;script>") is text and may stay.
void expectHarmless(const QString &html, const char *name)
{
    // A letter has to follow "<" directly, so end tags and stray angle signs are passed over. The
    // attribute part ends at the first '>'.
    static const QRegularExpression tag(u"<([a-zA-Z][a-zA-Z0-9-]*)([^>]*)>"_s);
    // The required blank keeps names that merely contain "on" from matching: " onclick=" is found,
    // "button=" is not.
    static const QRegularExpression eventAttribute(u"\\son[a-z]*\\s*="_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    // Only double quotes are matched, which is how the sanitiser writes attribute values even
    // where the input had single quotes or none.
    static const QRegularExpression src(u"\\ssrc=\"([^\"]*)\""_s);
    static const QStringList dropped{u"script"_s, u"style"_s, u"iframe"_s, u"object"_s,
                                     u"embed"_s,  u"link"_s,  u"meta"_s,   u"form"_s};
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString element = match.captured(1).toLower();
        EXPECT_FALSE(dropped.contains(element)) << name << ": " << html.toStdString();
        EXPECT_FALSE(eventAttribute.match(match.captured(2)).hasMatch())
            << name << ": " << html.toStdString();
        if (element == u"img"_s) {
            const QRegularExpressionMatch source = src.match(match.captured(2));
            // An image without a source passes, since that is what remains when its address is
            // refused.
            if (source.hasMatch()) {
                // The address is normalised before the check because "//h.test/a.png" is not
                // loadable as written and becomes an https address first.
                EXPECT_TRUE(isLoadableImageSource(normalizeRichHtmlImageUrl(source.captured(1))))
                    << name << ": " << html.toStdString();
            }
        }
    }
    // This also finds a "<script" that has no closing '>', which the tag pattern cannot match.
    EXPECT_FALSE(html.contains(u"<script"_s, Qt::CaseInsensitive)) << name;
}

TEST(RichHtml, SanitiserDropsEverythingActiveFromHostileBodies)
{
    // Dropped elements take their content with them, and the nesting is counted: in
    // "<form><form><input></form>x</form>y" the first end tag goes from depth 2 to 1, so "x" is
    // still inside and only "y" is left. Script content ends only at its own end tag, so the
    // "</p>" in the string has no effect. A refused image source removes the attribute, not the
    // element.
    const TextCase cases[] = {
        {"script with markup inside", u"<p>a</p><script>if (a<b) alert('</p>')</script><p>b</p>"_s,
         u"<p>a</p><p>b</p>"_s},
        {"upper-case and spaced end tag", u"<SCRIPT type=x>alert(1)</script >ok"_s, u"ok"_s},
        {"unclosed script eats the rest", u"ok<script>alert(1)"_s, u"ok"_s},
        {"iframe and object with content",
         u"<iframe src=\"file:///etc/passwd\">x</iframe><object data=a><p>in</p></object>b"_s, u"b"_s},
        {"nested forms", u"<form><form><input></form>x</form>y"_s, u"y"_s},
        {"void tags",
         u"<embed src=a.swf><link rel=stylesheet href=file:///a.css><meta http-equiv=refresh>z"_s, u"z"_s},
        {"event attributes in every spelling",
         u"<p onclick=\"alert(1)\" ONMOUSEOVER='alert(2)' onload=alert(3) class=x>t</p>"_s,
         u"<p class=\"x\">t</p>"_s},
        {"image sources",
         u"<img src=\"file:///etc/passwd\"><img src=\"/rel.png\" alt=a><img src=\"javascript:alert(1)\">"_s,
         u"<img><img alt=\"a\"><img>"_s},
        {"allowed sources",
         u"<img src='https://h.test/a.png?x=1&amp;y=2'><img src=\"data:image/png;base64,AA==\">"_s,
         u"<img src=\"https://h.test/a.png?x=1&amp;y=2\"><img src=\"data:image/png;base64,AA==\">"_s},
        {"protocol-relative image", u"<img src=\"//h.test/a.png\">"_s, u"<img src=\"//h.test/a.png\">"_s},
        {"comments and declarations", u"<!-- <script>alert(1)</script> -->a<!x>b<?php x ?>c"_s, u"abc"_s},
        {"stray angle", u"1 < 2 and <3"_s, u"1 &lt; 2 and &lt;3"_s},
        {"quote in an unquoted value", u"<a href=x\"onclick=alert(1)>l</a>"_s,
         u"<a href=\"x&quot;onclick=alert(1)\">l</a>"_s},
        {"tag split by a slash", u"<img/src=\"file:///x\"/onerror=alert(1)>"_s, u"<img>"_s},
        {"title text stays text", u"<title><img src=x onerror=alert(1)></title>"_s,
         u"<title>&lt;img src=x onerror=alert(1)&gt;</title>"_s},
    };
    // In the row with the quote in an unquoted value, x"onclick=alert(1) has to remain a single
    // value. It is written back in quotes, so the inner quote must become &quot;, or it would end
    // the value and start an event attribute.
    for (const TextCase &c : cases) {
        const QString out = sanitizeRichHtml(c.input);
        EXPECT_EQ(out, c.expected) << c.name;
        // The second check does not depend on the expected text, so a mistake in a row's
        // expectation can still be noticed.
        expectHarmless(out, c.name);
    }
}

TEST(RichHtml, SanitiserLeavesNoResourceForTheRendererToLoad)
{
    const TextCase cases[] = {
        {"table, cell, header and body backgrounds",
         u"<body background=\"/p.png\"><table background=\"/dev/zero\"><tr><td background=\"file:///p.png\">a</td>"
         "<th BACKGROUND=p.png>b</th></tr></table></body>"_s,
         u"<body><table><tr><td>a</td><th>b</th></tr></table></body>"_s},
        {"url in a style", u"<p style=\"background-image: url(/p.png)\">a</p><div style=\"background:URL('p.png')\">b</div>"_s,
         u"<p>a</p><div>b</div>"_s},
        {"url spelt with references and escapes",
         u"<p style=\"background:u&#114;l(/p.png)\">a</p><p style=\"background:\\75 rl(/p.png)\">b</p>"
         "<p style=\"list-style-image:&#x75;rl(p.png)\">c</p><p style=\"background:u/**/rl(p.png)\">d</p>"
         "<p style=\"color:&unknown;\">e</p>"_s,
         u"<p>a</p><p>b</p><p>c</p><p>d</p><p>e</p>"_s},
        {"harmless styles stay", u"<span style=\"color: #f00; font-family: &quot;Noto Sans&quot;\">a</span>"_s,
         u"<span style=\"color: #f00; font-family: &quot;Noto Sans&quot;\">a</span>"_s},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(sanitizeRichHtml(c.input), c.expected) << c.name;
    // Through every road a body takes.
    const QString body = u"<table background=\"/p.png\"><tr><td style=\"background:url(/p.png)\">x</td></tr></table>"_s;
    // The three roads are an HTML article, a notice, and Markdown with the table embedded as raw
    // HTML.
    for (const QString &html : {resolveRichHtmlData(body), resolveNoticeHtml(body),
                                resolveRichHtmlData(u"# T\n\n"_s + body + u"\n"_s)}) {
        // One search covers both the attribute and the CSS property of that name.
        EXPECT_FALSE(html.contains(u"background"_s)) << html.toStdString();
        EXPECT_FALSE(html.contains(u"url("_s)) << html.toStdString();
    }
}

namespace {

int occurrences(const QString &text, const QString &what)
{
    return int(text.count(what));
}

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(RichHtml, SanitiserFlattensDeepNestingAndLongRowsKeepingTheirText)
{
    const struct
    {
        const char *name;
        QString html;
        QString element;
        // Upper bound for the start tags written. In the last row tables and quotes alternate;
        // five nested elements then hold three tables, so the bound of 3 ties both kinds to one
        // common depth instead of five each.
        int most;
    } deep[] = {
        {"divs", repeated(u"<div>"_s, 10000) + u"deep"_s + repeated(u"</div>"_s, 10000), u"div"_s, 32},
        {"blockquotes", repeated(u"<blockquote>"_s, 5000) + u"deep"_s + repeated(u"</blockquote>"_s, 5000),
         u"blockquote"_s, 5},
        {"tables", repeated(u"<table><tr><td>"_s, 2000) + u"deep"_s + repeated(u"</td></tr></table>"_s, 2000),
         u"table"_s, 5},
        {"unclosed spans", repeated(u"<span>"_s, 3000) + u"deep"_s, u"span"_s, 32},
        {"quotes in tables", repeated(u"<table><tr><td><blockquote>"_s, 1000) + u"deep"_s, u"table"_s, 3},
    };
    for (const auto &c : deep) {
        const QString out = sanitizeRichHtml(c.html);
        // The search text has no '>' so that start tags with attributes count too; end tags begin
        // with "</" and do not.
        EXPECT_LE(occurrences(out, u"<"_s + c.element), c.most) << c.name;
        // Every start that is written has its end written (where the body had one).
        if (c.html.contains(u"</"_s + c.element))
            EXPECT_EQ(occurrences(out, u"<"_s + c.element), occurrences(out, u"</"_s + c.element + u">"_s)) << c.name;
        // Flattening may remove tags but not the text, which sits at the innermost level in each
        // of these bodies.
        EXPECT_TRUE(out.contains(u"deep"_s)) << c.name;
        // No cell outside a row of a table that is written.
        EXPECT_LE(occurrences(out, u"<td"_s), occurrences(out, u"<table"_s)) << c.name;
    }
    // Siblings the markup leaves open are siblings, not a nesting: none is lost.
    const QString items = u"<ul>"_s + repeated(u"<li>item"_s, 200) + u"</ul>"_s;
    // 200 open items are far beyond the depth of 32 allowed above. They survive only if a new <li>
    // ends the one before it.
    EXPECT_EQ(occurrences(sanitizeRichHtml(items), u"<li>"_s), 200);
    const QString paragraphs = repeated(u"<p>para <b>bold</b>"_s, 200);
    EXPECT_EQ(occurrences(sanitizeRichHtml(paragraphs), u"<p>"_s), 200);
    const QString rows = u"<table>"_s + repeated(u"<tr><td>a<td>b"_s, 300) + u"</table>"_s;
    // 300 rows of two cells make 600. Here a new cell or row has to end the open one, since the
    // input has no end tags inside the table.
    EXPECT_EQ(occurrences(sanitizeRichHtml(rows), u"<td>"_s), 600);
    // An ordinary document is written as it was.
    const QString article = u"<div class=\"info-box\"><blockquote><p>q</p></blockquote><table><thead><tr><th>h</th></tr>"
                            "</thead><tbody><tr><td><ul><li>a</li></ul></td></tr></tbody></table></div>"_s;
    // The nesting here stays under the limits, so the output has to equal the input character for
    // character.
    EXPECT_EQ(sanitizeRichHtml(article), article);

    // One row of 20,000 cells: 64 cells, the text of the others after the table (in a cell, it would be a
    // column of 20,000 lines).
    const QString wide = u"<table><tr>"_s + repeated(u"<td>c</td>"_s, 20000) + u"</tr></table>"_s;
    const QString out = sanitizeRichHtml(wide);
    // The remaining 19,936 cells become " c" each; the blank keeps neighbouring texts from running
    // together. The cut row gets no </tr>, since </table> ends it.
    EXPECT_EQ(out, u"<table><tr>"_s + repeated(u"<td>c</td>"_s, 64) + u"</table>"_s +
                       repeated(u" c"_s, 20000 - 64));
    // The table goes on after that text, as it was opened; what was open in the long row is left behind.
    const QString more = u"<table class=\"plans\"><tbody><tr>"_s + repeated(u"<td><b>c"_s, 66) +
                         u"</b></td></tr><tr><td>d</td></tr></tbody></table><p>after</p>"_s;
    // Of the 66 cells, 64 are written and the last two become " <b>c <b>c</b>" behind the table.
    // The table is then opened again with its class but without <tbody>, so the matching </tbody>
    // is left out as well.
    EXPECT_EQ(sanitizeRichHtml(more), u"<table class=\"plans\"><tbody><tr>"_s + repeated(u"<td><b>c"_s, 64) +
                                          u"</table> <b>c <b>c</b><table class=\"plans\"><tr><td>d</td></tr>"
                                          "</table><p>after</p>"_s);
}

TEST(RichHtml, MarkdownWithRawHostileHtmlComesOutHarmless)
{
    // Markdown lets raw HTML through, so the tags in these texts are still there after the
    // conversion and have to be removed by sanitising its result.
    const QString hostile[] = {
        u"# Title\n\n<script>alert(1)</script>\n\n<iframe src=\"https://x.test\"></iframe>\n"_s,
        u"**bold** <img src=x onerror=alert(1)> [link](javascript:alert(1))\n"_s,
        u"- item <a href=\"#\" onclick=\"alert(1)\">x</a>\n- <form action=/p><input name=a></form>\n"_s,
        u"| a |\n|---|\n| <style>body{}</style> |\n"_s,
    };
    // Articles and notices choose between Markdown and HTML by different rules, so each text goes
    // through both.
    for (const QString &text : hostile) {
        expectHarmless(resolveRichHtmlData(text), "article");
        expectHarmless(resolveNoticeHtml(text), "notice");
    }
    // The notice rules: HTML is shown as written apart from the shell and the sanitiser.
    EXPECT_EQ(resolveNoticeHtml(u"<p>a</p>"_s), u"<p>a</p>"_s);
    // A single angle sign with blanks around it is neither HTML nor Markdown, so the notice is
    // escaped and wrapped like plain text.
    EXPECT_EQ(resolveNoticeHtml(u"a < b"_s), u"<p>a &lt; b</p>"_s);
    EXPECT_TRUE(resolveNoticeHtml(u"Read *this* first"_s).contains(u"<em>this</em>"_s));
    expectHarmless(
        resolveNoticeHtml(u"<html><head><script>x()</script></head><body onload=x()>"
                          "<a href=\"file:///etc\">f</a><button onclick=go()>b</button></body></html>"_s),
        "notice document");
}

TEST(RichHtml, ALongTextArrivesInSanitisedPiecesThatJoinToTheWhole)
{
    // Long Markdown with lists, a fenced block with blank lines, a table and raw hostile HTML here and
    // there; long HTML; and text with a comment, whose pieces could not be sanitised on their own.
    QString markdown;
    QString html;
    // The extra block appears for i = 5, 65, 125, 185 and 245, which places lists, fences and
    // tables at several distances from possible cuts.
    for (int i = 0; i < 300; ++i) {
        markdown += u"Paragraph %1 with **bold** and [a link](https://example.com/%1).\n\n"_s.arg(i);
        if (i % 60 == 5)
            markdown +=
                u"1. one\n2. two\n\n   still two\n3. three\n\n```\ncode\n\n<p>not a tag</p>\n```\n\n"
                u"| a | b |\n|---|---|\n| 1 | 2 |\n\n<img src=\"https://x.test/a.png\" onerror=\"steal()\">\n\n"_s;
        html +=
            u"<div class=\"box\"><p onclick=\"x()\">Block %1 <a href=\"https://example.com/\">link</a></p></div>"_s
                .arg(i);
    }
    struct Case
    {
        const char *name;
        QString text;
        // Whether more than one piece is expected. The comment row is long but must still arrive
        // whole; the last two rows are simply shorter than the piece length.
        bool inPieces;
    };
    const Case cases[] = {
        {"markdown", markdown, true},
        {"html", html, true},
        {"markdown with a comment", markdown + u"<!-- a </p> note -->\n\n"_s + markdown, false},
        {"short markdown", u"# Title\n\nSome *text*."_s, false},
        {"plain text", u"Just 2 < 3 words."_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList pieces;
        // The callback receives the pieces in order; returning true asks for the next one and
        // false ends the preparation.
        resolveRichHtmlDataInParts(c.text, 4096, [&pieces](const QString &piece) {
            pieces.append(piece);
            return true;
        });
        const QString trimmed = c.text.trimmed();
        // The whole, converted and sanitised in one go.
        const QString whole = looksLikeMarkdown(trimmed) ? sanitizeRichHtml(markdownToHtml(trimmed))
                              : trimmed.contains(QRegularExpression(u"<[a-zA-Z]"_s))
                                  ? sanitizeRichHtml(prepareHtmlForRenderer(trimmed))
                                  : resolveRichHtmlData(c.text);
        // Trimming allows for blanks at the two ends; differences at the joins inside still count.
        EXPECT_EQ(pieces.join(QString()).trimmed(), whole.trimmed());
        EXPECT_EQ(resolveRichHtmlData(c.text), pieces.join(QString()));
        EXPECT_EQ(pieces.size() > 1, c.inPieces) << pieces.size();
        for (const QString &piece : pieces) {
            // Each piece has to be sanitised when it is handed over, not just the joined text.
            EXPECT_FALSE(piece.contains(u"onerror"_s) || piece.contains(u"onclick"_s) ||
                         piece.contains(u"<script"_s));
            if (c.inPieces) {
                // The requested length is a target, not a maximum: a piece runs on to the next
                // place where cutting is allowed, and 2048 characters are the allowance for that.
                EXPECT_LT(piece.size(), 4096 + 2048) << "cut soon after the length";
            }
        }
    }
    // Stopping early: nothing more is prepared.
    int taken = 0;
    // The first call returns true because 1 < 2, the second returns false, so a third call would
    // show up as taken being 3.
    resolveRichHtmlDataInParts(markdown, 4096, [&taken](const QString &) { return ++taken < 2; });
    EXPECT_EQ(taken, 2);
}

TEST(RichHtml, MarkdownIsCutOnlyWhereItsPiecesConvertAsInTheWhole)
{
    // Each paragraph has 45 characters with its blank line, more than the length of 24 used below,
    // so a cut is already due when the block under test begins.
    const QString filler = u"Some words, enough of them to fill a piece.\n\n"_s.repeated(3);
    struct Case
    {
        const char *name;
        QString block; // follows the filler, then a closing paragraph
        // True if the block may be split over several pieces, false if a single piece has to
        // contain all of it.
        bool cutInside;
    };
    // A blank line is no place to cut while a list, fence, indented code, comment or <pre> may go
    // on after it. A fence closes only with its own character in at least the opening length, so
    // the backticks inside "~~~" do not count and "~~~~" does close it. A reference link needs its
    // definition in the same piece, or it would come out as plain text. The list stays whole even
    // at "3)", where CommonMark starts a new one.
    const Case cases[] = {
        {"paragraphs and a heading", u"First one here.\n\n## Heading\n\nSecond one here.\n"_s, true},
        {"quotes and a table", u"> quoted\n\n> quoted again\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"_s, true},
        {"loose list", u"- one item\n\n- two item\n\n- three item\n"_s, false},
        {"numbered list", u"1. one item\n\n2. two item\n\n3) three item\n"_s, false},
        {"list item going on", u"- an item\n\n  more of the item\n\n\tand more\n"_s, false},
        {"fenced code", u"```js\nlet a;\n\n\nlet b;\n```\n"_s, false},
        {"tilde fence holding a backtick one", u"~~~\n```\n\nstill code\n~~~~\n"_s, false},
        {"indented code", u"    code line\n\n    more code\n"_s, false},
        {"unclosed fence", u"```\ncode\n\nto the end\n"_s, false},
        {"reference link", u"See [the docs].\n\n[the docs]: https://example.com/docs\n"_s, false},
        {"comment", u"<!--\n\na note\n\n-->\n"_s, false},
        {"preformatted html", u"<pre>\n\n  kept\n\n</pre>\n"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = filler + c.block + u"\nThe end.\n"_s;
        // The small length makes the function cut nearly wherever it may, so a forbidden place
        // would be found.
        const QStringList pieces = splitMarkdownAtBlankLines(text, 24);
        // Cutting must neither lose nor add a character, blank lines included.
        EXPECT_EQ(pieces.join(QString()), text);
        QString joined;
        for (const QString &piece : pieces)
            joined += markdownToHtml(piece);
        // This is the rule behind the cuts: converting the pieces one by one and joining them
        // gives the same HTML as converting the text at once.
        EXPECT_EQ(joined, markdownToHtml(text));
        // The block counts as whole if some piece contains it entirely, whatever filler is in that
        // piece too.
        const bool whole = std::any_of(pieces.begin(), pieces.end(),
                                       [&c](const QString &piece) { return piece.contains(c.block); });
        EXPECT_EQ(!whole, c.cutInside) << pieces.join(u"|"_s).toStdString();
    }
    // The filler has 135 characters, below the length of 1000, so the result is one piece equal to
    // the input.
    EXPECT_EQ(splitMarkdownAtBlankLines(filler, 1000), QStringList{filler}) << "short enough already";
}

TEST(RichHtml, NoticeMarkdownMarks)
{
    // The rules are looser than for articles: a single inline mark is enough, and "<p>**x**</p>"
    // counts as Markdown although a block element makes an article HTML. A bullet still has to
    // start its line, so "a - b" is plain text.
    const BoolCase cases[] = {
        {"blank", u" \n "_s, false},
        {"emphasis", u"Read *this* first"_s, true},
        {"link", u"see [here](https://x)"_s, true},
        {"rule", u"a\n---\nb"_s, true},
        {"inline code", u"run `x`"_s, true},
        {"quote", u"> said"_s, true},
        {"html with bold marks", u"<p>**x**</p>"_s, true},
        {"plain html", u"<p>a</p>"_s, false},
        {"plain text", u"a < b"_s, false},
        {"bullet needs line start", u"a - b"_s, false},
    };
    for (const BoolCase &c : cases)
        EXPECT_EQ(isNoticeMarkdown(c.input), c.expected) << c.name;
}

TEST(RichHtml, NoticeBarTextAndMarqueeDuration)
{
    // The bar's line is the start of the notice, whatever its length.
    EXPECT_EQ(noticeBarText(u"<p>Hello <b>you</b></p>"_s), u"Hello you"_s);
    const QString huge = u"<p>"_s + QString(1024 * 1024, u'x') + u"</p>"_s;
    const QString line = noticeBarText(huge);
    // The ellipsis comes on top of the limit, so a cut line has marqueeTextChars + 1 characters.
    EXPECT_EQ(line, QString(marqueeTextChars, u'x') + u"…"_s);
    // Mostly tags: the text read is bounded, and a tag cut in two does not show.
    const QString tags = repeated(u"<span class=\"a\">w</span>"_s, 100000);
    // The input is 2.4 million characters, 24 for each visible "w", so the limit on what is read
    // takes effect and may fall inside a tag.
    const QString tagLine = noticeBarText(tags);
    EXPECT_TRUE(tagLine.endsWith(u"…"_s));
    // The rest of a split tag would show up as a stray "<".
    EXPECT_FALSE(tagLine.contains(u'<'));
    EXPECT_LE(tagLine.size(), marqueeTextChars + 1);
    // Never half a surrogate pair.
    const QString emoji = repeated(u"\U0001F600"_s, 400);
    // Each emoji takes two UTF-16 units. chopped(1) removes the last unit, the ellipsis of a cut
    // line; a high surrogate before it would mean that a pair was split.
    EXPECT_FALSE(noticeBarText(emoji).chopped(1).back().isHighSurrogate());

    // Tags, line breaks and runs of blanks between two words shrink to one blank, and the ends are
    // trimmed.
    EXPECT_EQ(stripNoticeTags(u"<b>Hello</b>\n\n<br/>world  "_s), u"Hello world"_s);
    EXPECT_EQ(stripNoticeTags(u" <p> </p>\n<br> "_s), u""_s);
    // Markdown reads as its words, with no marks left; references in either form are decoded.
    const struct
    {
        const char *name;
        QString input;
        QString line;
    } lines[] = {
        {"bold and heading", u"# News\n\n**Maintenance** tonight"_s, u"News Maintenance tonight"_s},
        {"table", u"| Node | State |\n|---|---|\n| HK | up |"_s, u"Node State HK up"_s},
        {"picture and link", u"![Status](https://x.example/s.png) see [the page](https://x.example)"_s,
         u"see the page"_s},
        {"list and code", u"- one\n- `two`\n"_s, u"one two"_s},
        {"references in html", u"<p>a &amp; b &lt;c&gt; &#x4E2D;&#25991;&nbsp;!</p>"_s, u"a & b <c> 中文 !"_s},
        {"markdown escapes", u"**5 < 6 & 7**"_s, u"5 < 6 & 7"_s},
        {"unknown reference stays", u"<b>&bogus; &#1;</b>"_s, u"&bogus;"_s},
    };
    // Tags have to go before references are decoded: "&lt;c&gt;" becomes "<c>" and would otherwise
    // be stripped as a tag. A picture leaves nothing, not even its description "Status", while a
    // link leaves its words. "&nbsp;" turns into an ordinary blank, the unknown name "&bogus;"
    // stays as written, and the control character &#1; disappears.
    for (const auto &c : lines)
        EXPECT_EQ(stripNoticeTags(c.input), c.line) << c.name;
    const struct
    {
        double cycle;
        qint64 ms;
    } durations[] = {{148, 45000},   {1286, 45010}, {2000, 70000}, {5143, 180000},
                     {6048, 180000}, {0, 45000},    {-5, 45000}};
    // The duration is 35 ms per unit of the cycle, held between 45,000 and 180,000: 1286 gives
    // 45,010 and 2000 gives 70,000, while 148 would give 5,180 and is raised, and 5143 would give
    // 180,005 and is capped. Zero and negative cycles get the lower bound.
    for (const auto &d : durations)
        EXPECT_EQ(marqueeCycleDuration(d.cycle).count(), d.ms) << d.cycle;
}

TEST(RichHtml, ImageUrlsAndHeaders)
{
    // Blanks are trimmed and character references decoded, named and numeric alike: &#47; becomes
    // "/". A relative address stays relative, since there is no base to resolve it against.
    const TextCase urls[] = {
        {"blank", u"  "_s, u""_s},
        {"protocol-relative", u" //host/a.png "_s, u"https://host/a.png"_s},
        {"entities", u"https://h/a.png?x=1&amp;y=&#47;z&quot;"_s, u"https://h/a.png?x=1&y=/z\""_s},
        {"relative stays", u"/a.png"_s, u"/a.png"_s},
    };
    for (const TextCase &c : urls)
        EXPECT_EQ(normalizeRichHtmlImageUrl(c.input), c.expected) << c.name;

    const HttpHeaders withReferer = httpHeadersForRichHtmlImage(u"https://host:8443/p/a.png?q=1"_s);
    // ASSERT stops the test here, because the indexed reads below would run past the end of a
    // shorter list.
    ASSERT_EQ(withReferer.size(), 3);
    EXPECT_EQ(withReferer[0].first, "User-Agent");
    EXPECT_TRUE(withReferer[0].second.startsWith("Mozilla/5.0 ("));
    EXPECT_TRUE(withReferer[0].second.endsWith(") Zentrova"));
    EXPECT_EQ(withReferer[1], (QPair<QByteArray, QByteArray>(
                                  "Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8")));
    // Only scheme and host go into the Referer; port 8443, the path and the query are left out.
    EXPECT_EQ(withReferer[2], (QPair<QByteArray, QByteArray>("Referer", "https://host/")));
    // An address without a host has nothing to form a Referer from, so two headers remain.
    EXPECT_EQ(httpHeadersForRichHtmlImage(u"/a.png"_s).size(), 2);
    EXPECT_EQ(httpHeadersForRichHtmlImage(u"data:image/png;base64,AA=="_s).size(), 2);
}

TEST(RichHtml, LinkAndImageSourceAllowLists)
{
    const struct
    {
        const char *url;
        bool link;
        bool image;
        bool web;
    } cases[] = {
        {"https://x.test/a", true, true, true},
        {"HTTP://x.test", true, true, true},
        {"mailto:a@x.test", true, false, false},
        {"https:///nohost", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"/relative", false, false, false},
        {"//x.test/no-scheme", false, false, false},
        {"ftp://x.test/a", false, false, false},
        {"tel:123", false, false, false},
        {"data:image/png;base64,AA==", false, true, false},
        {"", false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isOpenableContentLink(QUrl(QString::fromLatin1(c.url))), c.link) << c.url;
        EXPECT_EQ(isLoadableImageSource(QString::fromLatin1(c.url)), c.image) << c.url;
        EXPECT_EQ(isOpenableWebAddress(QUrl(QString::fromLatin1(c.url))), c.web) << c.url;
    }
}

TEST(Knowledge, RequestLanguage)
{
    // Only Chinese keeps a region, and only TW leads to zh-TW; zh_HK falls back to zh-CN and en_US
    // becomes "en". In zh_Hant_TW the region is the third part. The old code "iw" is replaced by
    // "he". No locale, an empty one or one with four parts gives the default zh-CN.
    const struct
    {
        std::optional<QString> locale;
        const char *expected;
    } cases[] = {
        {std::nullopt, "zh-CN"}, {u"zh_CN"_s, "zh-CN"},      {u"zh_TW"_s, "zh-TW"},   {u"zh_HK"_s, "zh-CN"},
        {u"zh"_s, "zh-CN"},      {u"zh_Hant_TW"_s, "zh-TW"}, {u"ja"_s, "ja"},         {u"en_US"_s, "en"},
        {u"iw"_s, "he"},         {u""_s, "zh-CN"},           {u"a_b_c_d"_s, "zh-CN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(knowledgeRequestLanguage(c.locale).toStdString(), c.expected)
            << c.locale.value_or(u"none"_s).toStdString();
}

TEST(Knowledge, RelativeTime)
{
    // The texts for years, months and "just now" are left unset, as no row here expects their
    // wording.
    const AgeTexts texts{
        .yearsAgo = {},
        .monthsAgo = {},
        .daysAgo = [](qint64 n) { return QString::number(n) + u" days ago"_s; },
        .hoursAgo = [](qint64 n) { return QString::number(n) + u" hours ago"_s; },
        .minutesAgo = [](qint64 n) { return QString::number(n) + u" minutes ago"_s; },
        .justNow = {},
    };
    // A fixed time in UTC keeps the results independent of the clock and the zone of the machine.
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0), QTimeZone::utc());
    const struct
    {
        qint64 secondsAgo;
        const char *expected;
    } cases[] = {
        {30, "0 minutes ago"},          {59 * 60, "59 minutes ago"},
        {3600, "1 hours ago"},          {23 * 3600 + 59 * 60, "23 hours ago"},
        {6 * 86400, "6 days ago"},      {-2 * 3600, "0 minutes ago"},
        {-30 * 86400, "0 minutes ago"},
    };
    // A negative secondsAgo puts the time in the future, which is shown as "0 minutes ago" however
    // far ahead it lies. Otherwise the units are rounded down: 30 seconds give 0 minutes, and 23
    // hours 59 minutes give 23 hours.
    for (const auto &c : cases)
        EXPECT_EQ(knowledgeRelativeTime(now.addSecs(-c.secondsAgo), now, texts).toStdString(), c.expected)
            << c.secondsAgo;
    const QDateTime weekAgo = now.addDays(-7);
    // Seven days is the first age shown as a date instead of a count. The date is in local time,
    // so the expected text is converted the same way and holds in any time zone.
    EXPECT_EQ(knowledgeRelativeTime(weekAgo, now, texts), weekAgo.toLocalTime().toString(u"yyyy-MM-dd"_s));
}

} // namespace
