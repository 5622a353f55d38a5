#include "widgets/dialog.h"

#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kDialogPadding = 24;
constexpr int kViewMargin = 40;
constexpr qreal kMaxContentWidth = 300;
constexpr qreal kMaxContentHeight = 500;
// The whole frame keeps this far from the top and the bottom of the view.
constexpr int kViewInsetVertical = 24;
// The view of a frame that is shown nowhere yet.
constexpr QSizeF kUnshownView{1200, 900};
} // namespace

DialogContentBox dialogContentBox(const QSizeF &view)
{
    const qreal width = std::clamp(view.width() - kViewMargin, 0.0, kMaxContentWidth);
    const qreal maxHeight = std::max(0.0, std::min(view.height() - kViewMargin, kMaxContentHeight));
    return {width, maxHeight};
}

QMargins CommonDialog::standardContentPadding()
{
    return {kDialogPadding, 16, kDialogPadding, kDialogPadding};
}

CommonDialog::CommonDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions,
                           std::optional<QMargins> contentPadding, QWidget *parent)
    : QWidget(parent), title_(title), child_(child),
      contentPadding_(contentPadding.value_or(standardContentPadding()))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The route showing the dialog is named by it.
    setWindowTitle(title);

    titleLabel_ = new QLabel(title, this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setWordWrap(true);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    if (child)
        holderLayout->addWidget(child);
    scroll_->setWidget(holder);
    // setWidget() turns the held widget's background fill on, which would paint the window colour over
    // the dialog's surface.
    holder->setAutoFillBackground(false);
    // The content asking for another height lays the frame out again.
    holder->installEventFilter(this);

    actionsRow_ = new QWidget(this);
    auto *row = new QHBoxLayout(actionsRow_);
    row->setContentsMargins(kDialogPadding, 0, kDialogPadding, kDialogPadding);
    row->setSpacing(style::spacing::s);
    row->addStretch(1);
    for (QWidget *action : actions)
        row->addWidget(action);
    actionsRow_->setVisible(!actions.isEmpty());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, 0);
    titleBox->addWidget(titleLabel_);
    column->addLayout(titleBox);
    auto *contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(contentPadding_);
    contentBox->addWidget(scroll_);
    column->addLayout(contentBox, 1);
    column->addWidget(actionsRow_);

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    applyTheme();
    relayout();
}

void CommonDialog::setViewSize(const QSizeF &view)
{
    pinnedView_ = view;
    relayout();
}

QWidget *CommonDialog::viewWidget() const
{
    if (ModalRoute *route = ModalRoute::of(this))
        return route;
    QWidget *top = window();
    if (top == this)
        return nullptr;
    // A frame that is the body of a dialog window would otherwise measure itself against its own size.
    if (qobject_cast<QDialog *>(top))
        return top->parentWidget() ? top->parentWidget()->window() : nullptr;
    return top;
}

QSizeF CommonDialog::viewSize() const
{
    if (pinnedView_)
        return *pinnedView_;
    if (const QWidget *view = viewWidget())
        return QSizeF(view->size());
    if (window() != this) {
        if (const QScreen *shown = screen())
            return QSizeF(shown->availableSize());
    }
    return kUnshownView;
}

void CommonDialog::applyTheme()
{
    const style::Theme &theme = style::Theme::current();
    titleLabel_->setFont(theme.font(style::TextRole::headlineSmall));
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, theme.colors().onSurface);
    titleLabel_->setPalette(palette);
    // The content's texts are the dialog's supporting text unless they choose a colour of their own.
    if (QWidget *holder = scroll_->widget()) {
        QPalette content = holder->palette();
        content.setColor(QPalette::WindowText, theme.colors().onSurfaceVariant);
        content.setColor(QPalette::Text, theme.colors().onSurface);
        holder->setPalette(content);
    }
    update();
}

void CommonDialog::relayout()
{
    const QSizeF view = viewSize();
    const DialogContentBox box = dialogContentBox(view);
    const int boxWidth = int(box.width);
    scroll_->setFixedWidth(boxWidth);
    // As tall as the content needs, up to the limit; beyond it the content scrolls.
    // Content that wraps is measured at the box's own width: its size hint guesses a width of its own,
    // and a wrapped label given the height of more lines than it shows centres them in the spare room.
    int wanted = 0;
    if (QWidget *holder = scroll_->widget())
        wanted = holder->hasHeightForWidth() ? holder->heightForWidth(boxWidth) : holder->sizeHint().height();
    // The content itself knows a new height before the holder's layout has heard of it.
    if (child_ && child_->hasHeightForWidth())
        wanted = std::max(wanted, child_->heightForWidth(boxWidth));
    // Title and actions stay whole; the content's box gives way so the frame fits the view.
    const int frameWidth = boxWidth + contentPadding_.left() + contentPadding_.right();
    const int titleWidth = std::max(0, frameWidth - 2 * kDialogPadding);
    int chrome = kDialogPadding + titleLabel_->heightForWidth(titleWidth) + contentPadding_.top() +
                 contentPadding_.bottom();
    if (!actionsRow_->isHidden())
        chrome += actionsRow_->sizeHint().height();
    const int room = int(view.height()) - 2 * kViewInsetVertical - chrome;
    const int most = std::max(0, std::min(int(box.maxHeight), room));
    // A scroll bar only where the content cannot fit: one shown for a moment (before the first layout)
    // would narrow the content, which then wraps to more lines than it was measured with and keeps the
    // bar for good.
    scroll_->setVerticalScrollBarPolicy(wanted > most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll_->setFixedHeight(std::min(wanted, most));
    updateGeometry();
    adjustSize();
}

void CommonDialog::relayoutLater()
{
    if (relayoutPending_)
        return;
    relayoutPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            relayoutPending_ = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void CommonDialog::showEvent(QShowEvent *event)
{
    QWidget *view = viewWidget();
    if (view != watchedView_) {
        if (watchedView_)
            watchedView_->removeEventFilter(this);
        watchedView_ = view;
        if (view)
            view->installEventFilter(this);
    }
    relayout();
    QWidget::showEvent(event);
}

bool CommonDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The frame follows the view: a resized window lays the dialog out again.
    if (watched == watchedView_ && event->type() == QEvent::Resize && !pinnedView_)
        relayout();
    else if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest)
        relayoutLater();
    return QWidget::eventFilter(watched, event);
}

void CommonDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::Theme::current().colors().surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), style::radius::extraLarge, style::radius::extraLarge);
}
