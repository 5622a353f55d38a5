#pragma once

#include <QComboBox>
#include <QPointer>
#include <optional>

class ModalRoute;

// A choice list in the program's look: drawn as an outlined field (the shape and colours of
// OutlinedTextField) holding the chosen entry and a drop-down arrow, and opening the program's own
// pop-up menu (CommonPopupMenu on a CommonPopupRoute) in the window instead of a separate list window,
// which a window manager may stack below the program or leave unpainted. The chosen entry carries a
// check mark. Keeps the QComboBox interface, so forms read and fill it as before.
class CommonDropdown : public QComboBox
{
    Q_OBJECT

  public:
    explicit CommonDropdown(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    bool isPopupOpen() const { return !m_route.isNull(); }
    // A label floating on the outline's top edge, as a labelled text field shows it.
    void setLabelText(std::optional<QString> label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    int boxTop() const;

    QPointer<ModalRoute> m_route;
    std::optional<QString> m_label;
    bool m_hovered = false;
};
