#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class IconButton;
class QLabel;
class RichHtmlView;

// One notice in a dialog: a bell and the title (plain text), a divider, the body rendered under the
// notice rules (HTML, Markdown or plain text, sanitised), and a round close button floating at the
// bottom right. It is at most min(0.8 × the window's width, 800) wide and 0.8 × its height high.
class NoticeDialog : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int maxWidth = 800;

    NoticeDialog(const QString &title, const QString &content, QWidget *parent = nullptr);

    RichHtmlView *body() const { return m_body; }
    QString title() const;
    IconButton *closeButton() const { return m_close; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QSize viewSize() const;

    QLabel *m_title = nullptr;
    RichHtmlView *m_body = nullptr;
    IconButton *m_close = nullptr;
    QWidget *m_closeDisc = nullptr;
};

// Shows the dialog over the window of `context`; completes when it is closed (close button, a click
// outside or Escape).
QCoro::Task<> showNoticeDialog(QWidget *context, QString title, QString content);
