#include "widgets/window_app_icon.h"

#include "common/utils.h"
#include "widgets/card_paint.h"
#include "widgets/style_tokens.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

namespace AppMark {

QColor color(const std::optional<QString> &tint)
{
    const QString name = tint.value_or(QStringLiteral("default"));
    if (name == QLatin1String("blue"))
        return QColor(0x19, 0x76, 0xD2);
    if (name == QLatin1String("green"))
        return QColor(0x2E, 0x7D, 0x32);
    if (name == QLatin1String("red"))
        return QColor(0xC6, 0x28, 0x28);
    return QColor(0x45, 0x4F, 0x5A);
}

void paint(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(square, side * 0.24, side * 0.24);

    // Two crossing strokes: the link between the desktop and the remote end.
    QPen stroke(Qt::white, side * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    const qreal l = square.left() + side * 0.24;
    const qreal r = square.right() - side * 0.24;
    const qreal t = square.top() + side * 0.28;
    const qreal b = square.bottom() - side * 0.28;
    path.moveTo(l, b);
    path.lineTo(l, t);
    path.lineTo((l + r) / 2, (t + b) / 2 + side * 0.04);
    path.lineTo(r, t);
    path.lineTo(r, b);
    painter.drawPath(path);
    painter.restore();
}

QPixmap loadAsset(const QString &assetPath)
{
    QStringList candidates;
    if (QFileInfo(assetPath).isAbsolute()) {
        candidates << assetPath;
    } else {
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(assetPath);
        // The account's own data folder is where the program writes, not where it is installed.
        const QString written = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
            if (folder != written)
                candidates << QDir(folder).filePath(assetPath);
    }
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            QPixmap pixmap(candidate);
            if (!pixmap.isNull())
                return pixmap;
        }
    }
    return QPixmap();
}

QIcon icon(const QString &assetPath, const QColor &color)
{
    const QPixmap asset = loadAsset(assetPath);
    if (!asset.isNull())
        return QIcon(asset);
    QIcon result;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, side, side), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace AppMark

AppIcon::AppIcon(QWidget *parent)
    : QWidget(parent), m_asset(AppMark::loadAsset(Utils::getTrayIconPath(std::nullopt)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize AppIcon::sizeHint() const
{
    return QSize(iconSize + 2 * padding, iconSize + 2 * padding);
}

void AppIcon::paintEvent(QPaintEvent *)
{
    const ColorScheme &colors = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, sizeHint().width(), sizeHint().height());
    const QPainterPath shape = continuousRectPath(tile, CornerRadii::all(cornerRadius));
    const QColor fill =
        colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest : colors.surface;
    painter.fillPath(shape, fill);
    const QRectF mark(padding, padding - 1, iconSize, iconSize);
    if (!m_asset.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(mark, m_asset, QRectF(m_asset.rect()));
    } else {
        AppMark::paint(painter, mark, AppMark::color(std::nullopt));
    }
}
