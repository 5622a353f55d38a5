#pragma once

#include <QColor>
#include <QWidget>

// A 1-pixel line across the bottom card with half the gap of space above and below it.
class DashboardSectionDivider : public QWidget
{
    Q_OBJECT

  public:
    explicit DashboardSectionDivider(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setGap(double gap);
    QColor color() const { return m_color; }
    double gap() const { return m_gap; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QColor m_color;
    double m_gap = 8;
};
