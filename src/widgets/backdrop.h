#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QPainter;
class QWidget;

// A widget whose background its descendants may paint under themselves. Painted so, a descendant is
// opaque to the repaint manager, and a repaint of it (a step of an animation) draws nothing behind it:
// not the widgets between, not this one.
class BackdropSource
{
  public:
    virtual ~BackdropSource() = default;
    // The widget the background belongs to.
    virtual QWidget *backdropWidget() = 0;
    // Paints the background of `rect` (in the widget's coordinates, as the painter is).
    virtual void paintBackdrop(QPainter &painter, const QRect &rect) const = 0;
    // Changes whenever the background does (a new size or theme), so that descendants draw their part of
    // it again.
    virtual quint64 backdropGeneration() const = 0;
};

// What a descendant keeps of a source's background: the part under the rectangle it last painted (a step
// of an animation paints the same one again and again), drawn once and blitted on every paint of that
// rectangle. While it has a source its owner is opaque to the repaint manager (and must paint all of
// itself).
class Backdrop
{
  public:
    explicit Backdrop(QWidget *owner) : m_owner(owner) {}

    // None: the owner is drawn over its parents again.
    void setSource(BackdropSource *source);
    bool hasSource() const { return m_source && m_sourceWidget; }
    // Paints the source's background under `rect` of the owner; without a source nothing.
    void paint(QPainter &painter, const QRect &rect);

  private:
    struct Key
    {
        quint64 generation = 0;
        QPoint offset;
        QRect part;
        qreal ratio = 0;

        bool operator==(const Key &) const = default;
    };

    QWidget *m_owner;
    BackdropSource *m_source = nullptr;
    QPointer<QWidget> m_sourceWidget;
    Key m_key;
    QImage m_picture;
};
