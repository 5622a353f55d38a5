/*
 * Encodes a text into a grid of modules once, when the view is constructed, and draws that grid on
 * every paint. Each paint works out the quiet zone afresh from the current size and theme, then
 * fills the dark modules over a white ground. A change of side or frame therefore needs no new
 * encoding. Without a grid the same paint draws an error panel.
 */
#include "widgets/qr_code_view.h"

#include "l10n/app_localizations.h"
#include "widgets/style_tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <memory>
#include <qrencode.h>

std::optional<QrMatrix> encodeQrCode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 asks for the smallest version that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(std::size_t(code->width) * std::size_t(code->width));
    // Bit 0 of a libqrencode module byte is its colour, 1 for dark; the higher bits describe the
    // module's role in the symbol, so they are masked off.
    for (std::size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

void paintQrCode(QPainter &painter, const QrMatrix &code, const QRectF &rect, qreal quietZone,
                 const QColor &moduleColor)
{
    if (code.size <= 0)
        return;
    const QRectF area = rect.adjusted(quietZone, quietZone, -quietZone, -quietZone);
    // The shorter side decides, so that modules stay square: in a 200 by 200 rect with a quiet
    // zone of 10, 25 modules are 180 / 25 = 7.2 wide.
    const qreal module = std::min(area.width(), area.height()) / code.size;
    // One path of all dark modules, so neighbours meet without hairline seams.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            if (code.dark(x, y))
                path.addRect(QRectF(area.left() + x * module, area.top() + y * module, module, module));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(path, moduleColor);
    painter.restore();
}

qreal qrQuietZone(int side, int modules, qreal minimum, qreal lightAround)
{
    if (modules <= 0)
        return minimum;
    // With a margin q the module is (side - 2q) / modules; q + lightAround >= quietModules modules gives:
    const int quiet = QrCodeView::quietModules;
    // For side 200, 25 modules and no light around, 800 / 33 gives about 24.2, which is four
    // modules of 6.06. With 16 of light around it is 400 / 33, about 12.1: together 28.1, four
    // modules of 7.03.
    const qreal needed = (quiet * qreal(side) - lightAround * modules) / (modules + 2 * quiet);
    return std::max(minimum, needed);
}

QrCodeView::QrCodeView(const QString &text, QWidget *parent)
    : QWidget(parent), m_text(text), m_code(encodeQrCode(text))
{
    setFixedSize(m_side, m_side);
    // Both the quiet zone and the error panel's colours depend on the theme, and both are worked
    // out in paintEvent, so a repaint is enough.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

void QrCodeView::setSide(int side)
{
    m_side = side;
    setFixedSize(side, side);
}

void QrCodeView::setLightThemeFrame(qreal margin)
{
    m_lightThemeFrame = std::max<qreal>(0, margin);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_code) {
        painter.fillRect(rect(), Qt::white);
        const qreal lightAround = style::Theme::current().isDark() ? 0 : m_lightThemeFrame;
        paintQrCode(painter, *m_code, QRectF(rect()),
                    qrQuietZone(std::min(width(), height()), m_code->size, quietZone, lightAround), Qt::black);
        return;
    }
    const ColorScheme &c = style::Theme::current().colors();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.errorContainer.isValid() ? c.errorContainer : c.error);
    painter.drawRoundedRect(QRectF(rect()), style::radius::small, style::radius::small);
    const qreal iconSide = 40;
    // The icon's lower edge lies on the middle of the view and the message starts 8 below it: at
    // 200 the icon spans 60 to 100, the text 108 to 192.
    const QRectF icon(width() / 2.0 - iconSide / 2, height() / 2.0 - iconSide, iconSide, iconSide);
    painter.setPen(QPen(c.error, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(icon.adjusted(3, 3, -3, -3));
    painter.drawLine(QPointF(icon.center().x(), icon.top() + 12),
                     QPointF(icon.center().x(), icon.center().y() + 3));
    painter.drawPoint(QPointF(icon.center().x(), icon.bottom() - 11));
    painter.setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    painter.setPen(c.error);
    painter.drawText(QRectF(8, height() / 2.0 + 8, width() - 16, height() / 2.0 - 16),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     appLocalizations().qrCodeGenerationFailed());
}
