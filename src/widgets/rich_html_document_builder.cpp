#include "widgets/rich_html_document_builder.h"

#include "common/html_content.h"
#include "widgets/rich_html_markup.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <algorithm>

namespace {

// Qt applies a block's line height to each of its lines, a line holding only a picture too: the
// paragraph's 165 % would leave two thirds of the picture's height empty below it. A block of pictures
// alone is laid out at single height with the picture's own margin above and below.
void fitPictureBlocks(QTextDocument &document, int pictureMargin)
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

// Runs of blocks are copied in slices of about this many characters, a picture counting as many: a
// picture's box costs its line far more than a letter (a slice of a thousand pictures took half a second).
constexpr int sliceLength = 1024;
constexpr int pictureWeight = sliceLength / objectsPerBlock;

} // namespace

QString RichHtmlDocumentBuilder::imageName(int index)
{
    return QString::fromLatin1(imageScheme) + QLatin1Char(':') + QString::number(index);
}

int RichHtmlDocumentBuilder::imageIndexOf(const QString &name)
{
    const QLatin1String scheme(imageScheme);
    if (!name.startsWith(scheme) || name.size() <= scheme.size() + 1 || name.at(scheme.size()) != u':')
        return -1;
    bool ok = false;
    const int index = QStringView(name).mid(scheme.size() + 1).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

void RichHtmlDocumentBuilder::forEachImage(const QTextDocument &document, int from, int to, int count,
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

RichHtmlDocumentBuilder::Built RichHtmlDocumentBuilder::rewriteImages(const QString &html, int contentWidth,
                                                                      const QFont &font, int cellPadding,
                                                                      int firstIndex)
{
    static const QRegularExpression imgTag(QStringLiteral("<img\\b([^>]*)>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcAttr(QStringLiteral("\\ssrc=\"([^\"]*)\""));
    static const QRegularExpression altAttr(QStringLiteral("\\salt=\"([^\"]*)\""));
    Built built;
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = imgTag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(html).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString attributes = match.captured(1);
        const QString src =
            normalizeRichHtmlImageUrl(decodeRichHtmlAttribute(srcAttr.match(attributes).captured(1)));
        if (src.isEmpty())
            continue; // an image without a source renders nothing
        const int index = firstIndex + int(built.images.size());
        built.images.push_back({src, decodeRichHtmlAttribute(altAttr.match(attributes).captured(1))});
        // Sized as its loading box from the start, so showing the document needs no second layout.
        out += QStringLiteral("<a href=\"%1\"><img src=\"%1\" width=\"%2\" height=\"%3\" /></a>")
                   .arg(imageName(index))
                   .arg(contentWidth)
                   .arg(loadingBoxHeight);
    }
    out += QStringView(html).mid(last);
    built.rawHtml = adaptForTextDocument(splitLongTables(out, font, cellPadding, contentWidth));
    return built;
}

std::unique_ptr<QTextDocument> RichHtmlDocumentBuilder::buildDocument(const QString &html, const Setup &setup)
{
    // No parent while it is built, so no view to answer its resources: it answers them itself, with
    // nothing (every image is sized in the markup and drawn by the view).
    std::unique_ptr<QTextDocument> document = std::make_unique<ResourceFreeDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    setUpDocument(*document, setup.font, setup.styleSheet, setup.padding, html, setup.pictureMargin);
    return document;
}

void RichHtmlDocumentBuilder::setUpDocument(QTextDocument &document, const QFont &font,
                                            const QString &styleSheet, const QMargins &padding,
                                            const QString &html, int pictureMargin)
{
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(styleSheet);
    document.setHtml(html);
    breakLongRuns(document);
    fitPictureBlocks(document, pictureMargin);
    if (!padding.isNull()) {
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setLeftMargin(padding.left());
        frame.setTopMargin(padding.top());
        frame.setRightMargin(padding.right());
        frame.setBottomMargin(padding.bottom());
        document.rootFrame()->setFrameFormat(frame);
    }
}

std::vector<RichHtmlDocumentBuilder::Slice> RichHtmlDocumentBuilder::slicesOf(const QTextDocument &document,
                                                                               int from)
{
    // Cuts fall between top-level blocks and around top-level frames (tables), never inside a list: a
    // list copied in two pieces would become two lists, the second numbered from one again.
    struct Cut
    {
        int position;
        const QTextFrame *frame;
        int pictures = 0;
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
        cuts.back().pictures += int(block.text().count(QChar::ObjectReplacementCharacter));
        if (const QTextList *list = block.textList())
            listEnd = std::max(listEnd, list->item(list->count() - 1).position());
    }
    // A piece of blocks is copied with the separator in front of it rather than the one after it, so
    // that the separator makes the piece's first block with that block's own format. A frame's start
    // and end marks are separators of their own: next to a frame no other is taken.
    const int end = document.characterCount() - 1;
    std::vector<Slice> slices;
    bool lastWasFrame = true;
    int lastWeight = 0;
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
        const int weight = slice.to - slice.from + cuts[i].pictures * pictureWeight;
        if (!cuts[i].frame && !lastWasFrame && slices.back().to == slice.from && lastWeight < sliceLength &&
            lastWeight + weight <= 2 * sliceLength) {
            slices.back().to = slice.to;
            lastWeight += weight;
        } else {
            slices.push_back(slice);
            lastWeight = weight;
        }
        lastWasFrame = cuts[i].frame != nullptr;
    }
    return slices;
}
