#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class AccountButton;
class QAbstractButton;
class QrCodeView;

// The QR dialog of one invitation code: the link as a QR code in a framed box, a hint, Cancel and Save.
class InviteQrDialog : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int boxSide = 232;
    static constexpr qreal saveRatio = 3.0;

    InviteQrDialog(const QString &code, const QString &link, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }
    const QString &link() const { return m_link; }
    QWidget *box() const { return m_box; }
    QrCodeView *codeView() const { return m_view; }
    AccountButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    // The box as drawn, at `ratio` pixels per logical pixel, as PNG bytes.
    QByteArray boxPng(qreal ratio) const;

  private:
    QString m_code;
    QString m_link;
    QWidget *m_box = nullptr;
    QrCodeView *m_view = nullptr;
    AccountButton *m_save = nullptr;
    QAbstractButton *m_cancel = nullptr;
};
