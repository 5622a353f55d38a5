#include "widgets/dialog.h"

#include "widgets/style_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kDialogPadding = 24;
constexpr int kViewMargin = 40;
constexpr qreal kMaxContentWidth = 300;
constexpr qreal kMaxContentHeight = 500;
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
    holder->setAutoFillBackground(false);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    if (child)
        holderLayout->addWidget(child);
    scroll_->setWidget(holder);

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

QSizeF CommonDialog::viewSize() const
{
    if (pinnedView_)
        return *pinnedView_;
    if (const QWidget *top = window(); top && top != this)
        return QSizeF(top->size());
    return QSizeF(1200, 900);
}

void CommonDialog::applyTheme()
{
    const style::Theme &theme = style::Theme::current();
    titleLabel_->setFont(theme.font(style::TextRole::headlineSmall));
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, theme.colors().onSurface);
    titleLabel_->setPalette(palette);
    update();
}

void CommonDialog::relayout()
{
    const DialogContentBox box = contentBox();
    scroll_->setFixedWidth(int(box.width));
    // As tall as the content needs, up to the limit; beyond it the content scrolls.
    int wanted = 0;
    if (QWidget *holder = scroll_->widget())
        wanted = holder->sizeHint().height();
    if (child_ && child_->hasHeightForWidth())
        wanted = std::max(wanted, child_->heightForWidth(int(box.width)));
    scroll_->setFixedHeight(std::min(wanted, int(box.maxHeight)));
    updateGeometry();
    adjustSize();
}

void CommonDialog::showEvent(QShowEvent *event)
{
    QWidget *top = window();
    if (top != this && top != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    relayout();
    QWidget::showEvent(event);
}

bool CommonDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The frame follows the view: a resized window lays the dialog out again.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize && !pinnedView_)
        relayout();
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
