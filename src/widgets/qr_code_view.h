#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

// The modules of one QR code: `size` × `size` flags, row by row, true for a dark module.
struct QrMatrix
{
    int size = 0;
    std::vector<bool> modules{};

    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
    bool operator==(const QrMatrix &) const = default;
};

// `text` as UTF-8 bytes in byte mode, the smallest version that holds it, error correction level M;
// nothing when it does not fit any version.
std::optional<QrMatrix> encodeQrCode(const QString &text);

// Paints the code with square modules in `moduleColor` inside `rect`, leaving `quietZone` on every
// side (the background is the caller's).
void paintQrCode(QPainter &painter, const QrMatrix &code, const QRectF &rect, qreal quietZone,
                 const QColor &moduleColor);

// The margin inside a square of `side` that leaves a code of `modules` modules a light ground of at least
// `minimum` and, counting `lightAround` of light ground outside the square, of at least quietModules
// modules on every side.
qreal qrQuietZone(int side, int modules, qreal minimum, qreal lightAround);

// A QR code of a text, `side` × `side` logical pixels with a quiet zone of at least 10: black modules on
// white in every theme, since scanners read only dark modules on a light ground (the frame around it is
// the caller's and may follow the theme). The white reaches at least four modules out from the code, as
// scanners need: the quiet zone grows inside the view where the ground around it is not white. When the
// text does not fit a QR code it shows an error panel instead: the error container colour with an error
// mark and "QR code generation failed".
class QrCodeView : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int defaultSide = 200;
    static constexpr qreal quietZone = 10;
    // The light ground the QR standard asks for around a code, in modules.
    static constexpr int quietModules = 4;

    explicit QrCodeView(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    bool hasCode() const { return m_code.has_value(); }
    void setSide(int side);
    // The white the caller's frame lays around the view in a light theme (none in a dark one): it counts
    // towards the four modules.
    void setLightThemeFrame(qreal margin);

    QSize sizeHint() const override { return {m_side, m_side}; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QString m_text;
    std::optional<QrMatrix> m_code;
    int m_side = defaultSide;
    qreal m_lightThemeFrame = 0;
};
