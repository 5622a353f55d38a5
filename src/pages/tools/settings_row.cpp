#include "pages/tools/settings_row.h"

#include "widgets/common_scroll_bar.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>

namespace settings_row {

void growWithText(QWidget *row)
{
    // Columns then give a row whose subtitle wraps the height it needs at its width.
    QSizePolicy policy = row->sizePolicy();
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
}

ListItem *make(IconName icon, const QString &objectName)
{
    ListItemOptions options;
    options.leading = TileSlot(materialIcon(icon));
    auto *row = new ListItem(std::move(options));
    row->setObjectName(objectName);
    growWithText(row);
    return row;
}

ListItem *make(const QString &objectName)
{
    auto *row = new ListItem(ListItemOptions{});
    row->setObjectName(objectName);
    growWithText(row);
    return row;
}

QWidget *page(SheetType type, const QString &title, QWidget *body, QList<QWidget *> actions)
{
    auto *frame = new AdaptiveSheetScaffold(type, body, title, std::move(actions));
    // A side sheet gives a settings page its whole width.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QWidget *page(SheetType type, std::function<QString()> title, QWidget *body, QList<QWidget *> actions)
{
    auto *frame = new AdaptiveSheetScaffold(type, body, std::move(title), std::move(actions));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QWidget *pageFrame(std::function<QString()> title, QWidget *body, QList<QWidget *> actions)
{
    auto *frame = new BaseScaffold(std::move(title), actions, body);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QList<QWidget *> section(const QList<QWidget *> &rows, std::function<QString()> title, bool isFirst)
{
    QList<QWidget *> column = generateSection(rows, title(), isFirst);
    if (!column.isEmpty()) {
        if (auto *header = qobject_cast<ListHeader *>(column.first()))
            QObject::connect(&localeNotifier(), &LocaleNotifier::changed, header,
                             [header, title] { header->setTitle(title()); });
    }
    return column;
}

QWidget *listBody(const QList<QWidget *> &rows)
{
    QScrollArea *scroll = generateListView(rows);
    useThinScrollBar(scroll);
    return scroll;
}

namespace {

// Keeps a scrolled column as tall as its rows need at the viewport's width: rows whose subtitles wrap
// grow, and the column scrolls instead of squeezing them.
class ColumnHeight : public QObject
{
  public:
    ColumnHeight(QScrollArea *area) : QObject(area), area_(area)
    {
        area->viewport()->installEventFilter(this);
        if (area->widget())
            area->widget()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            follow();
        return QObject::eventFilter(watched, event);
    }

  private:
    void follow()
    {
        QWidget *content = area_->widget();
        if (!content || !content->layout())
            return;
        // The column's layout asks its rows for their natural height, which is that of unwrapped texts;
        // each row is held at the height its texts need at the width it gets.
        const QMargins margins = content->layout()->contentsMargins();
        const int width = area_->viewport()->width() - margins.left() - margins.right();
        for (ListItem *row : content->findChildren<ListItem *>(Qt::FindDirectChildrenOnly)) {
            const int height = row->heightForWidth(width);
            if (row->minimumHeight() != height)
                row->setMinimumHeight(height);
        }
    }

    QScrollArea *area_;
};

} // namespace

void useOverlayScrollBar(QAbstractScrollArea *area)
{
    CommonScrollBar::installOverlay(area);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void useThinScrollBar(QAbstractScrollArea *area)
{
    area->setVerticalScrollBar(new CommonScrollBar(Qt::Vertical, area));
    // Always there, so rows measure their wrapped texts at the width they are drawn at.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (auto *scroll = qobject_cast<QScrollArea *>(area))
        new ColumnHeight(scroll);
}

} // namespace settings_row
