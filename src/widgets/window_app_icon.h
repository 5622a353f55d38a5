#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// The program's mark. An image at the asset path is used when the installation ships one; otherwise
// the mark is painted, so the window and the tray never show an empty icon.
namespace AppMark {

// The colour of the painted mark: `tint` names a tray variant ("blue", "green", "red"); none or
// "default" gives the neutral mark.
QColor color(const std::optional<QString> &tint);

// Paints the mark into `rect`.
void paint(QPainter &painter, const QRectF &rect, const QColor &color);

// The image at `assetPath` (relative paths are looked up beside the executable, then in the program's
// installed data folders, never in the working directory: a file there is anyone's); a null pixmap when
// there is none.
QPixmap loadAsset(const QString &assetPath);

// The asset when present, else the painted mark in `color`, at the common icon sizes.
QIcon icon(const QString &assetPath, const QColor &color);

} // namespace AppMark

// The application icon badge at the top of the side bar: the 34 x 34 mark, moved up by one pixel, on
// a tile with 8 pixels of padding in the surface-container-highest colour, a rounded superellipse of
// corner radius 14.
class AppIcon : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int iconSize = 34;
    static constexpr int padding = 8;
    static constexpr qreal cornerRadius = 14;

    explicit AppIcon(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QPixmap m_asset;
};
