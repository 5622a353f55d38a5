#pragma once

#include "widgets/accessible_control.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QHBoxLayout;
class QVBoxLayout;
class WindowHeader;
class WindowResizeGrip;

// The program's one top-level window: frameless, with its own 40-pixel header above a body that holds
// the side bar and the page area, and overlays (the status toasts) above the body. It reports the
// platform's window events as signals for the window manager, and, while close interception is on,
// turns the close button (its own and the window manager's) into a closeRequested signal instead of
// closing. Assistive technology sees a frame named by the window's title.
class WindowContainer : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit WindowContainer(QWidget *parent = nullptr);
    ~WindowContainer() override;

    WindowHeader *header() const { return m_header; }
    QWidget *body() const { return m_body; }

    // The side bar at the left of the body (replacing the previous one, which is deleted); null
    // removes it.
    void setSideBar(QWidget *sideBar);
    // The page area filling the rest of the body (replacing and deleting the previous one).
    void setPageArea(QWidget *pageArea);
    QWidget *sideBar() const { return m_sideBar; }
    QWidget *pageArea() const { return m_pageArea; }

    // A widget laid over the whole body and kept on top (it masks itself to what it shows).
    void addOverlay(QWidget *overlay);
    // Keeps this much of the window's foot free of the body (the side bar, the pages and whatever
    // opens over them), for a bar an overlay docks there; 0 gives the body the whole height again.
    void setFootInset(int height);
    int footInset() const { return m_footInset; }

    bool isCloseIntercepted() const { return m_closeIntercepted; }
    void setCloseIntercepted(bool intercepted) { m_closeIntercepted = intercepted; }
    // What the header's close button does: the same as the window manager's close button.
    void requestClose();

    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }
    QString accessibleText() const override { return windowTitle(); }

  Q_SIGNALS:
    void moved(const QPoint &position);
    void resized(const QSize &size);
    void minimized();
    // Back from minimised.
    void restored();
    void focused();
    void blurred();
    void closeRequested();
    void maximizedChanged(bool maximized);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void layoutOverlays();
    void layoutGrips();
    // Whether the active window is this one's own (a dialog it opened).
    bool ownsActiveWindow() const;

    WindowHeader *m_header;
    QVBoxLayout *m_column;
    QWidget *m_body;
    QHBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_sideBar;
    QPointer<QWidget> m_pageArea;
    QList<QPointer<QWidget>> m_overlays;
    std::array<WindowResizeGrip *, 8> m_grips{};
    bool m_closeIntercepted = false;
    int m_footInset = 0;
};
