/*
 * Builds the notice dialog as a column of header, divider and scrolling body, with the close
 * button placed by hand on top instead of by the layout. The body's document drives the size:
 * sizeHint lays it out at the chosen width, and contentReady asks for a new measurement once the
 * content is there. Closing goes through the ModalRoute around the dialog, which is what the
 * awaited task of showNoticeDialog waits for.
 */
#include "pages/home/notice_dialog.h"

#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/list_section.h"
#include "widgets/modal_route.h"
#include "widgets/rich_html_view.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// What sizeHint counts for the header; the layout itself does not enforce it. The row's margins
// take 20 above and 12 below, which leaves 32 for the title.
constexpr int headerHeight = 64;
// Room under the last line so that it scrolls clear of the close button.
constexpr int closeClearance = 60;

// The close button's disc, laid over the body: a picture or a code block scrolled under the button
// does not cover it.
class CloseDisc : public QWidget
{
  public:
    explicit CloseDisc(QWidget *parent) : QWidget(parent)
    {
        // The disc is only a backdrop, so mouse events pass through to whatever lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = style::Theme::current().colors();
        painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.2), 0.5));
        painter.setBrush(c.surfaceContainerHigh);
        // Drawn half a pixel inside the widget so that the antialiased outline is not clipped at
        // the edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Fixed at 24 px square, so the title, which has the row's stretch, takes up the remaining width.
class BellIcon : public QWidget
{
  public:
    explicit BellIcon(QWidget *parent) : QWidget(parent) { setFixedSize(24, 24); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintIcon(painter, Icons::notifications_none, QRectF(rect()),
                           style::Theme::current().colors().primary);
    }
};

} // namespace

NoticeDialog::NoticeDialog(const QString &title, const QString &content, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noticeDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 20, 24, 12);
    row->setSpacing(8);
    row->addWidget(new BellIcon(header));
    // A long title wraps, a word longer than a line broken inside it, onto three lines at most (the rest
    // cut with "…" and told in its tool tip), so that it never takes the room of the notice itself.
    auto *titleLabel = new ElidedLabel(oneLineText(title), header);
    titleLabel->setMaximumLineCount(3);
    m_title = titleLabel;
    m_title->setObjectName(QStringLiteral("noticeDialogTitle"));
    setWindowTitle(m_title->text());
    applyWithTheme(m_title, [this] {
        QFont titleFont = style::Theme::current().font(style::TextRole::titleLarge);
        style::setTextWeight(titleFont, QFont::Bold);
        m_title->setFont(titleFont);
    });
    row->addWidget(m_title, 1);
    column->addWidget(header);
    column->addWidget(new ListDivider(0, {}, this));
    m_body = new RichHtmlView(RichHtmlView::Flavor::notice, [this] { return m_title->text(); }, this);
    m_body->setObjectName(QStringLiteral("noticeDialogBody"));
    // The body does not grow with its text: it fills the height the column leaves it, and longer
    // notices scroll.
    m_body->setAutoHeight(false);
    // The bottom padding comes to 24 + 60 = 84, so the last line can be scrolled above the
    // floating button.
    m_body->setContentPadding(QMargins(24, 8, 24, 24 + closeClearance));
    m_body->setContent(content);
    column->addWidget(m_body, 1);

    m_closeDisc = new CloseDisc(this);
    m_close = new IconButton(Icons::close, &AppLocalizations::close, this);
    m_close->setObjectName(QStringLiteral("noticeDialogClose"));
    m_close->setIconPixelSize(20);
    applyWithTheme(m_close, [this] {
        m_close->setColor(style::withOpacity(style::Theme::current().colors().onSurface, 0.7));
    });
    m_close->setFixedSize(40, 40);
    // The route is looked up at the click, not in the constructor, because the dialog is built
    // before it is shown. Without a route around it the click does nothing.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->pop();
    });
    // sizeHint depends on the document's height, so the surrounding layout has to be told to ask
    // again when the content is ready.
    connect(m_body, &RichHtmlView::contentReady, this, [this] { updateGeometry(); });
}

QString NoticeDialog::title() const
{
    return m_title->text();
}

QSize NoticeDialog::viewSize() const
{
    const QWidget *view = parentWidget() ? parentWidget() : window();
    return view ? view->size() : QSize(1100, 720);
}

// Width first, then height, because wrapping decides how tall the text gets. In a 900 x 700 view
// the width is 720 and the height at most 560: a document 300.2 high gives 64 + 1 + 301 = 366,
// while one of 900 is held at 560 and scrolls.
QSize NoticeDialog::sizeHint() const
{
    const QSize view = viewSize();
    const int width = std::min(int(view.width() * 0.8), maxWidth);
    QTextDocument *doc = m_body->document();
    doc->setTextWidth(width);
    const int natural = headerHeight + 1 + int(std::ceil(doc->size().height()));
    return {width, std::min(natural, int(view.height() * 0.8))};
}

void NoticeDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the button 16 px off the right and bottom edges: in an 800 x 560 dialog a 40 px button
    // lands at 744, 504.
    m_close->move(width() - 16 - m_close->width(), height() - 16 - m_close->height());
    m_closeDisc->setGeometry(m_close->geometry());
    // The order matters: the disc goes above the body first, then the button above the disc. The
    // other way round the disc would hide the cross.
    m_closeDisc->raise();
    m_close->raise();
}

void NoticeDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = style::Theme::current().colors();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), style::radius::medium, style::radius::medium);
    painter.fillPath(path, c.surface);
}

QCoro::Task<> showNoticeDialog(QWidget *context, QString title, QString content)
{
    // Created without a parent and handed to showCommonDialog; the strings are parameters by
    // value, so they live in the coroutine and callers may pass temporaries.
    auto *dialog = new NoticeDialog(title, content);
    auto shown = showCommonDialog(context, dialog);
    co_await std::move(shown);
}
