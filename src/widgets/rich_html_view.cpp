#include "widgets/rich_html_view.h"

#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Builder = RichHtmlDocumentBuilder;

// A long document is built in parts of about this much HTML.
constexpr qsizetype partLength = 16384;

// A pass of the event loop spends about this long appending slices and resizing image boxes: a step is
// not begun when one as long as the longest of the pass so far would take it past.
constexpr qint64 passBudgetNs = 4'000'000;
// Laying a long document out again at a new width goes on over passes of about this long.
constexpr qint64 relayoutBudgetNs = 8'000'000;
constexpr int maxRefreshBatch = 256;
// Pictures loading at once for one view: the answers of thousands (all failing at once, say) would
// otherwise arrive together and be handled in one pass.
constexpr qsizetype maxLoadsInFlight = 8;
class PassBudget
{
  public:
    explicit PassBudget(qint64 budgetNs = passBudgetNs) : m_budget(budgetNs) { m_timer.start(); }
    // Called after each step.
    bool spent()
    {
        const qint64 now = m_timer.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        return now + m_longest >= m_budget;
    }
    // Whether a step of another kind, expected to take `expected`, fits in what is left.
    bool fits(qint64 expected) const { return m_timer.nsecsElapsed() + expected < m_budget; }

  private:
    qint64 m_budget;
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

bool openContentLink(const QUrl &url)
{
    return isOpenableContentLink(url) && QDesktopServices::openUrl(url);
}

void openContentLinkOrSay(const QUrl &url)
{
    // A relative link or one without a scheme names nothing to open or copy.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (openContentLink(url))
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
    ReadingTextView::mouseMoveEvent(event);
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
    ReadingTextView::mouseReleaseEvent(event);
    if (!link.isEmpty())
        Q_EMIT anchorClicked(QUrl(link));
}

RichHtmlView::RichHtmlView(Flavor flavor, std::function<QString()> name, QWidget *parent)
    : ReadingTextView(parent), m_flavor(flavor), m_linkHandler([](const QUrl &url) { openContentLink(url); }),
      m_name(std::move(name))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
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
    applyWithLanguage(this, [this] { syncAccessibleName(); });
    // A content still being prepared is prepared again in the new look, or it would arrive in the old one.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        if (m_building || !m_rawHtml.isEmpty())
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
    document()->documentLayout()->installEventFilter(this);
}

QString RichHtmlView::prepare(Flavor flavor, const QString &text)
{
    return flavor == Flavor::notice ? resolveNoticeHtml(text) : resolveRichHtmlData(text);
}

void RichHtmlView::syncAccessibleName()
{
    if (m_name)
        setAccessibleName(m_name().simplified());
}

void RichHtmlView::setContent(const QString &text)
{
    syncAccessibleName();
    ++m_generation;
    m_loadsInFlight.clear();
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
    const Builder::Setup setup{contentWidth(),
                               theme.font(style::TextRole::bodyMedium),
                               styleSheetFor(flavor, theme.colors()),
                               m_padding,
                               cellPaddingOf(flavor),
                               pictureMarginOf(flavor),
                               QThread::currentThread()};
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
                Builder::rewriteImages(html, setup.contentWidth, setup.font, setup.cellPadding, images));
            images += int(part->images.size());
            // A later part opens with a paragraph of one space that is not copied, so that its first
            // block is copied with the separator in front of it like any other.
            part->document = Builder::buildDocument(
                later ? QStringLiteral("<p>&nbsp;</p>") + part->rawHtml : part->rawHtml, setup);
            part->slices = Builder::slicesOf(*part->document, later ? 1 : 0);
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
        appendImages(std::move(part->images));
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

void RichHtmlView::appendImages(std::vector<RichHtmlDocumentBuilder::Image> images)
{
    m_images.reserve(m_images.size() + images.size());
    for (RichHtmlDocumentBuilder::Image &image : images) {
        ImageSlot slot;
        slot.url = std::move(image.url);
        slot.alt = std::move(image.alt);
        m_images.push_back(std::move(slot));
    }
}

void RichHtmlView::installDocument(BuiltDocument built)
{
    m_images.clear();
    appendImages(std::move(built.images));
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
    Builder::setUpDocument(*shown, built.document->defaultFont(), built.document->defaultStyleSheet(),
                           m_padding, QString(), pictureMarginOf(m_flavor));
    m_parts.clear();
    m_parts.push_back({PartDocument(built.document.release()), std::move(built.slices)});
    m_nextSlice = 0;
    m_laidOutWidth = contentWidth();
    stopRelayout();
    setDocument(shown);
    resetCaret();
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
    // The first slice goes into an empty document and takes the caret to its end: it is put back at the
    // top, where reading starts.
    const bool caretAtTop = textCursor().position() == 0 && !textCursor().hasSelection();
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
        // The slice and its image boxes at the current width are laid out once, when the edit ends.
        out.beginEditBlock();
        out.insertFragment(QTextDocumentFragment(range));
        std::vector<int> arrived;
        Builder::forEachImage(*shown, start, out.position() + 1, int(m_images.size()),
                              [&](int index, int position) {
                                  m_imagePositions[size_t(index)] = position;
                                  arrived.push_back(index);
                              });
        for (int index : arrived)
            refreshImage(index, false);
        out.endEditBlock();
        // Images are asked for as their places arrive, the first screenful's first (a few per pass: a
        // body of thousands would otherwise ask for all of them in one).
        for (int index : arrived)
            queueImageLoad(index);
        // The longest slice lately (older ones count less and less).
        m_sliceNs = std::max(took.nsecsElapsed(), m_sliceNs * 3 / 4);
        if (enough())
            break;
    }
    dropUsedParts();
    if (caretAtTop)
        resetCaret();
    return !m_parts.empty();
}

void RichHtmlView::doPendingWork()
{
    // A new width is laid out first: resized boxes and appended slices would lay out down to them at
    // once.
    if (m_relayout.active && continueRelayout())
        return;
    PassBudget budget;
    // Image boxes that changed first, then the slices still to come, within one budget.
    bool spent = false;
    std::size_t refreshed = 0;
    if (!m_refreshQueue.empty()) {
        // Boxes resized in one edit are laid out together when it ends: one at a time, each would lay
        // the text after it out again (a body of thousands of failed pictures took seconds). The batch
        // is sized from how long the last one took.
        QElapsedTimer took;
        took.start();
        const std::size_t batch = std::min(m_refreshQueue.size(), std::size_t(m_refreshBatch));
        QTextCursor edit(document());
        edit.beginEditBlock();
        while (refreshed < batch)
            refreshImage(m_refreshQueue[refreshed++], false);
        edit.endEditBlock();
        for (std::size_t i = 0; i < refreshed; ++i)
            viewport()->update(imageArea(m_refreshQueue[i]));
        const qint64 ns = took.nsecsElapsed();
        if (ns > passBudgetNs)
            m_refreshBatch = std::max(1, m_refreshBatch / 2);
        else if (ns < passBudgetNs / 2 && refreshed == std::size_t(m_refreshBatch))
            m_refreshBatch = std::min(maxRefreshBatch, m_refreshBatch * 2);
        spent = budget.spent();
    }
    m_refreshQueue.erase(m_refreshQueue.begin(), m_refreshQueue.begin() + std::ptrdiff_t(refreshed));
    std::size_t asked = 0;
    while (asked < m_loadQueue.size() && !spent && m_loadsInFlight.size() < maxLoadsInFlight) {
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
    // Loads waiting for a place start the passes again as one in flight answers.
    if (m_parts.empty() && m_refreshQueue.empty() && !m_relayout.active &&
        (m_loadQueue.empty() || m_loadsInFlight.size() >= maxLoadsInFlight))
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
    syncAccessibleName();
    // Whatever is still being prepared or appended is older than this.
    ++m_generation;
    m_loadsInFlight.clear();
    stopBuilding();
    dropPendingSlices();
    const QFont font = style::Theme::current().font(style::TextRole::bodyMedium);
    BuiltDocument built = Builder::rewriteImages(html, contentWidth(), font, cellPaddingOf(m_flavor));
    m_images.clear();
    appendImages(std::move(built.images));
    m_rawHtml = QStringList{std::move(built.rawHtml)};
    m_refreshQueue.clear();
    applyHtml();
    resetCaret();
    for (int i = 0; i < int(m_images.size()); ++i)
        queueImageLoad(i);
    Q_EMIT contentReady();
    Q_EMIT contentComplete();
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
    // The same text in a new look: the caret stays where the reader left it.
    const int caret = textCursor().position();
    m_laidOutWidth = contentWidth();
    stopRelayout();
    Builder::setUpDocument(*document(), theme.font(style::TextRole::bodyMedium),
                           styleSheetFor(m_flavor, theme.colors()), m_padding, m_rawHtml.join(QString()),
                           pictureMarginOf(m_flavor));
    resetCaret();
    if (caret > 0) {
        QTextCursor at = textCursor();
        at.setPosition(std::min(caret, readingLength()));
        setTextCursor(at);
    }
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
    // While a new width is being laid out the height is an estimate (the document's size would lay
    // all of it out at once); it is set when the layout is done.
    if (!m_autoHeight || m_relayout.active)
        return;
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(std::max(1, height));
        updateGeometry();
    }
}

void RichHtmlView::moveEvent(QMoveEvent *event)
{
    ReadingTextView::moveEvent(event);
    if (!m_moved) {
        m_moved = true;
        m_posBeforeMove = event->oldPos();
        QTimer::singleShot(0, this, [this] { m_moved = false; });
    }
}

void RichHtmlView::resizeEvent(QResizeEvent *event)
{
    if (m_autoHeight && event->oldSize().width() != event->size().width() && !document()->isEmpty()) {
        // The text edit would lay the document out down to the bottom of its viewport, which is the
        // whole document here: the view lays it out itself, over several passes when it is long.
        QFrame::resizeEvent(event); // NOLINT(bugprone-parent-virtual-call)
        relayoutAtNewWidth(m_moved ? m_posBeforeMove : pos());
        return;
    }
    ReadingTextView::resizeEvent(event);
    if (contentWidth() != m_laidOutWidth && !m_images.empty()) {
        m_laidOutWidth = contentWidth();
        fitImagesToWidth([this](int i) { queueImageRefresh(i); });
    }
    fitHeight();
}

void RichHtmlView::fitImagesToWidth(const std::function<void(int)> &resizeBox)
{
    // A picture decoded for a narrower column is loaded again, sharp at the new width.
    const DecodeTarget wanted = imageTarget();
    for (int i = 0; i < int(m_images.size()); ++i) {
        const ImageSlot &slot = m_images[size_t(i)];
        if (slot.state == ImageState::loaded && !slot.natural.isEmpty() &&
            decodedPictureSize(slot.natural, wanted, slot.scalable).width() > slot.image.width())
            startImageLoad(i);
        resizeBox(i);
    }
}

QSize RichHtmlView::sizeHint() const
{
    if (!m_autoHeight)
        return ReadingTextView::sizeHint();
    if (m_relayout.active)
        return {ReadingTextView::sizeHint().width(), height()};
    return {ReadingTextView::sizeHint().width(), int(std::ceil(document()->size().height())) + 2 * frameWidth()};
}

QSize RichHtmlView::minimumSizeHint() const
{
    return m_autoHeight ? QSize(0, sizeHint().height()) : ReadingTextView::minimumSizeHint();
}

void RichHtmlView::rememberTopLine(int pageTop)
{
    m_relayout.topLine = -1;
    // Only the view the page's top is in keeps it: above the view nothing moves, and a view wholly
    // above the page's top leaves the page to what is below it.
    if (pageTop <= 0 || pageTop >= height())
        return;
    // The document is still laid out at the old width here.
    const QTextCursor at = cursorForPosition(QPoint(0, pageTop));
    const QTextBlock block = at.block();
    const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(at.positionInBlock()) : QTextLine();
    if (!line.isValid())
        return;
    m_relayout.topLine = block.position() + line.textStart();
    m_relayout.topLineOffset =
        pageTop - (document()->documentLayout()->blockBoundingRect(block).top() + line.y());
}

void RichHtmlView::relayoutAtNewWidth(const QPoint &oldPos)
{
    if (!m_relayout.active) {
        const QAbstractScrollArea *page = scrollingPage();
        rememberTopLine(page ? -mapTo(page->viewport(), QPoint(0, 0)).y() + pos().y() - oldPos.y() : 0);
    }
    QTextDocument *doc = document();
    m_relayout.active = true;
    m_relayout.reached = 0;
    m_relayout.bottom = 0;
    m_relayout.placed = m_relayout.topLine < 0;
    // Image boxes take their sizes for the new width while the document has no page size: resizing
    // them then lays nothing out.
    doc->setPageSize(QSizeF(0, 0));
    if (contentWidth() != m_laidOutWidth && !m_images.empty()) {
        QTextCursor edit(doc);
        edit.beginEditBlock();
        fitImagesToWidth([this](int i) { refreshImage(i, false); });
        edit.endEditBlock();
        m_refreshQueue.clear();
    }
    m_laidOutWidth = contentWidth();
    // A new page size starts the layout again from the top, lazily: the first lines only.
    doc->setPageSize(QSizeF(viewport()->width(), -1));
    if (continueRelayout())
        m_workTimer.start();
}

bool RichHtmlView::continueRelayout()
{
    PassBudget budget(relayoutBudgetNs);
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const int end = doc->characterCount();
    const int screen = [this] {
        const QAbstractScrollArea *page = scrollingPage();
        return page ? page->viewport()->height() : window()->height();
    }();
    while (m_relayout.reached < end) {
        QElapsedTimer took;
        took.start();
        // Asking for a block's place lays it out, and everything before it.
        const QTextBlock block = doc->findBlock(std::min(end - 1, m_relayout.reached + m_relayout.step));
        m_relayout.bottom = std::max(m_relayout.bottom, layout->blockBoundingRect(block).bottom());
        m_relayout.reached = std::max(m_relayout.reached + 1, block.position() + block.length());
        const qint64 ns = took.nsecsElapsed();
        if (ns < relayoutBudgetNs / 8)
            m_relayout.step = std::min(1 << 20, m_relayout.step * 2);
        else if (ns > relayoutBudgetNs / 4)
            m_relayout.step = std::max(256, m_relayout.step / 2);
        // The page goes back to its top line once a screenful below that line is laid out.
        if (!m_relayout.placed && m_relayout.reached > m_relayout.topLine) {
            const std::optional<qreal> top = topLineY();
            if (top && m_relayout.bottom >= *top + screen)
                restoreTopLine();
        }
        if (budget.spent())
            break;
    }
    if (m_relayout.reached < end)
        return true;
    if (!m_relayout.placed)
        restoreTopLine();
    m_relayout.active = false;
    fitHeight();
    viewport()->update();
    return false;
}

void RichHtmlView::restoreTopLine()
{
    m_relayout.placed = true;
    viewport()->update();
    QAbstractScrollArea *page = scrollingPage();
    const QTextDocument *doc = document();
    const std::optional<qreal> top = topLineY();
    if (!page || !top)
        return;
    const qreal wanted = *top + m_relayout.topLineOffset;
    // Until the whole document is laid out its height is estimated from the part that is, and is at
    // least what the page needs to scroll to the line.
    const qreal estimate = m_relayout.bottom * doc->characterCount() / std::max(1, m_relayout.reached);
    const int height =
        int(std::ceil(std::max({estimate, wanted + page->viewport()->height(), m_relayout.bottom}))) +
        2 * frameWidth();
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
        // The page takes the new height now, so that it can scroll as far: the layouts between the
        // view and the page, then the page's scroll range.
        for (QWidget *above = parentWidget(); above && above != page->viewport(); above = above->parentWidget())
            if (above->layout())
                above->layout()->activate();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(page, &request);
    }
    QScrollBar *bar = page->verticalScrollBar();
    const int now = -mapTo(page->viewport(), QPoint(0, 0)).y();
    bar->setValue(bar->value() + int(std::lround(wanted - now)));
}

std::optional<qreal> RichHtmlView::topLineY() const
{
    const QTextDocument *doc = document();
    if (m_relayout.topLine < 0 || m_relayout.topLine >= doc->characterCount())
        return std::nullopt;
    const QTextBlock block = doc->findBlock(m_relayout.topLine);
    const QTextLine line = block.layout()->lineForTextPosition(m_relayout.topLine - block.position());
    if (!line.isValid())
        return std::nullopt;
    return doc->documentLayout()->blockBoundingRect(block).top() + line.y();
}

void RichHtmlView::stopRelayout()
{
    m_relayout = Relayout{};
}

void RichHtmlView::paintEvent(QPaintEvent *event)
{
    // Drawing the page's part of the view would lay the document out down to it in one pass.
    if (m_relayout.active && !m_relayout.placed)
        return;
    ReadingTextView::paintEvent(event);
}

bool RichHtmlView::eventFilter(QObject *watched, QEvent *event)
{
    // While a new width is laid out, the layout's own timer steps (which grow to 200,000 characters a
    // pass) are left out: the view steps it within its pass budget.
    if (m_relayout.active && event->type() == QEvent::Timer && watched == document()->documentLayout())
        return true;
    return ReadingTextView::eventFilter(watched, event);
}
