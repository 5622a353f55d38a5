// What the worker hands the rich view: documents whose pieces each lay out in a short pass, whatever the
// body (a word of a megabyte, a paragraph of thousands of pictures).
#include "widgets/rich_html_document_builder.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<QTextDocument> built(const QString &html)
{
    RichHtmlDocumentBuilder::Setup setup;
    setup.contentWidth = 600;
    setup.font.setPixelSize(14);
    const RichHtmlDocumentBuilder::Built rewritten =
        RichHtmlDocumentBuilder::rewriteImages(html, setup.contentWidth, setup.font, 8);
    return RichHtmlDocumentBuilder::buildDocument(rewritten.rawHtml, setup);
}

QString pictures(int count)
{
    QString html = QStringLiteral("<p>");
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<img src=\"https://example.com/%1.png\">").arg(i);
    return html + QStringLiteral("</p>");
}

TEST(RichHtmlDocumentBuilder, LongRunsAreBrokenAndEverySliceStaysSmall)
{
    struct Case
    {
        const char *name;
        QString html;
        // The most characters, and pictures, one slice may hold.
        int maxChars;
        int maxPictures;
    };
    const Case cases[] = {
        {"one word of 200,000 letters",
         QStringLiteral("<p>") + QString(200'000, u'x') + QStringLiteral("</p>"), 8192, 0},
        {"2,000 pictures in one paragraph", pictures(2000), 4096, 64},
        {"paragraphs of text", QStringLiteral("<p>Some words here.</p>").repeated(2000), 4096, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTextDocument> document = built(c.html);
        // No run of more than a few hundred characters is left without a place to break.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            int run = 0;
            for (const QChar ch : block.text()) {
                const bool breaks =
                    ch.isSpace() || ch == QChar(0x200B) || ch == QChar::ObjectReplacementCharacter;
                run = breaks ? 0 : run + 1;
                ASSERT_LE(run, 512);
            }
        }
        const std::vector<RichHtmlDocumentBuilder::Slice> slices =
            RichHtmlDocumentBuilder::slicesOf(*document, 0);
        ASSERT_FALSE(slices.empty());
        int expected = 0;
        for (const RichHtmlDocumentBuilder::Slice &slice : slices) {
            // The slices follow one another without a gap to the end of the document.
            EXPECT_EQ(slice.from, expected);
            expected = slice.to;
            QString text;
            for (int at = slice.from; at < slice.to; ++at)
                text += document->characterAt(at);
            EXPECT_LE(text.size(), c.maxChars);
            EXPECT_LE(text.count(QChar::ObjectReplacementCharacter), c.maxPictures);
        }
        EXPECT_EQ(expected, document->characterCount() - 1);
    }
}

} // namespace
