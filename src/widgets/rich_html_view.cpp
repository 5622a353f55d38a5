#include "widgets/rich_html_view.h"

#include "l10n/app_localizations.h"
#include "widgets/animation_clock.h"
#include "widgets/icon.h"
#include "widgets/network_image.h"
#include "widgets/style_tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QString css(const QColor &color, qreal opacity = 1)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * opacity, 'f', 3));
}

QString decodeAttribute(QString value)
{
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

// The boxes of panel articles, drawn as tables (Qt pads and borders only table cells): a tip or a
// question with a bar on its left, or a framed block.
struct BoxKind
{
    QLatin1String cssClass;
    bool bar;
};
constexpr BoxKind boxKinds[] = {
    {QLatin1String("info-box"), true},
    {QLatin1String("faq-item"), true},
    {QLatin1String("oneclick-block"), false},
};

// Every div whose class list holds one of the box classes becomes such a table around its content, in
// one pass over the div tags; a div whose end is not in the text is left as it is, and so are boxes
// inside more than a few others.
constexpr int boxNestingLimit = 4;
QString boxDivsAsTables(const QString &html)
{
    static const QRegularExpression divTag(QStringLiteral("<(/?)div\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression classList(QStringLiteral("\\sclass\\s*=\\s*\"([^\"]*)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("class"), Qt::CaseInsensitive))
        return html;
    struct OpenDiv
    {
        const BoxKind *kind;
        qsizetype start, end;
    };
    struct Edit
    {
        qsizetype from, to;
        QString text;
    };
    std::vector<OpenDiv> open;
    std::vector<Edit> edits;
    int boxesOpen = 0;
    for (auto it = divTag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        if (tag.capturedView(1).isEmpty()) {
            const BoxKind *kind = nullptr;
            const QRegularExpressionMatch classes = classList.match(tag.capturedView(0));
            if (classes.hasMatch() && boxesOpen < boxNestingLimit) {
                const QStringList names = classes.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                for (const BoxKind &candidate : boxKinds)
                    if (names.contains(candidate.cssClass, Qt::CaseInsensitive))
                        kind = &candidate;
            }
            boxesOpen += kind ? 1 : 0;
            open.push_back({kind, tag.capturedStart(), tag.capturedEnd()});
            continue;
        }
        if (open.empty())
            continue; // a stray end tag
        const OpenDiv div = open.back();
        open.pop_back();
        if (!div.kind)
            continue;
        --boxesOpen;
        QString opening = QStringLiteral("<table class=\"%1\" width=\"100%\" cellspacing=\"0\"><tr>")
                              .arg(div.kind->cssClass);
        if (div.kind->bar)
            opening += QStringLiteral("<td class=\"box-bar\" width=\"4\"></td>");
        opening += QStringLiteral("<td class=\"%1-body\">").arg(div.kind->cssClass);
        edits.push_back({div.start, div.end, opening});
        edits.push_back({tag.capturedStart(), tag.capturedEnd(), QStringLiteral("</td></tr></table>")});
    }
    if (edits.empty())
        return html;
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.from < b.from; });
    QString out;
    out.reserve(html.size() + qsizetype(edits.size()) * 48);
    qsizetype copied = 0;
    for (const Edit &edit : edits) {
        out += QStringView(html).mid(copied, edit.from - copied);
        out += edit.text;
        copied = edit.to;
    }
    out += QStringView(html).mid(copied);
    return out;
}

// Qt's renderer lacks block display and one-sided borders: buttons become single-cell tables filled in
// the primary colour, quotes a two-cell table whose narrow first cell is the bar, code blocks a padded
// cell, article boxes tables as above.
QString adaptForTextDocument(QString html)
{
    html = boxDivsAsTables(html);
    static const QRegularExpression importButton(
        QStringLiteral("<a\\b([^>]*?)\\s*class=\"html-import-btn\"([^>]*)>\\s*<span "
                       "class=\"html-btn\"[^>]*>([\\s\\S]*?)</span>\\s*</a>"),
        QRegularExpression::CaseInsensitiveOption);
    html.replace(importButton,
                 QStringLiteral("<table class=\"html-btn-box\" width=\"100%\" cellspacing=\"0\"><tr>"
                                "<td class=\"html-btn\" align=\"center\"><a class=\"html-btn-link\"\\1\\2>"
                                "\\3</a></td></tr></table>"));
    static const QRegularExpression button(
        QStringLiteral("<span class=\"html-btn\"[^>]*>([\\s\\S]*?)</span>"),
        QRegularExpression::CaseInsensitiveOption);
    html.replace(button, QStringLiteral("<table class=\"html-btn-box\" width=\"100%\" cellspacing=\"0\"><tr>"
                                        "<td class=\"html-btn\" align=\"center\">\\1</td></tr></table>"));
    html.replace(
        QRegularExpression(QStringLiteral("<blockquote\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("<table class=\"quote\" width=\"100%\" cellspacing=\"0\"><tr><td class=\"quote-bar\" "
                       "width=\"3\"></td><td class=\"quote-body\">"));
    html.replace(
        QRegularExpression(QStringLiteral("</blockquote>"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("</td></tr></table>"));
    html.replace(
        QRegularExpression(QStringLiteral("<pre\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("<table class=\"code-box\" width=\"100%\" cellspacing=\"0\"><tr>"
                       "<td class=\"code-box-body\"><pre>"));
    html.replace(QRegularExpression(QStringLiteral("</pre>"), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("</pre></td></tr></table>"));
    // Tables without their own spacing draw collapsed 1-pixel grids.
    html.replace(QRegularExpression(QStringLiteral("<table>"), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" border=\"1\">"));
    return html;
}

// The body text's size and a table cell's padding on either side, in the style sheet.
constexpr int bodyTextPx = 14;
constexpr int cellPaddingOf(RichHtmlView::Flavor flavor)
{
    return flavor == RichHtmlView::Flavor::document ? 8 : 6;
}

// A table this long is cut into pieces of splitTableRows rows: Qt lays a table out whole, and one of
// thousands of rows would hold the event loop for a second or more. The pieces are drawn as one table:
// the same fixed column widths, the header row on the first only, no gap and no doubled border between
// them (each piece but the first is pulled up over the outer borders of the one above it).
constexpr int splitTableAbove = 100;
constexpr int splitTableRows = 25;
// The rows the column widths are measured on, spread over the whole table.
constexpr int measuredTableRows = 200;

QString plainCellText(const QString &cell)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = cell;
    text.remove(tag);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return decodeAttribute(text).simplified();
}

// `cellPadding` is a cell's padding on either side; the table draws a one-pixel border around every
// cell and around itself.
QString splitLongTables(const QString &html, const QFont &font, int cellPadding, int contentWidth)
{
    static const QRegularExpression plainTable(QStringLiteral("<table>([\\s\\S]*?)</table>"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rowTag(QStringLiteral("<tr\\b[^>]*>([\\s\\S]*?)</tr>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cellTag(QStringLiteral("<(t[hd])\\b([^>]*)>([\\s\\S]*?)</t[hd]>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spanning(QStringLiteral("<table\\b|\\browspan\\b|\\bcolspan\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("<table>"), Qt::CaseInsensitive))
        return html;
    QString out;
    qsizetype last = 0;
    auto tables = plainTable.globalMatch(html);
    while (tables.hasNext()) {
        const QRegularExpressionMatch table = tables.next();
        const QString inner = table.captured(1);
        // Cells spanning rows or columns, or a table inside, would not survive the cut.
        if (inner.contains(spanning))
            continue;
        const qsizetype headEnd = inner.indexOf(QLatin1String("</thead>"), 0, Qt::CaseInsensitive);
        struct Row
        {
            qsizetype start = 0;
            QString html;
            QStringList cells;
        };
        std::vector<Row> head;
        std::vector<Row> body;
        auto rows = rowTag.globalMatch(inner);
        while (rows.hasNext()) {
            const QRegularExpressionMatch row = rows.next();
            Row parsed{row.capturedStart(), row.captured(0), {}};
            auto cells = cellTag.globalMatch(row.captured(1));
            while (cells.hasNext())
                parsed.cells.append(cells.next().captured(3));
            (parsed.start < headEnd ? head : body).push_back(std::move(parsed));
        }
        if (body.size() <= std::size_t(splitTableAbove))
            continue;
        // Column widths: the widest text of the header and of a sample of rows, plus padding and borders.
        qsizetype columns = 0;
        for (const Row &row : head)
            columns = std::max(columns, row.cells.size());
        for (const Row &row : body)
            columns = std::max(columns, row.cells.size());
        if (columns == 0)
            continue;
        QFont plain = font;
        plain.setPixelSize(bodyTextPx);
        QFont bold = plain;
        bold.setBold(true);
        const QFontMetricsF plainMetrics(plain);
        const QFontMetricsF boldMetrics(bold);
        std::vector<qreal> widths(std::size_t(columns), 0);
        const auto measure = [&](const Row &row, const QFontMetricsF &metrics) {
            for (qsizetype c = 0; c < row.cells.size(); ++c)
                widths[std::size_t(c)] =
                    std::max(widths[std::size_t(c)], metrics.horizontalAdvance(plainCellText(row.cells[c])));
        };
        for (const Row &row : head)
            measure(row, boldMetrics);
        const std::size_t step = std::max<std::size_t>(1, body.size() / measuredTableRows);
        for (std::size_t r = 0; r < body.size(); r += step)
            measure(body[r], plainMetrics);
        const qreal chrome = 2 * cellPadding + 2 + 2; // padding, the cell's borders, rounding
        qreal total = 2;                              // the table's own borders
        for (qreal &width : widths) {
            width = std::ceil(width + chrome);
            total += width;
        }
        // Too wide for the view: every column gives up the same share, and its text wraps.
        if (total > contentWidth && contentWidth > 0) {
            const qreal scale = (contentWidth - 2) / (total - 2);
            for (qreal &width : widths)
                width = std::max(chrome, std::floor(width * scale));
        }
        const auto sized = [&widths](const Row &row) {
            QString sizedRow = row.html;
            qsizetype at = 0;
            for (std::size_t c = 0; c < widths.size(); ++c) {
                const QRegularExpressionMatch cell = cellTag.match(sizedRow, at);
                if (!cell.hasMatch())
                    break;
                const QString width = QStringLiteral(" width=\"%1\"").arg(int(widths[c]));
                sizedRow.insert(cell.capturedEnd(2), width);
                at = cell.capturedEnd() + width.size();
            }
            return sizedRow;
        };
        out += QStringView(html).mid(last, table.capturedStart() - last);
        last = table.capturedEnd();
        for (std::size_t from = 0; from < body.size(); from += splitTableRows) {
            const bool first = from == 0;
            const bool final = from + splitTableRows >= body.size();
            const QString margins = first   ? QStringLiteral("margin-bottom: 0px;")
                                    : final ? QStringLiteral("margin-top: -2px;")
                                            : QStringLiteral("margin-top: -2px; margin-bottom: 0px;");
            out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" border=\"1\" style=\"%1\">")
                       .arg(margins);
            if (first && !head.empty()) {
                out += QLatin1String("<thead>");
                for (std::size_t r = 0; r < head.size(); ++r)
                    out += r == 0 ? sized(head[r]) : head[r].html;
                out += QLatin1String("</thead>");
            }
            out += QLatin1String("<tbody>");
            const std::size_t to = std::min(body.size(), from + splitTableRows);
            for (std::size_t r = from; r < to; ++r)
                out += r == from && !(first && !head.empty()) ? sized(body[r]) : body[r].html;
            out += QLatin1String("</tbody></table>");
        }
    }
    if (last == 0)
        return html;
    out += QStringView(html).mid(last);
    return out;
}

QString imageName(int index)
{
    return QString::fromLatin1(RichHtmlView::imageScheme) + QLatin1Char(':') + QString::number(index);
}

// The index in an image name of the view's scheme; -1 for any other name.
int imageIndexOf(const QString &name)
{
    const QLatin1String scheme(RichHtmlView::imageScheme);
    if (!name.startsWith(scheme) || name.size() <= scheme.size() + 1 || name.at(scheme.size()) != u':')
        return -1;
    bool ok = false;
    const int index = QStringView(name).mid(scheme.size() + 1).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

// Calls `found(index, position)` for every image of the view's scheme with an index below `count`
// whose place lies in [from, to).
void forEachImage(const QTextDocument &document, int from, int to, int count,
                  const std::function<void(int, int)> &found)
{
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < from || fragment.position() >= to)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const int index = imageIndexOf(format.toImageFormat().name());
            if (index >= 0 && index < count)
                found(index, fragment.position());
        }
    }
}

// Qt applies a block's line height to each of its lines, a line holding only a picture too: the
// paragraph's 165 % would leave two thirds of the picture's height empty below it. A block of pictures
// alone is laid out at single height with the picture's own margin above and below.
constexpr int pictureMargin = 8;
void fitPictureBlocks(QTextDocument &document)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        bool picture = false;
        bool text = false;
        for (auto it = block.begin(); !it.atEnd() && !text; ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                picture = true;
            else
                text = !fragment.text().trimmed().isEmpty();
        }
        if (!picture || text)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(0, QTextBlockFormat::SingleHeight);
        format.setTopMargin(pictureMargin);
        format.setBottomMargin(pictureMargin);
        // A picture narrower than the page stands in its middle.
        format.setAlignment(Qt::AlignHCenter);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

// Qt breaks a line only where the text allows it, looking for the next chance to the end of a word each
// time, and lays a block out whole: one word of a megabyte takes minutes, a block of one a pass of the
// event loop far over a frame. A run of text with no chance to break gets one (a zero-width space) every
// runBreakEvery characters once it is longer than runBreakAbove, and a block longer than blockSplitAbove
// is cut into blocks of about blockSplitLength characters (not in a list, where each block is an item).
// The cuts fall between slices, each laid out on a pass of its own.
constexpr int runBreakAbove = 256;
constexpr int runBreakEvery = 128;
constexpr int blockSplitAbove = 8192;
constexpr int blockSplitLength = 4096;
constexpr QChar zeroWidthSpace(0x200B);
// A block of many pictures is cut after every objectsPerBlock of them.
constexpr int objectsPerBlock = 32;

bool breaksHere(QChar c)
{
    return c.isSpace() || c == zeroWidthSpace || c == QChar::LineSeparator || c == QChar::ObjectReplacementCharacter;
}

void breakLongRuns(QTextDocument &document)
{
    // Collected first, then made from the end backwards, so that every position still holds.
    struct Cut
    {
        int position;
        bool block;
    };
    std::vector<Cut> cuts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 2 * objectsPerBlock)
            continue;
        const QString text = block.text();
        const bool splittable = text.size() > blockSplitAbove && !block.textList();
        // Pictures lay their whole block out again each time one of them changes size.
        const bool manyObjects =
            text.count(QChar::ObjectReplacementCharacter) > 2 * objectsPerBlock && !block.textList();
        int run = 0;
        int sinceCut = 0;
        int objects = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            ++sinceCut;
            if (c == QChar::ObjectReplacementCharacter && manyObjects && ++objects % objectsPerBlock == 0 &&
                i + 1 < text.size()) {
                cuts.push_back({block.position() + i + 1, true});
                sinceCut = 0;
                run = 0;
                continue;
            }
            if (breaksHere(c)) {
                run = 0;
                if (splittable && sinceCut >= blockSplitLength && c.isSpace() && i + 1 < text.size()) {
                    cuts.push_back({block.position() + i + 1, true});
                    sinceCut = 0;
                }
                continue;
            }
            // Never between the halves of a surrogate pair.
            if (c.isLowSurrogate())
                continue;
            if (++run > runBreakAbove && run % runBreakEvery == 1 && i > 0) {
                const bool split = splittable && sinceCut >= blockSplitLength;
                cuts.push_back({block.position() + i, split});
                if (split)
                    sinceCut = 0;
            }
        }
    }
    if (cuts.empty())
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        cursor.setPosition(it->position);
        if (it->block) {
            // The pieces of a paragraph stand as close as its lines: no margin between them.
            QTextBlockFormat front = cursor.blockFormat();
            QTextBlockFormat rest = front;
            front.setBottomMargin(0);
            rest.setTopMargin(0);
            rest.setTextIndent(0);
            cursor.setBlockFormat(front);
            // (After a picture the cursor's format is the picture's: the new block takes plain text's.)
            const QTextCharFormat before = cursor.charFormat();
            cursor.insertBlock(rest, before.isImageFormat() ? QTextCharFormat() : before);
        } else
            cursor.insertText(QString(zeroWidthSpace), cursor.charFormat());
    }
    cursor.endEditBlock();
}

// A document that answers every resource itself, and with nothing: the parser asks for the picture of
// a background or an image while it reads the markup, and a document that gives no answer goes on to
// read a file of that name itself.
class ResourceFreeDocument : public QTextDocument
{
  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource ||
            type == QTextDocument::MarkdownResource)
            return QVariant::fromValue(QString());
        return QVariant::fromValue(QImage());
    }
};

// Runs of blocks are copied in slices of about this many characters; a long document is built in parts
// of about this much HTML.
constexpr int sliceLength = 1024;
constexpr qsizetype partLength = 16384;

// A pass of the event loop spends about this long appending slices and resizing image boxes: a step is
// not begun when one as long as the longest of the pass so far would take it past.
constexpr qint64 passBudgetNs = 4'000'000;
class PassBudget
{
  public:
    PassBudget() { m_timer.start(); }
    // Called after each step.
    bool spent()
    {
        const qint64 now = m_timer.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        return now + m_longest >= passBudgetNs;
    }
    // Whether a step of another kind, expected to take `expected`, fits in what is left.
    bool fits(qint64 expected) const { return m_timer.nsecsElapsed() + expected < passBudgetNs; }

  private:
    QElapsedTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

void RichHtmlView::DisposeOnWorker::operator()(QTextDocument *document) const
{
    // Freeing a long part takes milliseconds: a worker does it. The document is used by no one any
    // more, and with no thread of its own no event can reach it on the way.
    document->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([document] { delete document; });
}

std::function<void(const QUrl &)> &unopenedContentLinkHandler()
{
    static std::function<void(const QUrl &)> handler;
    return handler;
}

void openContentLink(const QUrl &url)
{
    // A relative link or one without a scheme names nothing to open or copy.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (isOpenableContentLink(url) && QDesktopServices::openUrl(url))
        return;
    if (const auto &unopened = unopenedContentLinkHandler())
        unopened(url);
}

QString RichHtmlView::linkAt(const QPoint &pos) const
{
    const QString direct = anchorAt(pos);
    if (!direct.isEmpty())
        return direct;
    // Buttons are one-cell tables (Qt's renderer has no block links): their padding belongs to the link.
    const QTextCursor cursor = cursorForPosition(pos);
    const QTextTable *table = cursor.currentTable();
    if (!table || table->rows() != 1 || table->columns() != 1)
        return {};
    const QTextTableCell cell = table->cellAt(0, 0);
    QString link;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            return {};
        for (QTextBlock::iterator part = block.begin(); !part.atEnd(); ++part) {
            const QTextFragment fragment = part.fragment();
            if (!fragment.isValid() || fragment.text().trimmed().isEmpty())
                continue;
            const QString href = fragment.charFormat().anchorHref();
            if (href.isEmpty() || (!link.isEmpty() && href != link))
                return {};
            link = href;
        }
    }
    // Only a press inside the box counts: the cursor lands in the nearest text wherever the press is.
    const QRectF box =
        document()->documentLayout()->frameBoundingRect(const_cast<QTextTable *>(table));
    const QPointF at = QPointF(pos) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return box.contains(at) ? link : QString();
}

void RichHtmlView::mouseMoveEvent(QMouseEvent *event)
{
    QTextBrowser::mouseMoveEvent(event);
    // Over a button's padding the pointer says it is a link, as over its text; elsewhere the browser's
    // own choice stands.
    if (event->buttons() == Qt::NoButton && anchorAt(event->position().toPoint()).isEmpty() &&
        !linkAt(event->position().toPoint()).isEmpty())
        viewport()->setCursor(Qt::PointingHandCursor);
}

void RichHtmlView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool inButton = event->button() == Qt::LeftButton && anchorAt(pos).isEmpty() && !textCursor().hasSelection();
    const QString link = inButton ? linkAt(pos) : QString();
    QTextBrowser::mouseReleaseEvent(event);
    if (!link.isEmpty())
        Q_EMIT anchorClicked(QUrl(link));
}

RichHtmlView::RichHtmlView(Flavor flavor, QWidget *parent)
    : QTextBrowser(parent), m_flavor(flavor), m_linkHandler(openContentLink)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setAutoHeight(true);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String(imageScheme)) {
            const int index = url.path().toInt();
            if (index >= 0 && index < int(m_images.size()) &&
                m_images[size_t(index)].state == ImageState::failed)
                retryImage(index);
            return;
        }
        if (m_linkHandler)
            m_linkHandler(url);
    });
    watchDocumentLayout();
    installImageObject();
    m_workTimer.setInterval(0);
    connect(&m_workTimer, &QTimer::timeout, this, &RichHtmlView::doPendingWork);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        if (!m_rawHtml.isEmpty())
            applyHtml();
    });
}

RichHtmlView::~RichHtmlView()
{
    // The parts still to be built are of no use to anyone.
    stopBuilding();
}

void RichHtmlView::watchDocumentLayout()
{
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &RichHtmlView::fitHeight, Qt::UniqueConnection);
}

QString RichHtmlView::prepare(Flavor flavor, const QString &text)
{
    return flavor == Flavor::notice ? resolveNoticeHtml(text) : resolveRichHtmlData(text);
}

// What the worker hands back: the document built from the prepared HTML, ready to be shown, with its
// images indexed. The document already lives in the UI thread.
struct RichHtmlView::BuiltDocument
{
    QString rawHtml;
    std::vector<ImageSlot> images;
    std::unique_ptr<QTextDocument> document;
    std::vector<Slice> slices;
};

void RichHtmlView::setContent(const QString &text)
{
    ++m_generation;
    m_text = text;
    // What is still to be built or appended of the current content is not worth the time any more.
    stopBuilding();
    dropPendingSlices();
    m_preparing = true;
    m_firstPartShown = false;
    const Flavor flavor = m_flavor;
    const style::Theme &theme = style::Theme::current();
    // Parsing a long article into a text document takes far longer than a frame: it is built on the
    // worker with what it needs from the widget, in parts handed over one by one, the first shown as
    // soon as it is built.
    const DocumentSetup setup{contentWidth(), theme.font(style::TextRole::bodyMedium),
                              styleSheetFor(flavor, theme.colors()), m_padding, QThread::currentThread()};
    m_building = new QFutureWatcher<std::shared_ptr<BuiltDocument>>(this);
    connect(m_building, &QFutureWatcherBase::resultsReadyAt, this, &RichHtmlView::takeParts);
    connect(m_building, &QFutureWatcherBase::finished, this, &RichHtmlView::partsFinished);
    m_building->setFuture(QtConcurrent::run([flavor, text,
                                             setup](QPromise<std::shared_ptr<BuiltDocument>> &promise) {
        // Each piece of the text is built and handed over as soon as it is prepared: the first
        // screenful does not wait for the rest of a long text to be converted and sanitised.
        int images = 0;
        bool later = false;
        const auto build = [&](const QString &html) {
            auto part = std::make_shared<BuiltDocument>(
                rewriteImages(html, setup.contentWidth, setup.font, flavor, images));
            images += int(part->images.size());
            // A later part opens with a paragraph of one space that is not copied, so that its first
            // block is copied with the separator in front of it like any other.
            part->document =
                buildDocument(later ? QStringLiteral("<p>&nbsp;</p>") + part->rawHtml : part->rawHtml, setup);
            part->slices = slicesOf(*part->document, later ? 1 : 0);
            part->document->moveToThread(setup.target);
            later = true;
            promise.addResult(std::move(part));
            return !promise.isCanceled();
        };
        if (flavor == Flavor::document) {
            resolveRichHtmlDataInParts(text, partLength, build);
            return;
        }
        for (const QString &piece : splitHtmlAtTopLevel(prepare(flavor, text), partLength)) {
            if (!build(piece))
                return;
        }
    }));
}

void RichHtmlView::takeParts(int begin, int end)
{
    if (!m_building)
        return;
    for (int i = begin; i < end; ++i) {
        std::shared_ptr<BuiltDocument> part = m_building->resultAt(i);
        if (!m_firstPartShown) {
            m_firstPartShown = true;
            const quint64 generation = m_generation;
            installDocument(std::move(*part));
            if (m_generation != generation)
                return; // replaced from contentReady
            continue;
        }
        // Its images join the list (their indices go on from the earlier parts') and its HTML the whole.
        m_rawHtml.append(std::move(part->rawHtml));
        for (ImageSlot &slot : part->images)
            m_images.push_back(std::move(slot));
        m_imagePositions.resize(m_images.size(), -1);
        m_parts.push_back({PartDocument(part->document.release()), std::move(part->slices)});
        if (!m_workTimer.isActive())
            m_workTimer.start();
    }
}

void RichHtmlView::partsFinished()
{
    if (!m_building)
        return;
    m_building->deleteLater();
    m_building = nullptr;
    m_preparing = false;
    // The parts still to append end with contentComplete() on their last pass.
    if (m_parts.empty() && m_firstPartShown)
        Q_EMIT contentComplete();
}

RichHtmlView::BuiltDocument RichHtmlView::rewriteImages(const QString &html, int contentWidth,
                                                        const QFont &font, Flavor flavor, int firstIndex)
{
    static const QRegularExpression imgTag(QStringLiteral("<img\\b([^>]*)>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcAttr(QStringLiteral("\\ssrc=\"([^\"]*)\""));
    static const QRegularExpression altAttr(QStringLiteral("\\salt=\"([^\"]*)\""));
    BuiltDocument built;
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = imgTag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(html).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString attributes = match.captured(1);
        const QString src = normalizeRichHtmlImageUrl(decodeAttribute(srcAttr.match(attributes).captured(1)));
        if (src.isEmpty())
            continue; // an image without a source renders nothing
        const int index = firstIndex + int(built.images.size());
        ImageSlot slot;
        slot.url = src;
        slot.alt = decodeAttribute(altAttr.match(attributes).captured(1));
        built.images.push_back(std::move(slot));
        // Sized as its loading box from the start, so showing the document needs no second layout.
        out += QStringLiteral("<a href=\"%1\"><img src=\"%1\" width=\"%2\" height=\"%3\" /></a>")
                   .arg(imageName(index))
                   .arg(contentWidth)
                   .arg(loadingBoxHeight);
    }
    out += QStringView(html).mid(last);
    built.rawHtml = adaptForTextDocument(splitLongTables(out, font, cellPaddingOf(flavor), contentWidth));
    return built;
}

std::unique_ptr<QTextDocument> RichHtmlView::buildDocument(const QString &html, const DocumentSetup &setup)
{
    // No parent while it is built, so no view to answer its resources: it answers them itself, with
    // nothing (every image is sized in the markup and drawn by the view).
    std::unique_ptr<QTextDocument> document = std::make_unique<ResourceFreeDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    setUpDocument(*document, setup.font, setup.styleSheet, setup.padding, html);
    return document;
}

void RichHtmlView::setUpDocument(QTextDocument &document, const QFont &font, const QString &styleSheet,
                                 const QMargins &padding, const QString &html)
{
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(styleSheet);
    document.setHtml(html);
    breakLongRuns(document);
    fitPictureBlocks(document);
    if (!padding.isNull()) {
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setLeftMargin(padding.left());
        frame.setTopMargin(padding.top());
        frame.setRightMargin(padding.right());
        frame.setBottomMargin(padding.bottom());
        document.rootFrame()->setFrameFormat(frame);
    }
}

void RichHtmlView::installDocument(BuiltDocument built)
{
    m_images = std::move(built.images);
    m_rawHtml = QStringList{std::move(built.rawHtml)};
    m_imagePositions.assign(m_images.size(), -1);
    // Laying a long document out takes far longer than a frame, so the built one is not shown itself:
    // an empty one with its settings is, and the built one is copied into it a slice at a time, each
    // slice laid out as it lands. The text control that shows the documents owns them (it made the
    // first one): it deletes the one it replaces, and asks the view's loadResource for every resource
    // of the one it shows.
    auto *shown = new QTextDocument(document()->parent());
    shown->setUndoRedoEnabled(false);
    shown->setDocumentMargin(0);
    setUpDocument(*shown, built.document->defaultFont(), built.document->defaultStyleSheet(), m_padding,
                  QString());
    m_parts.clear();
    m_parts.push_back({PartDocument(built.document.release()), std::move(built.slices)});
    m_nextSlice = 0;
    m_laidOutWidth = contentWidth();
    setDocument(shown);
    watchDocumentLayout();
    installImageObject();
    verticalScrollBar()->setValue(0);
    m_refreshQueue.clear();
    // The first screenful now, unless it takes longer than a pass (the first text drawn after start
    // loads its fonts): then on the next passes, with the rest.
    const int screen = std::max(viewport()->height(), window()->height());
    PassBudget budget;
    const bool more = appendSlices([&] { return shown->size().height() >= screen || budget.spent(); });
    fitHeight();
    const quint64 generation = m_generation;
    Q_EMIT contentReady();
    if (m_generation != generation)
        return; // replaced from the signal
    if (more)
        m_workTimer.start();
    else if (!m_preparing)
        Q_EMIT contentComplete();
}

std::vector<RichHtmlView::Slice> RichHtmlView::slicesOf(const QTextDocument &document, int from)
{
    // Cuts fall between top-level blocks and around top-level frames (tables), never inside a list: a
    // list copied in two pieces would become two lists, the second numbered from one again.
    struct Cut
    {
        int position;
        const QTextFrame *frame;
    };
    std::vector<Cut> cuts;
    int listEnd = -1;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *frame = it.currentFrame()) {
            const int start = frame->firstPosition() - 1;
            if (start > listEnd || cuts.empty())
                cuts.push_back({start, frame});
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (block.position() > listEnd || cuts.empty())
            cuts.push_back({block.position(), nullptr});
        if (const QTextList *list = block.textList())
            listEnd = std::max(listEnd, list->item(list->count() - 1).position());
    }
    // A piece of blocks is copied with the separator in front of it rather than the one after it, so
    // that the separator makes the piece's first block with that block's own format. A frame's start
    // and end marks are separators of their own: next to a frame no other is taken.
    const int end = document.characterCount() - 1;
    std::vector<Slice> slices;
    bool lastWasFrame = true;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        Slice slice;
        if (cuts[i].frame) {
            slice = {cuts[i].position, cuts[i].frame->lastPosition() + 1};
        } else {
            slice.from = i == 0 || cuts[i - 1].frame ? cuts[i].position : cuts[i].position - 1;
            slice.to = i + 1 == cuts.size() ? end
                       : cuts[i + 1].frame  ? cuts[i + 1].position
                                            : cuts[i + 1].position - 1;
        }
        slice.from = std::max(slice.from, from);
        if (slice.to <= slice.from)
            continue;
        if (!cuts[i].frame && !lastWasFrame && slices.back().to == slice.from &&
            slices.back().to - slices.back().from < sliceLength)
            slices.back().to = slice.to;
        else
            slices.push_back(slice);
        lastWasFrame = cuts[i].frame != nullptr;
    }
    return slices;
}

bool RichHtmlView::appendSlices(const std::function<bool()> &enough)
{
    QTextDocument *shown = document();
    QTextCursor out(shown);
    const auto dropUsedParts = [this] {
        while (!m_parts.empty() && m_nextSlice >= m_parts.front().slices.size()) {
            m_parts.pop_front();
            m_nextSlice = 0;
        }
    };
    for (dropUsedParts(); !m_parts.empty(); dropUsedParts()) {
        QElapsedTimer took;
        took.start();
        const Part &part = m_parts.front();
        const Slice slice = part.slices[m_nextSlice++];
        QTextCursor range(part.document.get());
        range.setPosition(slice.from);
        range.setPosition(slice.to, QTextCursor::KeepAnchor);
        out.movePosition(QTextCursor::End);
        const int start = out.position();
        out.insertFragment(QTextDocumentFragment(range));
        std::vector<int> arrived;
        forEachImage(*shown, start, out.position() + 1, int(m_images.size()), [&](int index, int position) {
            m_imagePositions[size_t(index)] = position;
            arrived.push_back(index);
        });
        // Images are asked for as their places arrive, the first screenful's first (a few per pass: a
        // body of thousands would otherwise ask for all of them in one).
        for (int index : arrived) {
            refreshImage(index);
            queueImageLoad(index);
        }
        // The longest slice lately (older ones count less and less).
        m_sliceNs = std::max(took.nsecsElapsed(), m_sliceNs * 3 / 4);
        if (enough())
            break;
    }
    dropUsedParts();
    return !m_parts.empty();
}

void RichHtmlView::doPendingWork()
{
    PassBudget budget;
    // Image boxes that changed first, then the slices still to come, within one budget.
    bool spent = false;
    std::size_t refreshed = 0;
    while (refreshed < m_refreshQueue.size() && !spent) {
        refreshImage(m_refreshQueue[refreshed++]);
        spent = budget.spent();
    }
    m_refreshQueue.erase(m_refreshQueue.begin(), m_refreshQueue.begin() + std::ptrdiff_t(refreshed));
    std::size_t asked = 0;
    while (asked < m_loadQueue.size() && !spent) {
        startImageLoad(m_loadQueue[asked++]);
        spent = budget.spent();
    }
    m_loadQueue.erase(m_loadQueue.begin(), m_loadQueue.begin() + std::ptrdiff_t(asked));
    // A slice is begun after the boxes only when one as long as the last pass's longest still fits.
    if (!spent && !m_parts.empty() && (refreshed == 0 || budget.fits(m_sliceNs)) &&
        !appendSlices([&budget] { return budget.spent(); }) && !m_preparing) {
        // The last slice is in. (With parts still being built the next one starts the passes again.)
        const quint64 generation = m_generation;
        Q_EMIT contentComplete();
        if (m_generation != generation)
            return;
    }
    if (m_parts.empty() && m_refreshQueue.empty() && m_loadQueue.empty())
        m_workTimer.stop();
}

bool RichHtmlView::dropPendingSlices()
{
    const bool pending = !m_parts.empty();
    m_workTimer.stop();
    m_refreshQueue.clear();
    m_loadQueue.clear();
    m_parts.clear();
    m_nextSlice = 0;
    return pending;
}

void RichHtmlView::stopBuilding()
{
    if (m_building) {
        m_building->disconnect(this);
        m_building->cancel();
        m_building->deleteLater();
        m_building = nullptr;
    }
    m_preparing = false;
}

void RichHtmlView::setPreparedHtml(const QString &html)
{
    // Whatever is still being prepared or appended is older than this.
    ++m_generation;
    stopBuilding();
    dropPendingSlices();
    BuiltDocument built = rewriteImages(html, contentWidth(),
                                        style::Theme::current().font(style::TextRole::bodyMedium), m_flavor);
    m_images = std::move(built.images);
    m_rawHtml = QStringList{std::move(built.rawHtml)};
    m_refreshQueue.clear();
    applyHtml();
    for (int i = 0; i < int(m_images.size()); ++i)
        queueImageLoad(i);
    Q_EMIT contentReady();
    Q_EMIT contentComplete();
}

QString RichHtmlView::styleSheetFor(Flavor flavor, const ColorScheme &c)
{
    const QColor tintBase = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    const QColor outline = c.outline.isValid() ? c.outline : c.onSurface;
    const QColor primaryContainer = c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
    const QColor variant = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
    const auto h = [](style::TextRole role, qreal fallback) {
        const qreal size = style::textSpec(role).size;
        return size > 0 ? size : fallback;
    };
    QString sheet;
    const auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QLatin1String(" { ") + body + QLatin1String(" }\n");
    };
    const QString onSurface = css(c.onSurface);
    struct Heading
    {
        const char *tag;
        qreal size;
        int top, bottom;
    };
    const auto headingRules = [&rule, &onSurface](std::initializer_list<Heading> headings) {
        for (const Heading &heading : headings)
            rule(QString::fromLatin1(heading.tag),
                 QStringLiteral(
                     "font-size: %1px; font-weight: 700; margin-top: %2px; margin-bottom: %3px; color: %4;")
                     .arg(heading.size)
                     .arg(heading.top)
                     .arg(heading.bottom)
                     .arg(onSurface));
    };
    // Colours behind text are opaque (blended over the page): the text inside a cell takes the cell's
    // background as well, and a translucent one would be laid twice behind every line.
    const qreal tintOpacity = flavor == Flavor::document ? 0.55 : 0.5;
    const QString boxTint = css(style::blend(c.surface, tintBase, tintOpacity));
    if (flavor == Flavor::document) {
        rule(QStringLiteral("body"),
             QStringLiteral("font-size: %2px; color: %1; line-height: 165%;").arg(onSurface).arg(bodyTextPx));
        rule(QStringLiteral("div, span"), QStringLiteral("color: %1;").arg(onSurface));
        rule(QStringLiteral("a"),
             QStringLiteral("color: %1; text-decoration: underline; font-weight: 500;").arg(css(c.primary)));
        rule(QStringLiteral("p"),
             QStringLiteral("margin-top: 0px; margin-bottom: 12px; line-height: 165%; color: %1;")
                 .arg(onSurface));
        rule(QStringLiteral("strong"), QStringLiteral("font-weight: 700; color: %1;").arg(css(c.primary)));
        rule(QStringLiteral("b"), QStringLiteral("font-weight: 700; color: %1;").arg(onSurface));
        headingRules({{"h1", h(style::TextRole::headlineSmall, 24), 20, 12},
                      {"h2", h(style::TextRole::titleLarge, 20), 18, 10},
                      {"h3", h(style::TextRole::titleMedium, 17), 14, 8},
                      {"h4", h(style::TextRole::titleSmall, 15), 12, 6}});
        rule(QStringLiteral("ul, ol"), QStringLiteral("margin-top: 6px; margin-bottom: 6px;"));
        rule(QStringLiteral("li"), QStringLiteral("margin-bottom: 8px; line-height: 165%;"));
        rule(QStringLiteral("hr"),
             QStringLiteral("margin-top: 16px; margin-bottom: 16px; color: %1;").arg(css(outline, 0.45)));
        rule(QStringLiteral("table"),
             QStringLiteral("margin-top: 10px; margin-bottom: 10px; border-color: %1; border-style: solid;")
                 .arg(css(outline, 0.3)));
        rule(QStringLiteral("th"),
             QStringLiteral("padding: 6px %3px; font-weight: 700; background-color: %1; border-color: %2;")
                 .arg(css(style::blend(c.surface, primaryContainer, 0.35)), css(outline, 0.25),
                      QString::number(cellPaddingOf(flavor))));
        rule(QStringLiteral("td"), QStringLiteral("padding: 6px %2px; border-color: %1;")
                                       .arg(css(outline, 0.25), QString::number(cellPaddingOf(flavor))));
        rule(QStringLiteral("code"), QStringLiteral("background-color: %1; font-size: 13px;").arg(boxTint));
        rule(QStringLiteral("table.info-box, table.faq-item"), QStringLiteral("border-style: none;"));
        rule(QStringLiteral("table.info-box"), QStringLiteral("margin-top: 12px; margin-bottom: 12px;"));
        rule(QStringLiteral("table.faq-item"), QStringLiteral("margin-top: 10px; margin-bottom: 10px;"));
        rule(QStringLiteral("td.box-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;").arg(css(c.primary)));
        rule(QStringLiteral("td.info-box-body, td.faq-item-body"),
             QStringLiteral("background-color: %1; padding: 14px; border-style: none;").arg(boxTint));
        rule(
            QStringLiteral("table.oneclick-block"),
            QStringLiteral("margin-top: 16px; margin-bottom: 16px; border-style: solid; border-width: 1.5px; "
                           "border-color: %1;")
                .arg(css(c.primary, 0.5)));
        rule(QStringLiteral("td.oneclick-block-body"),
             QStringLiteral("background-color: %1; padding: 16px; border-style: none; text-align: center;")
                 .arg(css(style::blend(c.surface, primaryContainer, 0.35))));
        rule(QStringLiteral(".faq-question"),
             QStringLiteral("font-weight: 700; font-size: 16px; margin-bottom: 8px; color: %1;")
                 .arg(onSurface));
        rule(QStringLiteral(".tutorial-image"),
             QStringLiteral("margin-top: 12px; margin-bottom: 12px; text-align: center;"));
        rule(QStringLiteral(".step-image"), QStringLiteral("margin-top: 12px; margin-bottom: 12px;"));
        rule(QStringLiteral(".step-text"), QStringLiteral("margin-bottom: 12px;"));
        rule(QStringLiteral(".faq-answer"), QStringLiteral("color: %1;").arg(css(variant)));
        rule(QStringLiteral("td.quote-body"),
             QStringLiteral("padding-left: 10px; color: %1; font-style: italic;").arg(css(variant)));
        rule(QStringLiteral("td.quote-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;")
                 .arg(css(c.primary, 0.6)));
    } else {
        const QString tint = css(tintBase, tintOpacity);
        rule(QStringLiteral("body"),
             QStringLiteral("font-size: %2px; color: %1; line-height: 160%;").arg(onSurface).arg(bodyTextPx));
        rule(QStringLiteral("a"),
             QStringLiteral("color: %1; text-decoration: underline; font-weight: 500;").arg(css(c.primary)));
        rule(QStringLiteral("p"), QStringLiteral("margin-top: 0px; margin-bottom: 8px; line-height: 160%;"));
        rule(QStringLiteral("strong"), QStringLiteral("font-weight: 700; color: %1;").arg(css(c.primary)));
        rule(QStringLiteral("b"), QStringLiteral("font-weight: 700;"));
        headingRules({{"h1", h(style::TextRole::headlineSmall, 24), 16, 8},
                      {"h2", h(style::TextRole::titleLarge, 20), 12, 6},
                      {"h3", h(style::TextRole::titleMedium, 16), 8, 4},
                      {"h4", h(style::TextRole::titleSmall, 14), 8, 4}});
        rule(QStringLiteral("ul, ol"), QStringLiteral("margin-top: 4px; margin-bottom: 4px;"));
        rule(QStringLiteral("li"), QStringLiteral("margin-bottom: 2px; line-height: 160%;"));
        rule(QStringLiteral("table"),
             QStringLiteral("margin-top: 8px; margin-bottom: 8px; border-color: %1; border-style: solid;")
                 .arg(css(outline, 0.3)));
        rule(QStringLiteral("thead"), QStringLiteral("background-color: %1;").arg(tint));
        rule(QStringLiteral("th"),
             QStringLiteral("padding: 4px %3px; font-weight: 700; background-color: %1; border-color: %2;")
                 .arg(css(style::blend(c.surface, primaryContainer, 0.3)), css(outline, 0.3),
                      QString::number(cellPaddingOf(flavor))));
        rule(QStringLiteral("td"), QStringLiteral("padding: 4px %2px; border-color: %1;")
                                       .arg(css(outline, 0.3), QString::number(cellPaddingOf(flavor))));
        rule(QStringLiteral("code"),
             QStringLiteral("font-family: JetBrainsMono, monospace; font-size: 13px; background-color: %1;")
                 .arg(boxTint));
        rule(QStringLiteral("pre"), QStringLiteral("font-family: JetBrainsMono, monospace;"));
        rule(QStringLiteral("hr"),
             QStringLiteral("margin-top: 12px; margin-bottom: 12px; color: %1;").arg(css(outline, 0.5)));
        rule(QStringLiteral("td.quote-body"),
             QStringLiteral("padding-left: 8px; color: %1; font-style: italic;").arg(css(variant)));
        rule(QStringLiteral("td.quote-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;")
                 .arg(css(c.primary, 0.5)));
    }
    // Code blocks sit in a padded cell (the text document pads no other block).
    const int codeGap = flavor == Flavor::document ? 10 : 8;
    rule(QStringLiteral("table.code-box"),
         QStringLiteral("border-style: none; margin-top: %1px; margin-bottom: %1px;").arg(codeGap));
    rule(
        QStringLiteral("td.code-box-body"),
        QStringLiteral("padding: %1px; border-style: none; background-color: %2;").arg(codeGap).arg(boxTint));
    rule(QStringLiteral("pre"), QStringLiteral("margin-top: 0px; margin-bottom: 0px;"));
    rule(QStringLiteral("table.html-btn-box, table.quote"),
         QStringLiteral("border-style: none; margin-top: 12px; margin-bottom: 12px;"));
    rule(QStringLiteral("td.html-btn"),
         QStringLiteral(
             "background-color: %1; color: %2; font-weight: 700; padding: 12px 20px; border-style: none;")
             .arg(css(c.primary), css(c.onPrimary)));
    rule(QStringLiteral("a.html-btn-link"),
         QStringLiteral("color: %1; text-decoration: none; font-weight: 700;").arg(css(c.onPrimary)));
    return sheet;
}

void RichHtmlView::applyHtml()
{
    // A new look or padding while the content is still being prepared: the HTML so far is not the
    // whole, and the parts to come are built for the old look, so it is prepared again.
    if (m_building) {
        const QString text = m_text;
        setContent(text);
        return;
    }
    // The whole document is set at once here: nothing is left to append.
    const bool wasAppending = dropPendingSlices();
    const style::Theme &theme = style::Theme::current();
    const int scroll = verticalScrollBar()->value();
    m_laidOutWidth = contentWidth();
    setUpDocument(*document(), theme.font(style::TextRole::bodyMedium),
                  styleSheetFor(m_flavor, theme.colors()), m_padding, m_rawHtml.join(QString()));
    installImageObject();
    indexImages();
    verticalScrollBar()->setValue(scroll);
    // Image boxes take their sizes at the current width.
    m_refreshQueue.clear();
    for (int i = 0; i < int(m_images.size()); ++i)
        refreshImage(i);
    fitHeight();
    if (wasAppending)
        Q_EMIT contentComplete();
}

void RichHtmlView::setContentPadding(const QMargins &padding)
{
    m_padding = padding;
    if (!m_rawHtml.isEmpty())
        applyHtml();
}

int RichHtmlView::contentWidth() const
{
    const int w = viewport()->width();
    return std::max(1, (w > 1 ? w : width()) - m_padding.left() - m_padding.right());
}

void RichHtmlView::loadImage(int index)
{
    ImageSlot &slot = m_images[size_t(index)];
    slot.state = ImageState::loading;
    slot.image = QImage();
    refreshImage(index);
    startImageLoad(index);
}

void RichHtmlView::startImageLoad(int index)
{
    ImageSlot &slot = m_images[size_t(index)];
    const int decodeWidth = richHtmlImageDecodeWidth(contentWidth(), devicePixelRatioF());
    slot.decodeWidth = decodeWidth;
    const int retries = slot.retries;
    QPointer<RichHtmlView> self(this);
    const quint64 generation = m_generation;
    ImageLoader::instance().load(slot.url, httpHeadersForRichHtmlImage(slot.url), decodeWidth, this,
                                 [self, index, retries, generation](const ImageLoader::Result &result) {
                                     if (!self || self->m_generation != generation ||
                                         index >= int(self->m_images.size()))
                                         return;
                                     ImageSlot &slot = self->m_images[size_t(index)];
                                     if (slot.retries != retries)
                                         return;
                                     if (result.ok) {
                                         // A picture shown for the first time fades in; a sharper copy of
                                         // one already shown replaces it as it is.
                                         if (slot.state != ImageState::loaded)
                                             self->startFadeIn(index);
                                         slot.image = result.image;
                                         slot.state = ImageState::loaded;
                                     } else if (slot.state != ImageState::loaded) {
                                         slot.state = ImageState::failed;
                                     }
                                     self->queueImageRefresh(index);
                                     Q_EMIT self->imageStateChanged(index);
                                 });
}

void RichHtmlView::startFadeIn(int index)
{
    ImageSlot &slot = m_images[size_t(index)];
    auto *fade = new Animation(style::motion::imageFadeIn, this);
    const quint64 generation = m_generation;
    connect(fade, &Animation::valueChanged, this, [this, index, generation] {
        if (m_generation == generation)
            viewport()->update(imageArea(index));
    });
    connect(fade, &Animation::finished, fade, &QObject::deleteLater);
    slot.fadeIn = fade;
    fade->forward(0);
}

void RichHtmlView::retryImage(int index)
{
    if (index < 0 || index >= int(m_images.size()))
        return;
    ++m_images[size_t(index)].retries;
    loadImage(index);
}

qreal RichHtmlView::insetAt(int position) const
{
    // Every table around the place takes its borders, its spacing, the padding of the cell the place
    // is in and the fixed-width cells beside it (the bars of boxes and quotes).
    qreal inset = 0;
    QTextCursor at(document());
    at.setPosition(position);
    for (QTextFrame *frame = at.currentFrame(); frame && frame->parentFrame(); frame = frame->parentFrame()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        const QTextTableFormat format = table->format();
        inset += format.leftMargin() + format.rightMargin() + 2 * (format.border() + format.padding()) +
                 format.cellSpacing() * (table->columns() + 1);
        const QTextTableCell cell = table->cellAt(position);
        const auto paddingOf = [&format](const QTextTableCellFormat &cellFormat, QTextFormat::Property side) {
            return cellFormat.hasProperty(side) ? cellFormat.doubleProperty(side) : format.cellPadding();
        };
        const QTextTableCellFormat own = cell.format().toTableCellFormat();
        inset += paddingOf(own, QTextFormat::TableCellLeftPadding) +
                 paddingOf(own, QTextFormat::TableCellRightPadding);
        const QList<QTextLength> widths = format.columnWidthConstraints();
        for (int column = 0; column < table->columns() && column < widths.size(); ++column) {
            if (column == cell.column() || widths[column].type() != QTextLength::FixedLength)
                continue;
            const QTextTableCellFormat beside =
                table->cellAt(cell.row(), column).format().toTableCellFormat();
            inset += widths[column].rawValue() + paddingOf(beside, QTextFormat::TableCellLeftPadding) +
                     paddingOf(beside, QTextFormat::TableCellRightPadding);
        }
    }
    return inset;
}

QSizeF RichHtmlView::shownSize(int index) const
{
    const ImageSlot &slot = m_images[size_t(index)];
    // As wide as the line it stands on: the page, less the boxes it may sit in.
    qreal width = contentWidth();
    if (index < int(m_imagePositions.size()) && m_imagePositions[size_t(index)] >= 0)
        width = std::max<qreal>(1, width - insetAt(m_imagePositions[size_t(index)]));
    if (slot.state == ImageState::loading)
        return {width, qreal(loadingBoxHeight)};
    if (slot.state == ImageState::failed)
        return {width, slot.alt.isEmpty() ? 72.0 : 92.0};
    QSizeF natural = QSizeF(slot.image.size()) / std::max<qreal>(1, slot.image.devicePixelRatio());
    const qreal ratio = devicePixelRatioF();
    natural /= ratio;
    if (natural.width() > width)
        natural.scale(width, 1e9, Qt::KeepAspectRatio);
    return natural;
}

QImage RichHtmlView::pictureFor(int index) const
{
    const ImageSlot &slot = m_images[size_t(index)];
    const qreal ratio = devicePixelRatioF();
    if (slot.state == ImageState::loaded) {
        QImage image = slot.image;
        image.setDevicePixelRatio(ratio);
        return image;
    }
    const QSizeF size = shownSize(index);
    QImage image((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintImageBox(painter, QRectF(QPointF(0, 0), size), index);
    return image;
}

void RichHtmlView::paintImageBox(QPainter &painter, const QRectF &box, int index) const
{
    const ImageSlot &slot = m_images[size_t(index)];
    painter.save();
    if (slot.state == ImageState::loaded) {
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        if (slot.fadeIn)
            painter.setOpacity(painter.opacity() * slot.fadeIn->value());
        QPainterPath corners;
        corners.addRoundedRect(box, style::radius::small, style::radius::small);
        painter.setClipPath(corners, Qt::IntersectClip);
        painter.drawImage(box, slot.image);
        painter.restore();
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &c = theme.colors();
    const QRectF area(QPointF(0, 0), box.size());
    if (slot.state == ImageState::loading) {
        painter.setPen(QPen(c.primary, 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(area.center() - QPointF(12, 12), QSizeF(24, 24));
        painter.drawArc(ring, 90 * 16, -270 * 16);
        painter.restore();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), style::radius::small, style::radius::small);
    painter.fillPath(path, style::withOpacity(c.errorContainer, 0.6));
    painter.setPen(QPen(style::withOpacity(c.error, 0.4), 1));
    painter.drawPath(path);
    painter.setFont(theme.font(style::TextRole::bodySmall));
    painter.setPen(c.error);
    const QString failed = appLocalizations().imageFailedToLoad() +
                           (slot.alt.isEmpty() ? QString() : QStringLiteral(": ") + slot.alt);
    const qreal lineHeight = theme.lineHeight(style::TextRole::bodySmall);
    QRectF textBox(8, 10, area.width() - 16, slot.alt.isEmpty() ? lineHeight : lineHeight * 2 + 4);
    const QRectF icon(area.center().x() - 9, 8, 18, 18);
    paintIcon(painter, Icons::broken_image, icon, c.error);
    textBox.moveTop(icon.bottom() + 6);
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     painter.fontMetrics().elidedText(failed, Qt::ElideRight, int(textBox.width()) * 2));
    painter.setPen(c.primary);
    painter.setFont(theme.font(style::TextRole::labelLarge));
    const QRectF retry(0, area.bottom() - lineHeight - 8, area.width(), lineHeight);
    const QString retryText = appLocalizations().retry();
    const qreal retryIcon = std::round(lineHeight * 0.9);
    const qreal retryGap = 4;
    const qreal retryWidth = painter.fontMetrics().horizontalAdvance(retryText);
    const qreal retryLeft = retry.center().x() - (retryIcon + retryGap + retryWidth) / 2;
    paintIcon(painter, Icons::refresh,
              QRectF(retryLeft, retry.center().y() - retryIcon / 2, retryIcon, retryIcon), c.primary);
    painter.drawText(QRectF(retryLeft + retryIcon + retryGap, retry.top(), retryWidth + 1, retry.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, retryText);
    painter.restore();
}

void RichHtmlView::indexImages()
{
    m_imagePositions = imagePositionsIn(*document(), int(m_images.size()));
}

std::vector<int> RichHtmlView::imagePositionsIn(const QTextDocument &document, int count)
{
    std::vector<int> positions(size_t(count), -1);
    forEachImage(document, 0, document.characterCount(), count,
                 [&positions](int index, int position) { positions[size_t(index)] = position; });
    return positions;
}

void RichHtmlView::refreshImage(int index)
{
    if (index >= int(m_imagePositions.size()) || m_imagePositions[size_t(index)] < 0)
        return;
    const QSizeF size = shownSize(index);
    QTextCursor cursor(document());
    cursor.setPosition(m_imagePositions[size_t(index)]);
    cursor.setPosition(m_imagePositions[size_t(index)] + 1, QTextCursor::KeepAnchor);
    QTextImageFormat image = cursor.charFormat().toImageFormat();
    if (!image.isValid())
        return;
    // The box is drawn from the image's state when it is painted: an unchanged size needs a repaint only.
    if (qFuzzyCompare(image.width(), size.width()) && qFuzzyCompare(image.height(), size.height())) {
        viewport()->update(imageArea(index));
        return;
    }
    image.setWidth(size.width());
    image.setHeight(size.height());
    cursor.setCharFormat(image);
}

QRect RichHtmlView::imageArea(int index) const
{
    if (index >= int(m_imagePositions.size()) || m_imagePositions[size_t(index)] < 0)
        return {};
    const QTextBlock block = document()->findBlock(m_imagePositions[size_t(index)]);
    QRectF place = document()->documentLayout()->blockBoundingRect(block);
    place.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return place.toAlignedRect().intersected(viewport()->rect());
}

void RichHtmlView::queueImageLoad(int index)
{
    m_loadQueue.push_back(index);
    if (!m_workTimer.isActive())
        m_workTimer.start();
}

void RichHtmlView::queueImageRefresh(int index)
{
    // A box that changes size lays out the text after it again: many images answering at once (a long
    // article whose images all fail) are taken a few per pass.
    m_refreshQueue.push_back(index);
    if (!m_workTimer.isActive())
        m_workTimer.start();
}

void RichHtmlView::installImageObject()
{
    if (!m_imageObject)
        m_imageObject = new RichHtmlImageObject(this);
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_imageObject);
}

QSizeF RichHtmlImageObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    // Every image of the view is sized in its format (its box at the view's width, or the picture).
    const QTextImageFormat image = format.toImageFormat();
    return {std::max<qreal>(0, image.width()), std::max<qreal>(0, image.height())};
}

void RichHtmlImageObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                     const QTextFormat &format)
{
    const int index = imageIndexOf(format.toImageFormat().name());
    if (index < 0 || index >= int(m_view->m_images.size()))
        return;
    m_view->paintImageBox(*painter, rect, index);
}

QVariant RichHtmlView::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String(imageScheme)) {
        const int index = name.path().toInt();
        if (index >= 0 && index < int(m_images.size()))
            return pictureFor(index);
    }
    // Nothing else is ever loaded: no files, no relative paths, no style sheets. The answer is an empty
    // picture rather than nothing, because on nothing the document goes on to read a local file itself.
    return QVariant::fromValue(QImage());
}

void RichHtmlView::setAutoHeight(bool on)
{
    m_autoHeight = on;
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, on ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (!on) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    fitHeight();
}

void RichHtmlView::fitHeight()
{
    if (!m_autoHeight)
        return;
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(std::max(1, height));
        updateGeometry();
    }
}

void RichHtmlView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (contentWidth() != m_laidOutWidth && !m_images.empty()) {
        m_laidOutWidth = contentWidth();
        const int wanted = richHtmlImageDecodeWidth(contentWidth(), devicePixelRatioF());
        for (int i = 0; i < int(m_images.size()); ++i) {
            const ImageSlot &slot = m_images[size_t(i)];
            if (slot.state == ImageState::loaded && slot.image.width() >= slot.decodeWidth &&
                wanted > slot.decodeWidth)
                startImageLoad(i);
            queueImageRefresh(i);
        }
    }
    fitHeight();
}

QSize RichHtmlView::sizeHint() const
{
    if (!m_autoHeight)
        return QTextBrowser::sizeHint();
    return {QTextBrowser::sizeHint().width(), int(std::ceil(document()->size().height())) + 2 * frameWidth()};
}

QSize RichHtmlView::minimumSizeHint() const
{
    return m_autoHeight ? QSize(0, sizeHint().height()) : QTextBrowser::minimumSizeHint();
}
