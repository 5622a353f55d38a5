#pragma once

#include <QFont>
#include <QMargins>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTextDocument;
class QThread;

// Turns the prepared (sanitised) HTML of a panel document into the text documents a RichHtmlView shows,
// off the UI thread: the markup is adapted to Qt's renderer, every image becomes a box named by its index
// that the view draws itself, and the parsed document is made cheap to lay out (long runs broken, long
// blocks cut) and cut into the slices the view copies into its shown document one pass at a time.
//
// A built document answers every resource itself, with nothing: it never reads a local file, whatever
// its markup names.
class RichHtmlDocumentBuilder
{
  public:
    // Images are named "<imageScheme>:<index>" in the built documents, and drawn as a box of this height
    // until their picture is in.
    static constexpr char imageScheme[] = "morvane-image";
    static constexpr int loadingBoxHeight = 140;

    // What building a document needs from the view, read on the UI thread before the worker starts.
    struct Setup
    {
        int contentWidth = 1;
        QFont font;
        QString styleSheet;
        QMargins padding;
        // A table cell's padding on either side, as in the style sheet.
        int cellPadding = 0;
        // The room above and below a block of pictures alone.
        int pictureMargin = 0;
        // The thread the built documents are handed to.
        QThread *target = nullptr;
    };
    struct Image
    {
        QString url;
        QString alt;
    };
    // A range of a built document copied into the shown one in one piece.
    struct Slice
    {
        int from = 0;
        int to = 0;
    };
    // A built part: its HTML as given to the parser, its images in order, the document and its slices.
    struct Built
    {
        QString rawHtml;
        std::vector<Image> images;
        std::unique_ptr<QTextDocument> document;
        std::vector<Slice> slices;
    };

    // The images of `html` as boxes of the view's width, numbered from `firstIndex` on (a later part of a
    // long text goes on from the earlier ones), and the markup adapted to the renderer (long tables cut
    // into pieces measured with `font`).
    static Built rewriteImages(const QString &html, int contentWidth, const QFont &font, int cellPadding,
                               int firstIndex = 0);
    static std::unique_ptr<QTextDocument> buildDocument(const QString &html, const Setup &setup);
    static void setUpDocument(QTextDocument &document, const QFont &font, const QString &styleSheet,
                              const QMargins &padding, const QString &html, int pictureMargin);
    // The ranges of `document` from `from` on, in order.
    static std::vector<Slice> slicesOf(const QTextDocument &document, int from);

    static QString imageName(int index);
    // The index in an image name of the view's scheme; -1 for any other name.
    static int imageIndexOf(const QString &name);
    // Calls `found(index, position)` for every image of the view's scheme with an index below `count`
    // whose place lies in [from, to).
    static void forEachImage(const QTextDocument &document, int from, int to, int count,
                             const std::function<void(int, int)> &found);
};
