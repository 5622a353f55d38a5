#pragma once

#include "widgets/scaffold.h"

#include <QString>

#include <functional>

class QLabel;

// A screen whose real view is not built yet: the page frame with its title and a back button in the app
// bar, and the title again in the middle. It can always be left: its back button, Escape and the mouse's
// back button ask to leave (leaveRequested); whoever opened it closes it. It takes the keyboard when it
// shows, so Escape reaches it rather than the page below. Its title is asked again when the language changes.
class ScreenPlaceholder : public BaseScaffold
{
    Q_OBJECT

  public:
    explicit ScreenPlaceholder(std::function<QString()> title, QWidget *parent = nullptr);

  Q_SIGNALS:
    void leaveRequested();

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void applyTheme();

    QLabel *message_ = nullptr;
};
