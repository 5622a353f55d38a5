#pragma once

#include <QWidget>

class CommonDialog;
class QAbstractButton;
class QLabel;

// What a start shows instead of a window of its own when it must not run: a copy of the program holds the
// profile but does not answer, or no place can hold the lock that keeps a second copy off. It says why
// in the dialogs' frame, and its one action, "Exit", closes it. A copy that runs is left as it is.
class RunningCopyNotice : public QWidget
{
    Q_OBJECT

  public:
    // Says that a running copy does not answer.
    explicit RunningCopyNotice(QWidget *parent = nullptr);
    // Says `message`.
    explicit RunningCopyNotice(const QString &message, QWidget *parent = nullptr);

    CommonDialog *frame() const { return m_frame; }
    QLabel *messageLabel() const { return m_message; }
    QAbstractButton *exitButton() const { return m_exit; }

  private:
    CommonDialog *m_frame = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_exit = nullptr;
};
