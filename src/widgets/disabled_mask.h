#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QWidget>
#include <functional>

// Greys its child out while disabled: every pixel becomes 0.2126 R + 0.7152 G + 0.0722 B + 30 in all three
// channels (clamped), alpha kept. The child stays the same widget, so its own state survives the switch.
class DisabledMask : public QWidget
{
    Q_OBJECT

  public:
    explicit DisabledMask(QWidget *child, QWidget *parent = nullptr);

    void setDisabledLook(bool disabled);
    bool hasDisabledLook() const { return m_disabled; }
    QWidget *child() const { return m_child; }

    // The colour a pixel is drawn in while disabled.
    static QRgb maskedPixel(QRgb pixel);

  private:
    QWidget *m_child;
    bool m_disabled = false;
};

// The remote-control ("TV") focus hooks: on the desktop they wrap nothing and never call back.
inline QWidget *tvActivateButton(QWidget *child, const std::function<void()> &onActivate)
{
    Q_UNUSED(onActivate);
    return child;
}
