#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>
#include <cmath>
#include <limits>
#include <optional>

// What a widget paints by itself (its children aside, unless `flags` draw them): each text with the colour
// and the font it is drawn in and the size its letters come out at, and the colours of its filled shapes and
// of its one-coloured pictures (icons).
class PaintLog : public QPaintDevice
{
  public:
    struct Text
    {
        QString text;
        QColor color;
        QFont font;
        // The height of an em as drawn, in the device's pixels: the size the font's faces are made at
        // (whole pixels) times the painter's vertical scale.
        qreal pixelSize = 0;
    };

    PaintLog() : m_engine(*this) {}

    void record(QWidget *widget, QWidget::RenderFlags flags = QWidget::RenderFlags())
    {
        texts.clear();
        colors.clear();
        // Through one painter, which a widget painting in steps of its own shares.
        QPainter painter(this);
        widget->render(&painter, QPoint(), QRegion(), flags);
    }

    QList<Text> texts;
    QList<QColor> colors;

    QPaintEngine *paintEngine() const override { return &m_engine; }

  protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4096;
        case PdmWidthMM:
        case PdmHeightMM:
            return 4096 * 254 / 960;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

  private:
    class Engine : public QPaintEngine
    {
      public:
        explicit Engine(PaintLog &log) : QPaintEngine(QPaintEngine::AllFeatures), m_log(log) {}

        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }

        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
            if (state.state() & DirtyBrush)
                m_brush = state.brush();
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }

        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            const qreal scale = std::hypot(m_transform.m12(), m_transform.m22());
            m_log.texts.append(
                {item.text(), m_pen.color(), item.font(), QFontInfo(item.font()).pixelSize() * scale});
        }
        void drawRects(const QRectF *, int) override { fill(); }
        void drawRects(const QRect *, int) override { fill(); }
        void drawPath(const QPainterPath &) override { fill(); }
        void drawPolygon(const QPointF *, int, PolygonDrawMode mode) override
        {
            if (mode != PolylineMode)
                fill();
        }
        void drawPolygon(const QPoint *, int, PolygonDrawMode mode) override
        {
            if (mode != PolylineMode)
                fill();
        }
        void drawPixmap(const QRectF &, const QPixmap &pixmap, const QRectF &) override
        {
            picture(pixmap.toImage());
        }
        void drawImage(const QRectF &, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
        {
            picture(image);
        }

      private:
        void fill()
        {
            if (m_brush.style() == Qt::SolidPattern && m_brush.color().alpha() > 0)
                m_log.colors.append(m_brush.color());
        }

        // A picture of one colour (its opaque pixels all alike) is an icon in that colour; photographs and
        // drawings of many colours are left alone.
        void picture(const QImage &image)
        {
            if (image.isNull() || image.width() * image.height() > 256 * 256)
                return;
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            std::optional<QRgb> only;
            for (int y = 0; y < pixels.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
                for (int x = 0; x < pixels.width(); ++x) {
                    if (qAlpha(line[x]) < 250)
                        continue;
                    if (only && *only != (line[x] | 0xFF000000))
                        return;
                    only = line[x] | 0xFF000000;
                }
            }
            if (only)
                m_log.colors.append(QColor::fromRgb(*only));
        }

        PaintLog &m_log;
        QPen m_pen;
        QBrush m_brush;
        QTransform m_transform;
    };

    mutable Engine m_engine;
};
