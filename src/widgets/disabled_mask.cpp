/*
 * Greys out a widget through a graphics effect that takes its rendered picture, recolours it pixel
 * by pixel and draws the result in its place. Switching the look only installs or removes that
 * effect; the child stays in the layout throughout.
 */
#include "widgets/disabled_mask.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

class GreyEffect : public QGraphicsEffect
{
  public:
    using QGraphicsEffect::QGraphicsEffect;

  protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        // This format keeps colour channels unmultiplied by alpha, as maskedPixel() expects, and
        // lets each scan line be read as QRgb values.
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = DisabledMask::maskedPixel(line[x]);
        }
        painter->save();
        // The picture and its offset are already in device coordinates; the painter's own
        // transform would be applied a second time.
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }
};

} // namespace

DisabledMask::DisabledMask(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

QRgb DisabledMask::maskedPixel(QRgb pixel)
{
    // Straight (not premultiplied) channels on the 0..255 scale.
    const double grey = 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel) + 30;
    // Black becomes 30 and pure red 84 (54.2 + 30, rounded), while white reaches 285 and is
    // clamped to 255.
    const int value = std::clamp(int(std::lround(grey)), 0, 255);
    return qRgba(value, value, value, qAlpha(pixel));
}

void DisabledMask::setDisabledLook(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    // The child owns its effect, and Qt deletes the old one when another or null is set.
    m_child->setGraphicsEffect(disabled ? new GreyEffect(m_child) : nullptr);
}
