/*
 * Shows a list of pictures as a strip that slides sideways by timer, drag or call, with a row of
 * dots for the position. Both next() and previous() end in slideTo(), which records the move and
 * starts m_slide; its ticks call layoutPages(), the one place that gives the pages their x. A drag
 * goes through the same method by way of m_drag, so moves are ignored while m_slide runs and
 * slideTo() clears the drag. The pictures and the dots let the mouse through, so presses reach the
 * banner itself.
 */
#include "pages/home/carousel_banner.h"

#include "l10n/app_localizations.h"
#include "pages/home/more_links.h"
#include "pages/home/user_subscription_card_kit.h"
#include "widgets/icon.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

// Named, not anonymous: the folder compiles in batches.
namespace carousel {

// A press that moves less than this is a tap; a drag past a fifth of the width turns the page.
constexpr qreal tapSlop = 8;

// What a banner shows while its picture is not there: a spinner while it loads, the broken-picture
// mark and "Loading failed" once it failed.
class ImageStateBox : public QWidget
{
  public:
    // Starts in the loading look; setFailed() switches it. The spinner is a child widget, so the
    // box paints just its background and, once failed, the mark and the text.
    ImageStateBox(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_spinner = new HomeCardSpinner(28, 2, this);
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
        setFailed(false);
    }

    void setFailed(bool failed)
    {
        m_failed = failed;
        m_spinner->setVisible(!failed);
        update();
    }

  protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }

    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        const ColorScheme &colors = theme.colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(box, style::withOpacity(colors.surfaceContainer, 0.3));
        if (!m_failed)
            return;
        const QFont font = theme.font(style::TextRole::bodySmall);
        const QFontMetrics metrics(font);
        // The icon (32), a gap (8) and one line of text are centred as one block. In a box 145
        // high with a text line of 17 the block is 57 high and starts at 44; the text starts 40
        // below that, at 84.
        const int block = 32 + 8 + metrics.height();
        const qreal top = (height() - block) / 2.0;
        paintIcon(painter, Icons::image_not_supported, QRectF((width() - 32) / 2.0, top, 32, 32),
                      colors.onSurfaceVariant);
        painter.setFont(font);
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(QRectF(0, top + 40, width(), metrics.height()), Qt::AlignCenter,
                         appLocalizations().loadingFailed());
    }

  private:
    qreal m_radius;
    bool m_failed = false;
    HomeCardSpinner *m_spinner = nullptr;
};

QEasingCurve slideCurve()
{
    // layoutPages() puts the slide's progress through this curve itself, so the value of m_slide
    // is not yet a share of the width.
    return style::motion::easing(style::motion::Curve::fastOutSlowIn);
}

} // namespace carousel


// ---- SmartNetworkImage ----

SmartNetworkImage::SmartNetworkImage(const QString &imageUrl, qreal radius, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image = new NetworkImage(this);
    m_image->setFit(NetworkImage::Fit::fill);
    m_image->setCornerRadius(radius);
    auto *fallback = new carousel::ImageStateBox(radius, nullptr);
    m_image->setFallback(fallback);
    // Connected before setSource(), so that a change of state during that call is not missed. The
    // state is also read once afterwards, which covers one reached without a signal. The box is
    // the context object, so the connection ends with it.
    connect(m_image, &NetworkImage::stateChanged, fallback,
            [fallback](NetworkImage::State state) { fallback->setFailed(state == NetworkImage::State::failed); });
    m_image->setSource(imageUrl);
    fallback->setFailed(m_image->state() == NetworkImage::State::failed);
}

void SmartNetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the picture, so it has to be fitted to the new size here.
    m_image->setGeometry(rect());
}

// ---- The dots ----

class CarouselBanner::Dots : public QWidget
{
  public:
    explicit Dots(QWidget *parent) : QWidget(parent), m_change(style::more::dotChange)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&m_change, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
        // A value of 1 is the end of a change: the first paint shows the current dot at full size.
        m_change.setValue(1);
    }

    void setCount(int count)
    {
        m_count = count;
        // One dot is large and the others small, with a margin on both sides. During a change one
        // dot grows by what another loses, so the sum stays the same and the width can be fixed
        // here. With no items, std::max keeps the first term from going negative.
        const int slot = style::more::dot + 2 * style::more::dotMargin;
        setFixedSize(slot * std::max(0, count - 1) + style::more::dotActive + 2 * style::more::dotMargin,
                     style::more::dotActive + 4);
    }

    void setCurrent(int index)
    {
        // Without this return, setting the same index again would make the current dot grow from
        // small once more.
        if (index == m_current)
            return;
        m_previous = m_current;
        m_current = index;
        m_change.forward(0);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &colors = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal t = m_change.value();
        qreal x = 0;
        const qreal middle = (style::more::dotActive) / 2.0 + 1;
        for (int i = 0; i < m_count; ++i) {
            // Runs from 0 for a small dot to 1 for the current one, and drives both size and
            // colour. At t = 0.25 the new dot has grown by a quarter, while the old one stands at
            // 0.75. Since x advances by the size drawn, the dots between these two shift a little
            // during the change.
            qreal grown = 0;
            if (i == m_current)
                grown = t;
            else if (i == m_previous)
                grown = 1 - t;
            const qreal size = style::more::dot + (style::more::dotActive - style::more::dot) * grown;
            const QColor fill = style::lerpColor(style::withOpacity(Qt::white, 0.7), colors.primary, grown);
            x += style::more::dotMargin;
            const QRectF dot(x, middle - size / 2, size, size);
            paintSoftShadow(painter, dot, size / 2, style::withOpacity(Qt::black, 0.2), 4, 1, 0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(dot);
            x += size + style::more::dotMargin;
        }
    }

  private:
    int m_count = 0;
    int m_current = 0;
    int m_previous = -1;
    Animation m_change;
};

// ---- CarouselBanner ----

CarouselBanner::CarouselBanner(QList<Carousel> items, QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_slide(style::more::slide)
{
    setObjectName(QStringLiteral("carouselBanner"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < m_items.size(); ++i) {
        auto *page = new SmartNetworkImage(m_items.at(i).carouselimages, style::more::bannerRadius, this);
        page->setObjectName(QStringLiteral("carouselPage%1").arg(i));
        m_pages.append(page);
    }
    m_dots = new Dots(this);
    m_dots->setCount(int(m_items.size()));
    m_dots->setVisible(showsDots());
    // Connected after the pages and m_dots exist, as layoutPages() uses both. The value is then
    // set to 1, the end of a slide, so the strip starts at rest.
    connect(&m_slide, &Animation::valueChanged, this, [this] { layoutPages(); });
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    m_slide.setValue(1);
    syncStripHeight();
}

CarouselBanner::~CarouselBanner() = default;

QSize CarouselBanner::sizeHint() const
{
    return {400, m_stripHeight + style::more::bannerShadowRoom};
}

// The strip may get as narrow as its container wants; the height is the one that syncStripHeight()
// fixes.
QSize CarouselBanner::minimumSizeHint() const
{
    return {0, m_stripHeight + style::more::bannerShadowRoom};
}

// Takes the height that goes with the window's width and stops when it is unchanged. m_stripHeight
// is stored before setFixedHeight(), because the resize this causes can come back here through
// resizeEvent() and must then find nothing left to do.
void CarouselBanner::syncStripHeight()
{
    const int height = carouselStripHeight(window()->width());
    if (height == m_stripHeight)
        return;
    m_stripHeight = height;
    setFixedHeight(m_stripHeight + style::more::bannerShadowRoom);
    updateGeometry();
    layoutPages();
}

void CarouselBanner::next()
{
    if (m_items.size() > 1)
        slideTo(int((m_currentIndex + 1) % m_items.size()), 1);
}

// Adding the size before the modulo keeps the index from going negative: with 3 banners, index 0
// gives (0 + 3 - 1) % 3 = 2. The direction is passed separately, so that this wrap from 0 to 2
// still moves backwards.
void CarouselBanner::previous()
{
    if (m_items.size() > 1)
        slideTo(int((m_currentIndex + m_items.size() - 1) % m_items.size()), -1);
}

void CarouselBanner::activateCurrent()
{
    // m_currentIndex is 0 for an empty list too, so at() must not be reached then.
    if (m_items.isEmpty())
        return;
    const QString link = m_items.at(m_currentIndex).carouseladdress;
    if (!link.isEmpty())
        openMoreLink(link, this, MessageTone::themeError);
}

// The ends and the direction of the move are set before m_slide starts, because its ticks lay out
// the pages from them. Direction 1 brings the new page in from the right, -1 from the left.
// m_currentIndex changes at the start of the slide, so a tap during it opens the incoming banner.
void CarouselBanner::slideTo(int index, int direction)
{
    m_from = m_currentIndex;
    m_direction = direction;
    m_currentIndex = index;
    m_drag = 0;
    m_slide.forward(0);
    m_dots->setCurrent(index);
    layoutPages();
    Q_EMIT currentIndexChanged(index);
}

// Gives an x to the pages that take part in the slide or drag at hand, or to the current one alone
// at rest. Pages left without an x are hidden.
void CarouselBanner::layoutPages()
{
    const int w = width();
    const int h = m_stripHeight;
    const bool sliding = m_slide.isAnimating();
    const qreal t = carousel::slideCurve().valueForProgress(m_slide.value());
    for (int i = 0; i < m_pages.size(); ++i) {
        SmartNetworkImage *page = m_pages.at(i);
        std::optional<qreal> x;
        if (sliding) {
            // The two pages stay edge to edge: at width 400, direction 1 and t = 0.25, the leaving
            // page is at -100 and the incoming one at 300. With direction -1 they are at 100 and
            // -300.
            if (i == m_from)
                x = -m_direction * t * w;
            else if (i == m_currentIndex)
                x = m_direction * (1 - t) * w;
        } else if (i == m_currentIndex) {
            // At rest m_drag is 0 and the page fills the strip. With two banners the next and the
            // previous page are the same one, and the sign of m_drag picks its side: at width 400
            // a drag of -100 puts it at 300, a drag of 100 at -300.
            x = m_drag;
        } else if (m_drag < 0 && m_items.size() > 1 && i == (m_currentIndex + 1) % m_items.size()) {
            x = w + m_drag;
        } else if (m_drag > 0 && m_items.size() > 1 &&
                   i == (m_currentIndex + m_items.size() - 1) % m_items.size()) {
            x = -w + m_drag;
        }
        if (x) {
            page->setGeometry(int(std::lround(*x)), 0, w, h);
            page->show();
        } else {
            page->hide();
        }
    }
    m_dots->move((w - m_dots->width()) / 2, h - style::more::dotBottom - m_dots->height());
    m_dots->raise();
    // The banner paints the shadows where the pages are, so it has to repaint when they move.
    update();
}

void CarouselBanner::paintEvent(QPaintEvent *)
{
    // The shadows of the banners on screen; the pictures paint over them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor shadow = style::withOpacity(Qt::black, style::Theme::current().isDark() ? 0.3 : 0.1);
    for (SmartNetworkImage *page : std::as_const(m_pages)) {
        if (page->isVisible())
            paintSoftShadow(painter, QRectF(page->geometry()), style::more::bannerRadius, shadow, 8, 2, 0);
    }
}

void CarouselBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncStripHeight();
    // syncStripHeight() lays out the pages just when the height changed; a change of width alone
    // needs this call.
    layoutPages();
}

bool CarouselBanner::event(QEvent *event)
{
    // The strip follows the window's width, which its own width does not tell.
    if (event->type() == QEvent::ParentChange)
        syncStripHeight();
    return QWidget::event(event);
}

void CarouselBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncStripHeight();
    // A widget already counts as visible when it gets its show event, so the isVisible() test in
    // startAutoAdvance() passes.
    startAutoAdvance();
}

void CarouselBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopAutoAdvance();
}

// Does nothing with fewer than two banners, during a press or while hidden, so callers need not
// test for these. If the strip is shown during a press, the timer waits for the release.
void CarouselBanner::startAutoAdvance()
{
    if (m_items.size() < 2 || m_pressAt || !isVisible())
        return;
    m_autoAdvance = appClock().startRepeating(style::more::autoAdvance, [this] { next(); });
}

void CarouselBanner::stopAutoAdvance()
{
    m_autoAdvance.cancel();
}

void CarouselBanner::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Held banners stay put.
    m_pressAt = event->position();
    stopAutoAdvance();
}

void CarouselBanner::mouseMoveEvent(QMouseEvent *event)
{
    // A press during a slide does not take hold of the pages; m_drag stays 0 until the slide has
    // ended.
    if (!m_pressAt || m_items.size() < 2 || m_slide.isAnimating())
        return;
    // One width is the limit, because there the neighbour fills the strip.
    m_drag = std::clamp(event->position().x() - m_pressAt->x(), -qreal(width()), qreal(width()));
    layoutPages();
}

void CarouselBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return QWidget::mouseReleaseEvent(event);
    const qreal moved = event->position().x() - m_pressAt->x();
    // Cleared after the distance is taken, and before startAutoAdvance() below, which refuses to
    // start while a press is recorded.
    m_pressAt.reset();
    // Both distances must be small. m_drag stays 0 with a single banner or during a slide, and
    // there the pointer's own distance keeps a long swipe from counting as a tap.
    if (std::abs(moved) < carousel::tapSlop && std::abs(m_drag) < carousel::tapSlop) {
        m_drag = 0;
        layoutPages();
        if (rect().contains(event->position().toPoint()))
            activateCurrent();
    } else if (m_items.size() > 1 && std::abs(m_drag) > width() / 5.0) {
        // At width 400 the drag has to pass 80; at exactly 80 the banner returns to its place. A
        // drag to the left is negative and brings in the next banner.
        if (m_drag < 0)
            next();
        else
            previous();
    } else {
        m_drag = 0;
        layoutPages();
    }
    startAutoAdvance();
}
