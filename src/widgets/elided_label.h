#pragma once

#include <QLabel>

// A one-line plain-text label that ends in "…" when it is narrower than its text, instead of being cut at
// its edge. The full text stays the label's text (and its tool tip while it is cut).
class ElidedLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
};
