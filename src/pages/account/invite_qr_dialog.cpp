/*
 * Lays out the QR code of an invitation link in a framed box with a hint below, and renders that
 * box to PNG bytes for saving. The image is taken from the live widget, so it shows the frame and
 * colours of the current theme.
 */
#include "pages/account/invite_qr_dialog.h"

#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "widgets/dialog_text_button.h"
#include "widgets/qr_code_view.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The framed box of the QR code: white in a light theme, the highest surface container in a dark one.
// The code inside stays black on white in both.
class QrBox : public QWidget
{
  public:
    explicit QrBox(QWidget *parent) : QWidget(parent)
    {
        // The fixed side also fixes the size of the saved image.
        setFixedSize(InviteQrDialog::boxSide, InviteQrDialog::boxSide);
    }

    static QColor background()
    {
        const style::Theme &theme = style::Theme::current();
        if (!theme.isDark())
            return Qt::white;
        const QColor highest = theme.colors().surfaceContainerHighest;
        // A colour scheme without that container colour falls back to the plain surface.
        return highest.isValid() ? highest : theme.colors().surface;
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::withOpacity(style::Theme::current().colors().outline, 0.2), 1));
        painter.setBrush(background());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

InviteQrDialog::InviteQrDialog(const QString &code, const QString &link, QWidget *parent)
    : QWidget(parent), m_code(code), m_link(link)
{
    setObjectName(QStringLiteral("inviteQrBody"));
    setFixedWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_box = new QrBox(this);
    m_box->setObjectName(QStringLiteral("qrBox"));
    auto *inner = new QVBoxLayout(m_box);
    constexpr int boxMargin = 16;
    inner->setContentsMargins(boxMargin, boxMargin, boxMargin, boxMargin);
    m_view = new QrCodeView(link, m_box);
    // White up to the box's 1-pixel border.
    m_view->setLightThemeFrame(boxMargin - 1);
    inner->addWidget(m_view, 0, Qt::AlignCenter);
    column->addWidget(m_box, 0, Qt::AlignHCenter);
    auto *hint = accountLabel(appLocalizations().scanQrCodeOrSaveImage(), style::TextRole::bodySmall, this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    setAccountLabelColor(hint, style::Theme::current().colors().onSurfaceVariant);
    column->addWidget(hint);
    // Both buttons are made without a parent and are not placed in this column; whoever shows the
    // dialog has to fetch them through the accessors and give them a place.
    m_cancel = new DialogTextButton(appLocalizations().cancel());
    m_cancel->setObjectName(QStringLiteral("qrCancel"));
    m_save = new AccountButton(AccountButton::Look::text, appLocalizations().save(), Icons::save);
    m_save->setObjectName(QStringLiteral("qrSave"));
    m_save->setCompact(true);
}

QByteArray InviteQrDialog::boxPng(qreal ratio) const
{
    // The 232-pixel box at a ratio of 3 gives an image 696 pixels square.
    QImage image((QSizeF(m_box->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before rendering, so the painter scales logical coordinates itself and the box is
    // redrawn at full resolution, not enlarged from screen pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory. Clearing it also leaves the corners outside the
    // rounded frame transparent.
    image.fill(Qt::transparent);
    // The QR code is a child widget of the box, so the image would show an empty frame without
    // DrawChildren.
    m_box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
