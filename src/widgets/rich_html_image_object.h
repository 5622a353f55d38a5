#pragma once

#include "widgets/rich_html_view.h"

#include <QObject>
#include <QTextObjectInterface>

// Draws the images of a RichHtmlView's documents from the view's own list rather than from the
// documents' resources: a box is drawn when it is on screen, and an image that changes state costs no
// picture until then.
class RichHtmlImageObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    explicit RichHtmlImageObject(RichHtmlView *view) : QObject(view), m_view(view) {}
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

  private:
    RichHtmlView *m_view;
};
