#pragma once

#include "common/clock.h"
#include "models/remote_config.h"
#include "widgets/animation_clock.h"
#include "widgets/network_image.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class HomeCardSpinner;

// A picture from the image cache stretched over its box, with a box of its own while it loads (a
// spinner on a faint surface) and when it fails (a broken-picture mark and "Loading failed").
class SmartNetworkImage : public QWidget
{
    Q_OBJECT

  public:
    SmartNetworkImage(const QString &imageUrl, qreal radius, QWidget *parent = nullptr);

    NetworkImage *image() const { return m_image; }
    NetworkImage::State state() const { return m_image->state(); }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    NetworkImage *m_image = nullptr;
};

// The strip of banners at the top of the More page: one banner fills the width at a time. With more than
// one it wraps around, advances by itself every 4 s (an 800 ms slide) while shown and not held, follows
// drags, and shows a row of dots with the current one larger. A tap opens the banner's link, when it
// has one. The strip is 145 high in a window at least 400 wide, else 100.
class CarouselBanner : public QWidget
{
    Q_OBJECT

  public:
    explicit CarouselBanner(QList<Carousel> items, QWidget *parent = nullptr);
    ~CarouselBanner() override;

    const QList<Carousel> &items() const { return m_items; }
    int currentIndex() const { return m_currentIndex; }
    int stripHeight() const { return m_stripHeight; }
    bool isAutoAdvancing() const { return m_autoAdvance.isActive(); }
    bool showsDots() const { return m_items.size() > 1; }
    // The banner pictures, in order.
    QList<SmartNetworkImage *> pages() const { return m_pages; }

    // Slides to the next banner (wrapping around) or the previous one; nothing with one banner.
    void next();
    void previous();
    // Acts as a tap on the banner on display.
    void activateCurrent();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  Q_SIGNALS:
    void currentIndexChanged(int index);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

  private:
    class Dots;

    void slideTo(int index, int direction);
    void layoutPages();
    void syncStripHeight();
    void startAutoAdvance();
    void stopAutoAdvance();

    QList<Carousel> m_items;
    QList<SmartNetworkImage *> m_pages;
    Dots *m_dots = nullptr;
    int m_currentIndex = 0;
    int m_stripHeight = 0;
    // The slide between two banners: `m_from` leaves towards `-m_direction`, the current one comes in.
    Animation m_slide;
    int m_from = 0;
    int m_direction = 1;
    Timer m_autoAdvance;
    std::optional<QPointF> m_pressAt;
    qreal m_drag = 0;
};
