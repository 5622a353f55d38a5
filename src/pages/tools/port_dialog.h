#pragma once

#include "widgets/fitted_dialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <array>

class CommonExpandIcon;
class DialogTextButton;
class OutlinedTextField;
class QAbstractButton;

namespace store {
class Store;
} // namespace store

// The five listening ports of the core in one form: the mixed port always, the port, SOCKS, redir and
// tproxy ports behind the expander. Submit (or Enter in a field) checks all five, opening the further
// fields when one of them is at fault, and writes the five together; Reset asks first and then writes
// 7892 and four zeros. The texts are read once, when the dialog opens.
class PortDialog : public FittedDialog
{
    Q_OBJECT

  public:
    enum Field { mixed, port, socks, redir, tproxy };
    static constexpr int fieldCount = 5;

    explicit PortDialog(store::Store &store, QWidget *parent = nullptr);

    OutlinedTextField *field(Field which) const { return fields_[which]; }
    bool isExpanded() const { return expanded_; }
    QAbstractButton *expandButton() const { return expand_; }
    DialogTextButton *resetButton() const { return reset_; }
    DialogTextButton *submitButton() const { return submit_; }

    void setExpanded(bool expanded);
    // Writes and closes when every field passes; otherwise shows the messages and stays.
    void submit();
    QCoro::Task<> reset();

  private:
    struct Parts
    {
        QWidget *form = nullptr;
        QAbstractButton *expand = nullptr;
        CommonExpandIcon *expandIcon = nullptr;
        DialogTextButton *reset = nullptr;
        DialogTextButton *submit = nullptr;
    };
    static Parts makeParts();
    PortDialog(store::Store &store, Parts parts, QWidget *parent);

    QStringList otherTexts(Field which) const;
    std::optional<QString> check(Field which) const;
    // The expander says what a press does: show the further ports or hide them.
    void nameExpander();

    store::Store &store_;
    std::array<OutlinedTextField *, fieldCount> fields_{};
    QList<QWidget *> further_;
    QAbstractButton *expand_ = nullptr;
    CommonExpandIcon *expandIcon_ = nullptr;
    DialogTextButton *reset_ = nullptr;
    DialogTextButton *submit_ = nullptr;
    bool expanded_ = false;
};

// Opens the port dialog over the window of `context` and waits until it closes.
QCoro::Task<> showPortDialog(QWidget *context, store::Store &store);
