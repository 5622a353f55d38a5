#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>

// Panel documents (knowledge-base articles, plan descriptions, notices) come as one text whose form is
// not declared: Markdown, a whole HTML document, an HTML fragment written for a web page, HTML with
// Markdown headings, or plain text. These functions turn such a text into HTML for the program's
// renderer. Everything here is pure and safe to call off the UI thread.
//
// Every rich body leaves through sanitizeRichHtml: no script, style, iframe, object, embed, link, meta or
// form element survives, no "on…" attribute, and an image keeps its source only when that is an absolute
// http(s) address with a host or a data: URL.

// The text as sanitised HTML: "<p></p>" when blank; Markdown through the converter; text with a tag
// through prepareHtmlForRenderer; anything else one escaped paragraph.
QString resolveRichHtmlData(const QString &text);
// The same in pieces of about `length` characters cut after top-level blocks, each sanitised on its own
// and handed to `take` as soon as it is (false from `take` stops); joined they are resolveRichHtmlData.
// The first piece of a long text arrives after a small part of the work: long Markdown is converted in
// pieces (splitMarkdownAtBlankLines), several at once on the global thread pool; `take` is called on the
// calling thread, in order.
void resolveRichHtmlDataInParts(const QString &text, qsizetype length,
                                const std::function<bool(const QString &)> &take);
// Cuts Markdown into pieces of about `length` characters at blank lines where no block before can go on
// past (not in a fenced block, before a line that starts a block at the margin and is not a list item),
// so that each piece converts to the HTML the whole made of it. Text with reference definitions or with
// raw HTML that may run past a blank line (script, pre, style, textarea, comments, declarations) stays
// one piece.
QStringList splitMarkdownAtBlankLines(const QString &markdown, qsizetype length);
// Cuts HTML into pieces of about `length` characters, only after an element that closes at the top level
// and is a block of its own; HTML whose nesting cannot be followed stays one piece. Not sanitised.
QStringList splitHtmlAtTopLevel(const QString &html, qsizetype length);

bool looksLikeMarkdown(const QString &text);
bool looksLikeHtmlDocument(const QString &text);

// Cleans HTML written for a browser: unwraps a style shell, turns Markdown heading lines into headings,
// keeps only the body, drops doctype, head, style, script, link, meta and title, turns buttons into
// styled spans and drops empty icon-font elements. Not sanitised by itself.
QString prepareHtmlForRenderer(const QString &html);
// The document-shell part of prepareHtmlForRenderer alone (byte-order mark, doctype, style, head, the
// body's content, script, link, meta, title), for notice HTML that is otherwise shown as written.
QString stripHtmlDocumentShell(const QString &html);
// The inner HTML of a whole-text `<div class="… custom-html-style …">` wrapper, else the argument.
QString unwrapCustomHtmlStyleShell(const QString &html);
// Lines "## Title" (not starting with "<") become "<h2>Title</h2>"; other lines stay as they were.
QString preprocessHybridMarkdownHeaders(const QString &text);
// "&", "<" and ">" as entities, in that order.
QString escapePlainText(const QString &text);

// GitHub-flavoured Markdown (tables, strikethrough, autolinks, tag filter, task lists) with raw HTML
// passed through; the result is not sanitised by itself.
QString markdownToHtml(const QString &markdown);
// The one sanitiser of rich bodies (see above). Comments and processing instructions are dropped, stray
// "<" is escaped, tags are written again in a normal form.
QString sanitizeRichHtml(const QString &html);

// An image source as the renderer loads it: trimmed, "//host" made https, "&amp;", "&#47;" and "&quot;"
// decoded. Relative sources stay relative (and never load).
QString normalizeRichHtmlImageUrl(const QString &src);
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// User-Agent, Accept and, for an address with a scheme and a host, a Referer of its origin.
HttpHeaders httpHeadersForRichHtmlImage(const QString &url);
// The image User-Agent.
QString richHtmlImageUserAgent();
// Sources an image may be loaded from: absolute http or https with a host, or data:.
bool isLoadableImageSource(const QString &src);
// Links a tap may open: absolute http or https with a host, and mailto:.
bool isOpenableContentLink(const QUrl &url);
// Addresses from the panel or the remote configuration handed to the desktop's browser: absolute http or
// https with a host, nothing else (a panel could name any other scheme).
bool isOpenableWebAddress(const QUrl &url);

// Notices. The twelve Markdown marks of a notice body.
bool isNoticeMarkdown(const QString &text);
// A notice body as sanitised HTML: Markdown converted; HTML cleaned of its document shell; plain text
// escaped into one paragraph.
QString resolveNoticeHtml(const QString &content);
// The notice bar's one line as plain text: a Markdown notice rendered first, tags replaced by blanks,
// character references decoded, runs of white space by one blank, trimmed.
QString stripNoticeTags(const QString &content);
// The notice bar's line for a notice: stripNoticeTags of its first part, at most marqueeTextChars
// characters, with "…" when the notice goes on (the whole is read in the notice centre; the bar measures
// and paints its line on every frame).
QString noticeBarText(const QString &content);
inline constexpr qsizetype marqueeTextChars = 300;
// One marquee cycle of `cycleWidth` pixels: about 28.6 px a second, within 45 s … 180 s.
std::chrono::milliseconds marqueeCycleDuration(double cycleWidth);
inline constexpr double marqueeGap = 48;
