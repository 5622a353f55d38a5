#include "widgets/rich_html_markup.h"

#include "widgets/style_tokens.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

QString decodeRichHtmlAttribute(QString value)
{
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

namespace {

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
    return decodeRichHtmlAttribute(text).simplified();
}

} // namespace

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
        style::setTextPixelSize(plain, richHtmlBodyTextPx);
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

