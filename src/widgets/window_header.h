#pragma once

#include "widgets/icon.h"

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>
#include <optional>

// One painted icon button of the header, named to assistive technology after what its glyph shows a
// press does.
class WindowHeaderButton : public QAbstractButton
{
    Q_OBJECT

  public:
    enum class Glyph { pin, pinFilled, minimize, maximize, restore, close };

    explicit WindowHeaderButton(Glyph glyph, QWidget *parent = nullptr);

    Glyph glyph() const { return m_glyph; }
    void setGlyph(Glyph glyph);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    Glyph m_glyph;
    bool m_hovered = false;
};

// The window's own 40-pixel title bar: the title on a light tint of the secondary colour, a drag area
// (press and move to move the window, double-click to maximise or restore) and, at the right, the pin
// (always on top), minimise, maximise and close buttons. It acts on the window it sits in; the close
// button only asks (closeClicked), as the window's own close button does.
class WindowHeader : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int headerHeight = 40;

    explicit WindowHeader(QWidget *parent = nullptr);

    bool isMaximizedShown() const { return m_maximized; }
    bool isPinnedShown() const { return m_pinned; }

    WindowHeaderButton *pinButton() const { return m_pin; }
    WindowHeaderButton *minimizeButton() const { return m_minimize; }
    WindowHeaderButton *maximizeButton() const { return m_maximize; }
    WindowHeaderButton *closeButton() const { return m_close; }

    // Reads the maximised and always-on-top state of the window back from the platform.
    void syncWindowState();

    // Pin: asks for the opposite of the platform's current always-on-top state, then shows what the
    // platform reports (not what was asked for).
    void togglePin();
    void toggleMaximized();

    QSize sizeHint() const override;

    // Every icon the header's buttons draw, whichever state they show.
    static QList<IconName> icons();

  Q_SIGNALS:
    void closeClicked();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void updateGlyphs();

    WindowHeaderButton *m_pin;
    WindowHeaderButton *m_minimize;
    WindowHeaderButton *m_maximize;
    WindowHeaderButton *m_close;
    bool m_maximized = false;
    bool m_pinned = false;
    // Set while the window is moved by hand because the window manager cannot move it.
    std::optional<QPoint> m_dragOffset;
};
