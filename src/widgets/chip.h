#pragma once

#include "enums/enums.h"
#include "widgets/accessible_control.h"
#include "widgets/card_paint.h"
#include "widgets/keyboard_focus.h"

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

class Ink;

// The chip of keywords, log levels and resource actions: 32 high, corners of 8, an outline, the
// optional avatar icon (18, primary), the label in label large with 4 of padding on each side.
//   action: the whole chip is the button and calls onPressed.
//   delete: an input chip whose delete icon at the end calls onPressed; the chip itself takes no taps.
// The tap target is the chip itself, never enlarged. Assistive technology reads either as a button
// named by its label; the delete chip is described as what it does.
class CommonChip : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    CommonChip(const QString &label, std::function<void()> onPressed, ChipType type = ChipType::action,
               IconSource avatar = {}, QWidget *parent = nullptr);

    QString label() const { return label_; }
    ChipType type() const { return type_; }
    // Where the delete icon is drawn (delete chips; empty otherwise).
    QRectF deleteIconRect() const;
    QRectF labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return label_; }
    QString accessibleDetail() const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { trigger(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    bool hitsAction(const QPointF &pos) const;
    void trigger();

    QString label_;
    std::function<void()> onPressed_;
    ChipType type_;
    IconSource avatar_;
    Ink *ink_ = nullptr;
    bool pressed_ = false;
    bool deleteHovered_ = false;
};
