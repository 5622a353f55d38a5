/*
 * Turns a colour scheme and a flavor into the style sheet text a RichHtmlView's documents are
 * parsed with. Missing colours and text sizes are first replaced by fallbacks; then small lambdas
 * append rules to one string, the flavor's own branch first and the rules shared by both flavors
 * after it. Several selectors name classes that adaptForTextDocument and boxDivsAsTables write
 * into the markup, so a class renamed on one side must be renamed on the other. The finished
 * string holds no reference to the theme, which lets setContent compute it on the UI thread and
 * hand it to the worker.
 */
#include "widgets/rich_html_markup.h"
#include "widgets/rich_html_view.h"
#include "widgets/style_tokens.h"

namespace {

// The strength of the tint behind a notice's block of code.
constexpr qreal noticeCodeBlockTint = 0.3;

QString css(const QColor &color, qreal opacity = 1)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * opacity, 'f', 3));
}

} // namespace

// Qt applies a default style sheet while it parses HTML, so a new scheme shows only once the HTML
// is set again, as applyHtml() does. Within the sheet a class selector such as "table.quote"
// outranks the bare "table", and between equal selectors the later rule wins for the properties
// both set.
QString RichHtmlView::styleSheetFor(Flavor flavor, const ColorScheme &c)
{
    // An invalid QColor reads as opaque black, so css() would print rgba(0,0,0,1.000) for a colour
    // the scheme leaves out. Surface, primary, onSurface and onPrimary have no fallback here and
    // must be set.
    const QColor tintBase = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    const QColor outline = c.outline.isValid() ? c.outline : c.onSurface;
    const QColor primaryContainer = c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
    const QColor variant = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
    // The theme's size for a role, or the fallback when the theme gives none above zero.
    const auto h = [](style::TextRole role, qreal fallback) {
        const qreal size = style::textStyle(role).size;
        return size > 0 ? size : fallback;
    };
    QString sheet;
    const auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QLatin1String(" { ") + body + QLatin1String(" }\n");
    };
    const QString onSurface = css(c.onSurface);
    // One heading level: its font size and the margins above and below it, all in pixels.
    struct Heading
    {
        const char *tag;
        qreal size;
        int top, bottom;
    };
    // For example {"h2", 20, 18, 10} becomes a 20px bold heading with 18px above it and 10px
    // below.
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
        // Arguments go by placeholder number, not by place in the text: the colour fills %1 though
        // %2 stands before it. The size is the constant splitLongTables measures column widths
        // with; a different one here would make those widths wrong for the text drawn.
        rule(QStringLiteral("body"),
             QStringLiteral("font-size: %2px; color: %1; line-height: 165%;")
                 .arg(onSurface)
                 .arg(richHtmlBodyTextPx));
        rule(QStringLiteral("div, span"), QStringLiteral("color: %1;").arg(onSurface));
        rule(QStringLiteral("a"),
             QStringLiteral("color: %1; text-decoration: underline; font-weight: %2;")
                 .arg(css(c.primary))
                 .arg(int(style::textWeight(500))));
        rule(QStringLiteral("p"),
             QStringLiteral("margin-top: 0px; margin-bottom: 12px; line-height: 165%; color: %1;")
                 .arg(onSurface));
        rule(QStringLiteral("strong"), QStringLiteral("font-weight: 700; color: %1;").arg(css(c.primary)));
        // In an article, bold text inside a link takes the text colour; a notice's "b" sets no
        // colour and keeps the link's.
        rule(QStringLiteral("b"), QStringLiteral("font-weight: 700; color: %1;").arg(onSurface));
        headingRules({{"h1", h(style::TextRole::headlineSmall, 24), 20, 12},
                      {"h2", h(style::TextRole::titleLarge, 20), 18, 10},
                      {"h3", h(style::TextRole::titleMedium, 17), 14, 8},
                      {"h4", h(style::TextRole::titleSmall, 15), 12, 6}});
        rule(QStringLiteral("ul, ol"), QStringLiteral("margin-top: 6px; margin-bottom: 6px;"));
        rule(QStringLiteral("li"), QStringLiteral("margin-bottom: 8px; line-height: 165%;"));
        rule(QStringLiteral("hr"),
             QStringLiteral("margin-top: 16px; margin-bottom: 16px; color: %1;").arg(css(outline, 0.45)));
        // This reaches the tables made from boxes, quotes, code and buttons too, which is why
        // their own rules reset the border. The inline margins of splitLongTables outrank it: the
        // first piece keeps the 10px above, the last the 10px below.
        rule(QStringLiteral("table"),
             QStringLiteral("margin-top: 10px; margin-bottom: 10px; border-color: %1; border-style: solid;")
                 .arg(css(outline, 0.3)));
        // The horizontal padding comes from cellPaddingOf(), which setContent also passes to the
        // builder. A number written here instead could drift from the padding the builder works
        // with.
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
        // The cell is empty and 4 pixels wide; the padding of the "td" rule would widen the bar.
        rule(QStringLiteral("td.box-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;").arg(css(c.primary)));
        rule(QStringLiteral("td.info-box-body, td.faq-item-body"),
             QStringLiteral("background-color: %1; padding: 14px; border-style: none;").arg(boxTint));
        // The frame belongs to the table alone: the body cell below turns its own border off, or a
        // second line would run inside the first.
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
        // The class outranks "div, span", which would give the answer the full text colour.
        rule(QStringLiteral(".faq-answer"), QStringLiteral("color: %1;").arg(css(variant)));
        // Only the left padding is replaced; the other three sides keep the values of the "td"
        // rule.
        rule(QStringLiteral("td.quote-body"),
             QStringLiteral("padding-left: 10px; color: %1; font-style: italic;").arg(css(variant)));
        // A translucent colour does no harm here, as the bar holds no text to lay it twice.
        rule(QStringLiteral("td.quote-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;")
                 .arg(css(c.primary, 0.6)));
    } else {
        const QString tint = css(tintBase, tintOpacity);
        rule(QStringLiteral("body"),
             QStringLiteral("font-size: %2px; color: %1; line-height: 160%;")
                 .arg(onSurface)
                 .arg(richHtmlBodyTextPx));
        rule(QStringLiteral("a"),
             QStringLiteral("color: %1; text-decoration: underline; font-weight: %2;")
                 .arg(css(c.primary))
                 .arg(int(style::textWeight(500))));
        rule(QStringLiteral("p"), QStringLiteral("margin-top: 0px; margin-bottom: 8px; line-height: 160%;"));
        rule(QStringLiteral("strong"), QStringLiteral("font-weight: 700; color: %1;").arg(css(c.primary)));
        rule(QStringLiteral("b"), QStringLiteral("font-weight: 700;"));
        // The h3 and h4 fallbacks are a pixel smaller than an article's, but count only when the
        // theme has no size; the tighter margins hold either way.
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
        // Adds to the shared "pre" rule further down, which sets margins and leaves the font
        // family alone.
        rule(QStringLiteral("pre"), QStringLiteral("font-family: JetBrainsMono, monospace;"));
        rule(QStringLiteral("hr"),
             QStringLiteral("margin-top: 12px; margin-bottom: 12px; color: %1;").arg(css(outline, 0.5)));
        rule(QStringLiteral("td.quote-body"),
             QStringLiteral("padding-left: 8px; color: %1; font-style: italic;").arg(css(variant)));
        rule(QStringLiteral("td.quote-bar"),
             QStringLiteral("background-color: %1; border-style: none; padding: 0px;")
                 .arg(css(c.primary, 0.5)));
    }
    // Code blocks sit in a padded cell (the text document pads no other block); a notice lays a fainter
    // tint behind a block of code than behind code in a line.
    const int codeGap = flavor == Flavor::document ? 10 : 8;
    const QString codeBoxTint =
        flavor == Flavor::document ? boxTint : css(style::blend(c.surface, tintBase, noticeCodeBlockTint));
    // One arg() call fills both %1 places, so a notice gets 8px above and 8px below; the cell is
    // padded by the same amount.
    rule(QStringLiteral("table.code-box"),
         QStringLiteral("border-style: none; margin-top: %1px; margin-bottom: %1px;").arg(codeGap));
    rule(QStringLiteral("td.code-box-body"),
         QStringLiteral("padding: %1px; border-style: none; background-color: %2;")
             .arg(codeGap)
             .arg(codeBoxTint));
    // The margins Qt gives a "pre" by default would add to the cell's padding and leave uneven
    // space around the code.
    rule(QStringLiteral("pre"), QStringLiteral("margin-top: 0px; margin-bottom: 0px;"));
    rule(QStringLiteral("table.html-btn-box"),
         QStringLiteral("border-style: none; margin-top: 12px; margin-bottom: 12px;"));
    // A notice sets its quotes in a little from the left.
    rule(QStringLiteral("table.quote"),
         QStringLiteral("border-style: none; margin-left: %1px; margin-top: %2px; margin-bottom: %2px;")
             .arg(flavor == Flavor::document ? 0 : 4)
             .arg(flavor == Flavor::document ? 10 : 8));
    // The padding is part of what can be clicked: linkAt() resolves a press anywhere in a one-cell
    // table to its link.
    rule(QStringLiteral("td.html-btn"),
         QStringLiteral(
             "background-color: %1; color: %2; font-weight: 700; padding: 12px 20px; border-style: none;")
             .arg(css(c.primary), css(c.onPrimary)));
    // Without this the "a" rule would draw the label in the primary colour on a primary
    // background, and underline it.
    rule(QStringLiteral("a.html-btn-link"),
         QStringLiteral("color: %1; text-decoration: none; font-weight: 700;").arg(css(c.onPrimary)));
    return sheet;
}
