#pragma once

#include "widgets/accessible_control.h"
#include "widgets/fitted_dialog.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class Ink;

// The rows of an options dialog, painted in one widget: each row a radio button and its label (12 of
// padding on the left, 16 on the right, 8 between radio and label, at least 12 above and below the
// label, 56 high at least). Only the rows in view are drawn, so long lists stay cheap.
//
// A click on a row, or Enter or Space on the keyboard's current row, chooses the row. A click on the
// radio itself toggles: on a selected row it chooses nothing (radioToggledOff), on another row it
// chooses that row. Up, Down, Home, End, Page Up and Page Down move the current row. Assistive technology
// sees a list of radio buttons, the selected rows checked and the current one focused.
class OptionsList : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    OptionsList(QStringList labels, QList<int> selectedRows, QWidget *parent = nullptr);

    int rowCount() const { return int(labels_.size()); }
    bool isSelected(int row) const { return selected_.contains(row); }
    const QList<int> &selectedRows() const { return selected_; }
    // The row the keyboard acts on; -1 before any.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);

    QRect rowRect(int row) const;
    // The radio button's tap target in a row.
    QRect radioRect(int row) const;
    int rowAt(const QPoint &pos) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    int accessibleItemCount() const override { return rowCount(); }
    AccessibleItem accessibleItem(int index) const override;
    int accessibleCurrentItem() const override { return current_; }
    void doAccessibleItemAction(int index, const QString &action) override;

  Q_SIGNALS:
    void rowChosen(int row);
    // The radio of a selected row was clicked: the choice is none.
    void radioToggledOff(int row);
    void currentRowChanged(int row);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void relayoutRows(int width) const;
    int nextRow(int from, int step) const;
    void setHover(int row, bool onRadio);

    QStringList labels_;
    QList<int> selected_;
    int current_ = -1;
    int hoverRow_ = -1;
    bool hoverRadio_ = false;
    int pressRow_ = -1;
    bool pressRadio_ = false;
    Ink *ink_ = nullptr;
    int inkRow_ = -1;
    // Row tops for the width they were laid out at; one more entry for the bottom of the last row.
    mutable std::vector<int> tops_;
    mutable int laidOutWidth_ = -1;
};

// Lets the user pick one of a list of values with radio buttons. Choosing a row closes the dialog with
// the row's index; the radio of the selected row closes it with none. It opens scrolled so that the
// current value's row is at the top of the view, as far as the list allows. No actions; content
// padding 8 left and right, 16 above and below.
class OptionsDialog : public FittedDialog
{
    Q_OBJECT

  public:
    OptionsDialog(const QString &title, QStringList labels, QList<int> selectedRows,
                  QWidget *parent = nullptr);

    OptionsList *list() const { return list_; }

    // It closes (accepted()) with the chosen row's index (an int), or an invalid value for none.

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void scrollToSelected();
    void scheduleScrollToSelected();
    void ensureRowVisible(int row);

    OptionsList *list_ = nullptr;
    bool scrollPending_ = false;
};

// Shows an OptionsDialog over the window of `context`: the chosen option, or nothing when the dialog
// was dismissed or the selected option's radio was clicked. Rows whose option equals `value` show
// selected; a value among none of the options selects no row.
template <typename T>
QCoro::Task<std::optional<T>>
showOptionsDialog(QWidget *context, QString title, QList<T> options, std::optional<T> value,
                  std::function<QString(const T &)> textBuilder, DialogOptions dialogOptions = {})
{
    QStringList labels;
    QList<int> selected;
    for (int i = 0; i < options.size(); ++i) {
        labels << textBuilder(options[i]);
        if (value && options[i] == *value)
            selected << i;
    }
    auto *dialog = new OptionsDialog(title, labels, selected);
    auto shown = showCommonDialog<int>(context, dialog, dialogOptions);
    const std::optional<int> index = co_await std::move(shown);
    if (!index || *index < 0 || *index >= options.size())
        co_return std::nullopt;
    co_return options[*index];
}
