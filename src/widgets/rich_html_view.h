#pragma once

#include "common/html_content.h"
#include "widgets/network_image.h"
#include "widgets/reading_text_view.h"
#include "widgets/rich_html_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Animation;
struct ColorScheme;
class RichHtmlImageObject;

// A panel document (article, plan description, notice) rendered from its raw text. The text is prepared
// and sanitised off the UI thread (see common/html_content.h); the widget never follows a link itself
// and loads nothing local: images come from the network through ImageLoader, everything else is refused.
//
//     auto *body = new RichHtmlView(RichHtmlView::Flavor::document, [this] { return title(); }, parent);
//     body->setLinkHandler([](const QUrl &url) { openContentLink(url); });   // the default
//     body->setContent(article.body);                                         // contentReady() follows
//
// A long document is shown progressively: the first screenful at once, the rest appended in short slices
// on later passes of the event loop (contentReady() on the first, contentComplete() on the last).
// With autoHeight (the default) the view has no scroll bars and is as high as its document at its
// width, for use inside a scrolling page. Images show a 140-pixel loading box, then the picture scaled
// to fit the width (fading in), or an error box with the alt text and Retry.
// What happens when a link of a view using openContentLinkOrSay could not be handed to the desktop (no
// browser took it, or its scheme is one the program never opens): by default nothing; the frame offers to
// copy the link.
std::function<void(const QUrl &)> &unopenedContentLinkHandler();

class RichHtmlView : public ReadingTextView
{
    Q_OBJECT

  public:
    // document: article rules (resolveRichHtmlData, the article style sheet); notice: notice rules
    // (resolveNoticeHtml, the notice style sheet).
    enum class Flavor { document, notice };
    static constexpr int loadingBoxHeight = RichHtmlDocumentBuilder::loadingBoxHeight;
    static constexpr const auto &imageScheme = RichHtmlDocumentBuilder::imageScheme;

    // `name` gives the title of what the view shows (an article's, a notice's, a plan's): what
    // assistive technology reads the document as, read again as the content and the language change.
    explicit RichHtmlView(Flavor flavor, std::function<QString()> name = {}, QWidget *parent = nullptr);
    ~RichHtmlView() override;

    // Prepares `text` on a worker and shows it; a later call wins over an earlier one still preparing.
    void setContent(const QString &text);
    // Shows already prepared (sanitised) HTML at once.
    void setPreparedHtml(const QString &html);
    // Whether every part of the last content is in the document (no slice still to come).
    bool isComplete() const { return !m_preparing && m_parts.empty(); }
    // Whether the document is laid out at the view's width (not while a new width is laid out over
    // several passes).
    bool isLaidOut() const { return !m_relayout.active; }
    // The prepared HTML for `text` under `flavor` (what setContent shows). Pure.
    static QString prepare(Flavor flavor, const QString &text);
    // The style sheet handed to the renderer (Qt's CSS subset).
    static QString styleSheetFor(Flavor flavor, const ColorScheme &colors);

    void setLinkHandler(std::function<void(const QUrl &)> handler) { m_linkHandler = std::move(handler); }
    // The link a press at `pos` (viewport coordinates) follows: the anchor under it, or, inside a button
    // (a one-cell box whose only text is one link), that link wherever the box is pressed.
    QString linkAt(const QPoint &pos) const;

    // With autoHeight the view is as high as its text and the page it sits in follows its caret.
    void setAutoHeight(bool on);
    // Room around the document inside the view (it scrolls with the text).
    void setContentPadding(const QMargins &padding);

    enum class ImageState { loading, loaded, failed };
    struct ImageSlot
    {
        QString url;
        QString alt;
        ImageState state = ImageState::loading;
        // How much of the picture has arrived (0..1) while loading, when its size is known.
        std::optional<qreal> progress;
        QImage image;
        // The picture's own size (its size on the page, made smaller where the page is narrower), and
        // whether it is a drawing.
        QSize natural;
        bool scalable = false;
        int retries = 0;
        // Where the last load was decoded for (an image decoded smaller than it is shown is loaded again
        // once the view is wider).
        DecodeTarget decodeTarget;
        // While a picture that just arrived fades in: its opacity (0..1).
        QPointer<Animation> fadeIn;
    };
    const std::vector<ImageSlot> &images() const { return m_images; }
    // Loads a failed image again (what its Retry does).
    void retryImage(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Only this view's images resolve; nothing local or relative is ever loaded.
    QVariant loadResource(int type, const QUrl &name) override;

  Q_SIGNALS:
    // The content is shown: its first screenful at least.
    void contentReady();
    // The last slice of the content is in.
    void contentComplete();
    void imageStateChanged(int index);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool growsWithText() const override { return m_autoHeight; }

  private:
    // Names the view on the accessibility bus by the title of what it shows.
    void syncAccessibleName();
    using BuiltDocument = RichHtmlDocumentBuilder::Built;
    using Slice = RichHtmlDocumentBuilder::Slice;
    friend class RichHtmlImageObject;
    // A table cell's padding on either side, in the style sheet (long tables are measured with it).
    static constexpr int cellPaddingOf(Flavor flavor) { return flavor == Flavor::document ? 8 : 6; }
    // The room above and below a picture.
    static constexpr int pictureMarginOf(Flavor flavor) { return flavor == Flavor::document ? 10 : 8; }
    static std::vector<int> imagePositionsIn(const QTextDocument &document, int count);
    // The images of a built part join the list.
    void appendImages(std::vector<RichHtmlDocumentBuilder::Image> images);
    void installDocument(BuiltDocument built);
    void takeParts(int begin, int end);
    void partsFinished();
    // Appends slices until `enough` says so (at least one); false once the last one is in.
    bool appendSlices(const std::function<bool()> &enough);
    // One pass of what is still to do: queued image boxes, then slices.
    void doPendingWork();
    // Stops appending; true when something was still to come.
    bool dropPendingSlices();
    // Stops building the parts of the content being prepared.
    void stopBuilding();
    void watchDocumentLayout();
    void applyHtml();
    void loadImage(int index);
    // Where the view's pictures are shown: in its column, at its screen's device pixel ratio.
    DecodeTarget imageTarget() const;
    void startImageLoad(int index);
    void startFadeIn(int index);
    void indexImages();
    // Sizes an image's box for its state; a box whose size holds is repainted unless `repaint` is false.
    void refreshImage(int index, bool repaint = true);
    // Where an image's line is in the viewport (empty when it is not in the document).
    QRect imageArea(int index) const;
    // A changed image box is redrawn, and resized, on a later pass, a few per pass.
    void queueImageRefresh(int index);
    // Images are asked for on later passes, a few per pass.
    void queueImageLoad(int index);
    void installImageObject();
    // An image's box as a picture, and drawn in place.
    QImage pictureFor(int index) const;
    void paintImageBox(QPainter &painter, const QRectF &box, int index) const;
    QSizeF shownSize(int index) const;
    // How much narrower than the page the line at `position` is (the table cells it sits in).
    qreal insetAt(int position) const;
    int contentWidth() const;
    void fitHeight();
    // A new width with autoHeight: the document is laid out again over several passes, from its top
    // (Qt lays out a document lazily unless its whole size is asked for). `oldPos` is where the view
    // was before the resize that brought the width.
    void relayoutAtNewWidth(const QPoint &oldPos);
    // Lays out as much more as fits in a pass; false once the whole document is laid out.
    bool continueRelayout();
    void stopRelayout();
    // Remembers the line at the page's top, `pageTop` pixels below the view's top.
    void rememberTopLine(int pageTop);
    // Scrolls the page so that the remembered line is back at its top.
    void restoreTopLine();
    // Where the remembered line lies in the document as laid out so far; none without one.
    std::optional<qreal> topLineY() const;
    // Gives each picture its box for the view's width (through `resizeBox`, with its index), loading
    // again those decoded too narrow for it.
    void fitImagesToWidth(const std::function<void(int)> &resizeBox);

    Flavor m_flavor;
    // The text last given to setContent, and its prepared HTML as far as it has arrived.
    QString m_text;
    // (In the parts it arrived in: joining a long text as it comes would copy it again and again.)
    QStringList m_rawHtml;
    std::vector<ImageSlot> m_images;
    // Where each image sits in the document (formats change in place, positions never move).
    std::vector<int> m_imagePositions;
    // The built parts the shown document is still being filled from, in order, and the next slice of
    // the first. A long document is built in parts, so that its first part can be shown early.
    struct DisposeOnWorker
    {
        void operator()(QTextDocument *document) const;
    };
    using PartDocument = std::unique_ptr<QTextDocument, DisposeOnWorker>;
    struct Part
    {
        PartDocument document;
        std::vector<Slice> slices;
    };
    std::deque<Part> m_parts;
    std::size_t m_nextSlice = 0;
    std::vector<int> m_refreshQueue;
    std::vector<int> m_loadQueue;
    // The images whose load has not answered yet.
    QSet<int> m_loadsInFlight;
    QTimer m_workTimer;
    qint64 m_sliceNs = 0;
    // How many image boxes are resized together on a pass.
    int m_refreshBatch = 16;
    RichHtmlImageObject *m_imageObject = nullptr;
    QFutureWatcher<std::shared_ptr<BuiltDocument>> *m_building = nullptr;
    bool m_preparing = false;
    bool m_firstPartShown = false;
    std::function<void(const QUrl &)> m_linkHandler;
    std::function<QString()> m_name;
    quint64 m_generation = 0;
    bool m_autoHeight = true;
    int m_laidOutWidth = -1;
    QMargins m_padding;
    // Where the view was before the moves of the current pass (a resize comes after its move).
    QPoint m_posBeforeMove;
    bool m_moved = false;
    struct Relayout
    {
        bool active = false;
        // Laid out at the new width at least up to this position, down to `bottom`.
        int reached = 0;
        qreal bottom = 0;
        // How many characters a step asks for (sized from how long the last step took).
        int step = 4096;
        // The line at the top of the page when the width changed (its first position; -1 when the
        // view's own top was on screen), and how far below that line's top the page's top was.
        int topLine = -1;
        qreal topLineOffset = 0;
        // Whether the page has been scrolled back to that line (until then the view draws nothing:
        // drawing would lay out down to it in one pass).
        bool placed = true;
    };
    Relayout m_relayout;
};

// Opens a content link in the system's handler when it is an absolute http(s) address with a host or
// a mailto: link, and says whether the handler took it; anything else is ignored, silently (the links of
// notices and articles).
bool openContentLink(const QUrl &url);
// The same, but a link with a scheme that is not opened (refused, or no handler took it) goes to
// unopenedContentLinkHandler() (the links of plan descriptions).
void openContentLinkOrSay(const QUrl &url);
