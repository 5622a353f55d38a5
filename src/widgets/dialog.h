#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;

// The content box of a dialog in a view of `view` logical pixels: its width (view width less 40,
// at most 300, not below 0) and its greatest height (view height less 40, at most 500, not below 0).
struct DialogContentBox
{
    qreal width = 0;
    qreal maxHeight = 0;

    bool operator==(const DialogContentBox &) const = default;
};
DialogContentBox dialogContentBox(const QSizeF &view);

// The frame of the program's dialogs: a title, a content area of fixed width that scrolls when it is
// taller than the view allows, and a row of actions. The frame never closes itself: its actions
// close the dialog that shows it, with their result.
//
// The whole frame also keeps inside the view, 24 from its top and bottom: when title, content and
// actions would not fit, the content's box gives way and scrolls. It lays itself out again whenever
// the view changes size and whenever its content asks for another height (a validation message, a
// field that grows a line).
class CommonDialog : public QWidget
{
    Q_OBJECT

  public:
    // The content padding of most dialogs.
    static QMargins standardContentPadding();

    CommonDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions = {},
                 std::optional<QMargins> contentPadding = std::nullopt, QWidget *parent = nullptr);

    QString title() const { return title_; }
    QWidget *child() const { return child_; }
    QScrollArea *scrollArea() const { return scroll_; }

    // The view the dialog is sized against: the route it is shown in, else the window it is part of
    // (for a frame that is the whole of a dialog window, the window that dialog belongs to). Setting
    // it pins it.
    void setViewSize(const QSizeF &view);
    QSizeF viewSize() const;
    DialogContentBox contentBox() const { return dialogContentBox(viewSize()); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    // The widget whose size is the view, or null.
    QWidget *viewWidget() const;
    void relayout();
    void relayoutLater();
    void applyTheme();

    QString title_;
    QPointer<QWidget> child_;
    QLabel *titleLabel_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *actionsRow_ = nullptr;
    QMargins contentPadding_;
    std::optional<QSizeF> pinnedView_;
    QPointer<QWidget> watchedView_;
    bool relayoutPending_ = false;
};
