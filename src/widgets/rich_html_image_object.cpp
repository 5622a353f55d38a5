/*
 * Loads, sizes and paints the pictures of a rich text view, which stand in the document as single
 * characters whose image format carries a name with the index and a size. A load takes a slot from
 * loading to loaded or failed, and its answer queues a refresh that writes the new size into the
 * format, so that the document lays itself out again. The layout asks the handler object for that
 * size and has it paint from the slot's state. Slots and positions share one index, and the
 * positions must be taken anew when the text changes.
 */
#include "widgets/rich_html_image_object.h"

#include "l10n/app_localizations.h"
#include "widgets/animation_clock.h"
#include "widgets/icon.h"
#include "widgets/network_image.h"
#include "widgets/style_tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <algorithm>
#include <cmath>

// The state changes before the refresh because shownSize reads it: the place becomes a loading box
// first, and then the request goes out. The index isn't checked here, so the caller has to pass a
// valid one.
void RichHtmlView::loadImage(int index)
{
    ImageSlot &slot = m_images[size_t(index)];
    slot.state = ImageState::loading;
    slot.progress.reset();
    slot.image = QImage();
    refreshImage(index);
    startImageLoad(index);
}

DecodeTarget RichHtmlView::imageTarget() const
{
    return DecodeTarget(DecodeTarget::Fit::column, QSizeF(contentWidth(), 0), devicePixelRatioF());
}

// Leaves the slot's state alone, so a picture already loaded stays on show while another copy of
// it is fetched. The retry count and the generation are copied now and compared with the view's
// own when something arrives.
void RichHtmlView::startImageLoad(int index)
{
    ImageSlot &slot = m_images[size_t(index)];
    const DecodeTarget target = imageTarget();
    slot.decodeTarget = target;
    const int retries = slot.retries;
    QPointer<RichHtmlView> self(this);
    const quint64 generation = m_generation;
    m_loadsInFlight.insert(index);
    // Whether an answer or a step of the download still belongs to this image's current load.
    const auto current = [self, index, retries, generation] {
        return self && self->m_generation == generation && index < int(self->m_images.size()) &&
               self->m_images[size_t(index)].retries == retries;
    };
    const auto progress = [self, index, current](qint64 received, qint64 total) {
        // Steps for a picture that is already on show are dropped, as it has no ring to move. The
        // check for a living view comes first, since the rest reads through it.
        if (!current() || self->m_images[size_t(index)].state != ImageState::loading)
            return;
        ImageSlot &slot = self->m_images[size_t(index)];
        slot.progress = std::clamp(qreal(received) / qreal(total), 0.0, 1.0);
        self->viewport()->update(self->imageArea(index));
    };
    ImageLoader::instance().load(slot.url, httpHeadersForRichHtmlImage(slot.url), target, this,
                                 [self, index, retries, generation](const ImageLoader::Result &result) {
                                     // A new generation may use the same index for another
                                     // picture, so nothing of the view is touched before this
                                     // test.
                                     if (!self || self->m_generation != generation ||
                                         index >= int(self->m_images.size()))
                                         return;
                                     // Done before the retry count is compared: an answer
                                     // overtaken by a retry loses its picture, but it still clears
                                     // its mark and wakes the timer for loads that wait.
                                     if (self->m_loadsInFlight.remove(index) && !self->m_loadQueue.empty() &&
                                         !self->m_workTimer.isActive())
                                         self->m_workTimer.start();
                                     ImageSlot &slot = self->m_images[size_t(index)];
                                     if (slot.retries != retries)
                                         return;
                                     // The fade has to be decided while the state is still the old
                                     // one; once it is set to loaded, a first picture and a
                                     // sharper copy look the same.
                                     if (result.ok) {
                                         // A picture shown for the first time fades in; a sharper copy of
                                         // one already shown replaces it as it is.
                                         if (slot.state != ImageState::loaded)
                                             self->startFadeIn(index);
                                         slot.image = result.image;
                                         slot.natural = result.natural;
                                         slot.scalable = result.scalable;
                                         slot.state = ImageState::loaded;
                                     } else if (slot.state != ImageState::loaded) {
                                         // Only a picture that was never shown turns into the
                                         // error box. When fetching another copy fails, the old
                                         // one stays.
                                         slot.state = ImageState::failed;
                                     }
                                     self->queueImageRefresh(index);
                                     Q_EMIT self->imageStateChanged(index);
                                 },
                                 progress);
}

// The animation only asks for repaints; paintImageBox reads its value as the opacity. It deletes
// itself when finished, and the generation check keeps a fade left from an earlier document from
// repainting places in the new one.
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
    // Makes the earlier load out of date: one sent at count 0 finds 1 here when it answers, and
    // its picture and progress are ignored.
    ++m_images[size_t(index)].retries;
    loadImage(index);
}

// Gives the width lost to the tables around a position, summed from the innermost frame outwards.
// Example: two columns, border 1, cell padding 8, no margins, table padding or spacing, and beside
// the place a fixed column of 4 with its padding set to 0. That takes 2 + 16 + 4 = 22, so a page
// of 600 leaves 578.
qreal RichHtmlView::insetAt(int position) const
{
    // Every table around the place takes its borders, its spacing, the padding of the cell the place
    // is in and the fixed-width cells beside it (the bars of boxes and quotes).
    qreal inset = 0;
    QTextCursor at(document());
    at.setPosition(position);
    // The root frame has no parent and ends the walk, so its margins are not counted. Frames that
    // are not tables are passed over.
    for (QTextFrame *frame = at.currentFrame(); frame && frame->parentFrame(); frame = frame->parentFrame()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        const QTextTableFormat format = table->format();
        // Spacing lies between the columns and at both outer edges: three columns with a spacing
        // of 2 take 4 * 2 = 8.
        inset += format.leftMargin() + format.rightMargin() + 2 * (format.border() + format.padding()) +
                 format.cellSpacing() * (table->columns() + 1);
        const QTextTableCell cell = table->cellAt(position);
        const auto paddingOf = [&format](const QTextTableCellFormat &cellFormat, QTextFormat::Property side) {
            // A side set to 0 on the cell counts as 0. Reading the property without this test
            // would give 0 for an unset side as well and lose the table's own padding.
            return cellFormat.hasProperty(side) ? cellFormat.doubleProperty(side) : format.cellPadding();
        };
        const QTextTableCellFormat own = cell.format().toTableCellFormat();
        inset += paddingOf(own, QTextFormat::TableCellLeftPadding) +
                 paddingOf(own, QTextFormat::TableCellRightPadding);
        const QList<QTextLength> widths = format.columnWidthConstraints();
        for (int column = 0; column < table->columns() && column < widths.size(); ++column) {
            // The place's own column is the room being measured, and columns without a fixed
            // length have no width that could be taken off here.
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
    // A picture's own size is its size on the page, at every scale; it is decoded at that size times the
    // device pixel ratio.
    QSizeF natural = QSizeF(slot.natural.isEmpty() ? slot.image.size() : slot.natural);
    // Pictures are only ever made smaller. The huge height leaves the width as the sole limit:
    // 1200 x 800 on a line of 600 becomes 600 x 400, while 200 x 100 stays as it is.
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
    // Sized in device pixels but painted in page units: a box of 300 x 140 at a ratio of 2 gets
    // 600 x 280 pixels. At least one pixel is kept because a painter can't work on an empty image,
    // and the fill is needed because new image memory is uninitialised.
    QImage image((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintImageBox(painter, QRectF(QPointF(0, 0), size), index);
    return image;
}

// Paints whatever the slot's state calls for into the box, so a change of state without a change
// of size needs no new format. Each way out restores the painter, which the document goes on
// using.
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
        // Intersecting keeps the clip already set on the painter, so the picture can't spill over
        // the area being painted.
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
        // From twelve o'clock round as far as the picture has come; an open ring while its size is unknown.
        const qreal sweep = slot.progress ? *slot.progress : 0.75;
        // Angles are in sixteenths of a degree and negative ones run clockwise: a quarter of the
        // download gives -1440, which is 90 degrees.
        painter.drawArc(ring, 90 * 16, -int(std::lround(sweep * 360 * 16)));
        painter.restore();
        return;
    }
    QPainterPath path;
    // Moved in by half the pen's width, so the outline of 1 lies wholly inside the box.
    path.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), style::radius::small, style::radius::small);
    painter.fillPath(path, style::withOpacity(c.errorContainer, 0.6));
    painter.setPen(QPen(style::withOpacity(c.error, 0.4), 1));
    painter.drawPath(path);
    painter.setFont(theme.font(style::TextRole::bodySmall));
    painter.setPen(c.error);
    const QString failed = appLocalizations().imageFailedToLoad() +
                           (slot.alt.isEmpty() ? QString() : QStringLiteral(": ") + slot.alt);
    const qreal lineHeight = theme.lineHeight(style::TextRole::bodySmall);
    // The top given here is replaced below the icon; only the height counts. With a line height of
    // 16, the text starts at 32 and ends at 48, or at 68 with an alt text, which is just where the
    // retry row begins in the boxes of 72 and 92 from shownSize.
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
    // Icon, gap and label are centred as one group: 14 + 4 + 40 in a width of 600 starts at 300 -
    // 29 = 271.
    const qreal retryLeft = retry.center().x() - (retryIcon + retryGap + retryWidth) / 2;
    paintIcon(painter, Icons::refresh,
              QRectF(retryLeft, retry.center().y() - retryIcon / 2, retryIcon, retryIcon), c.primary);
    painter.drawText(QRectF(retryLeft + retryIcon + retryGap, retry.top(), retryWidth + 1, retry.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, retryText);
    painter.restore();
}

// Has to run after text is inserted or removed, since the positions are absolute. Resizing a
// picture changes only a format and leaves them valid.
void RichHtmlView::indexImages()
{
    m_imagePositions = imagePositionsIn(*document(), int(m_images.size()));
}

// An image that isn't in the document keeps -1, which the users of the positions read as having no
// place. If an index occurs more than once, the last place visited is kept.
std::vector<int> RichHtmlView::imagePositionsIn(const QTextDocument &document, int count)
{
    std::vector<int> positions(size_t(count), -1);
    RichHtmlDocumentBuilder::forEachImage(
        document, 0, document.characterCount(), count,
        [&positions](int index, int position) { positions[size_t(index)] = position; });
    return positions;
}

void RichHtmlView::refreshImage(int index, bool repaint)
{
    if (index >= int(m_imagePositions.size()) || m_imagePositions[size_t(index)] < 0)
        return;
    const QSizeF size = shownSize(index);
    QTextCursor cursor(document());
    cursor.setPosition(m_imagePositions[size_t(index)]);
    // The cursor reports the format of the character before it, so it must stand one past the
    // image; the selection also limits the new format to that one character.
    cursor.setPosition(m_imagePositions[size_t(index)] + 1, QTextCursor::KeepAnchor);
    QTextImageFormat image = cursor.charFormat().toImageFormat();
    if (!image.isValid())
        return;
    // The box is drawn from the image's state when it is painted: an unchanged size needs a repaint only.
    if (qFuzzyCompare(image.width(), size.width()) && qFuzzyCompare(image.height(), size.height())) {
        if (repaint)
            viewport()->update(imageArea(index));
        return;
    }
    // Changes are made to the format read from the document because setting it replaces the old
    // one whole: without the image's name, drawObject could not find the slot again.
    image.setWidth(size.width());
    image.setHeight(size.height());
    cursor.setCharFormat(image);
}

// Covers the whole block the image stands in, in viewport coordinates and cut to the visible part.
// It is empty for an image without a place or out of view, and updating an empty area does
// nothing.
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
    // Starting a running timer would begin its interval again, so a stream of calls could keep
    // putting off the pass.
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

// The handler belongs to one document's layout, so a newly shown document needs this call again;
// the object itself is made once and reused.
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
    // An unset width or height reads as 0, so such an image takes no room until refreshImage gives
    // it a size.
    return {std::max<qreal>(0, image.width()), std::max<qreal>(0, image.height())};
}

void RichHtmlImageObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                     const QTextFormat &format)
{
    // The name is the only link from the document back to the slot. A name of another scheme, or
    // an index past the current images, paints nothing.
    const int index = RichHtmlDocumentBuilder::imageIndexOf(format.toImageFormat().name());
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
