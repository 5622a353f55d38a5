/*
 * Shows the search bar and turns its field and buttons into calls on EditorFind, which holds the
 * state of the search. Typed text reaches it at once or, where searching takes long, through a
 * single-shot timer; Enter and the search buttons first hand over any text still waiting there.
 * EditorFind reports back with its changed signal, and sync then copies its state into the
 * widgets. A change to the search state therefore belongs in EditorFind and not in the widgets.
 */
#include "pages/editor/find_panel.h"

#include "pages/editor/code_editor.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTransform>
#include <QVBoxLayout>

namespace {

QIcon arrowIcon(bool down)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (down) {
        // Half a turn about the far corner maps (x, y) to (48 - x, 48 - y), so the picture stays
        // within the pixmap: the top centre (24, 0) lands at the bottom centre (24, 48).
        painter.translate(48, 48);
        painter.rotate(180);
    }
    paintIcon(painter, Icons::arrow_upward, QRectF(0, 0, 48, 48), Qt::black);
    return QIcon(pixmap);
}

} // namespace

FindToggle::FindToggle(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click on the toggle leaves the keyboard focus where it is, so typing in the query can go
    // on.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 28);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void FindToggle::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor foreground = theme.colors().onSurfaceVariant;
    // Being checked takes precedence over hovering. The radius of 14 is half of the fixed size of
    // 28, which makes the background a circle.
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors().secondaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        foreground = theme.colors().onSecondaryContainer;
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(theme.colors().onSurface, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    painter.setFont(theme.font(style::TextRole::bodySmall));
    painter.setPen(foreground);
    painter.drawText(QRectF(rect()).adjusted(2, 2, -2, -2), Qt::AlignCenter, text());
}

FindPanel::FindPanel(EditorFind &find, bool mobile, QWidget *parent)
    : QWidget(parent), m_find(find), m_mobile(mobile)
{
    setObjectName(QStringLiteral("findPanel"));
    setFixedHeight(m_mobile ? mobileHeight : desktopHeight);

    TextFieldOptions options;
    options.inputFormatters = TextInputLimits::limit(maxQueryLength);
    // A pasted piece of several lines is looked for as it is, across the lines of the document.
    options.multiLineText = true;
    options.submitOnEnter = false;
    m_input = new OutlinedTextField(options, m_find.query(), this);
    m_input->setObjectName(QStringLiteral("findInput"));
    // It shows no label or hint of its own: the bus reads it as the search it is.
    applyWithLanguage(m_input, [input = m_input] {
        input->setAccessibleName(appLocalizations().search());
        input->editor()->setAccessibleName(appLocalizations().search());
    });
    m_input->setMaximumWidth(maxInputWidth);
    m_case = new FindToggle(QStringLiteral("Aa"), m_input);
    m_case->setObjectName(QStringLiteral("findCase"));
    m_regex = new FindToggle(QStringLiteral(".*"), m_input);
    m_regex->setObjectName(QStringLiteral("findRegex"));
    // The toggles are children of the field but in no layout, so the field's events are watched to
    // place them by hand.
    m_input->installEventFilter(this);

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("findResult"));
    m_result->setTextFormat(Qt::PlainText);
    m_result->setFont(style::Theme::current().font(style::TextRole::bodyMedium));

    m_previous = new IconButton(arrowIcon(false), &AppLocalizations::previousMatch, this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_next = new IconButton(arrowIcon(true), &AppLocalizations::nextMatch, this);
    m_next->setObjectName(QStringLiteral("findNext"));
    m_close = new IconButton(Icons::close, &AppLocalizations::close, this);
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setFilledTonal(true);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addStretch(1);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addWidget(m_close);

    if (m_mobile) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 4, 8, 4);
        column->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->addWidget(m_result);
        top->addLayout(buttons, 1);
        column->addLayout(top);
        column->addWidget(m_input);
    } else {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 8, 4);
        row->setSpacing(12);
        row->addWidget(m_input, 1);
        row->addWidget(m_result);
        row->addLayout(buttons, 1);
    }

    // Searching a long document takes longer than a keystroke should: while a query is typed there, it
    // is searched once typing pauses (or at once when it is used).
    m_pendingQuery.setSingleShot(true);
    m_pendingQuery.setInterval(typingPauseMs);
    connect(&m_pendingQuery, &QTimer::timeout, this, [this] { m_find.setQuery(m_input->text()); });
    connect(m_input, &OutlinedTextField::textChanged, this, [this](const QString &text) {
        if (m_find.searchTakesLong()) {
            // Starting a running timer begins the pause anew, so of several quick keystrokes only
            // the last leads to a search.
            m_pendingQuery.start();
            return;
        }
        // A timer may still be running from when searches took long; left alone it would set the
        // query a second time.
        m_pendingQuery.stop();
        m_find.setQuery(text);
    });
    connect(m_input, &OutlinedTextField::enterPressed, this, [this] {
        // Applied first, so that hasResult and next are not asked about an older query than the
        // one in the field.
        applyPendingQuery();
        if (!m_find.hasResult())
            return;
        m_find.next();
        m_input->editor()->setFocus();
    });
    // What the buttons do uses the query as typed so far.
    const auto withTypedQuery = [this](void (EditorFind::*action)()) {
        // The lambda copies the member pointer, because the parameter is gone by the time the
        // button is clicked.
        return [this, action] {
            applyPendingQuery();
            (m_find.*action)();
        };
    };
    // A checkable button has already flipped its own mark when clicked arrives; sync later sets
    // the mark from EditorFind, whose state decides.
    connect(m_case, &QAbstractButton::clicked, this, withTypedQuery(&EditorFind::toggleCaseSensitive));
    connect(m_regex, &QAbstractButton::clicked, this, withTypedQuery(&EditorFind::toggleRegex));
    connect(m_previous, &QAbstractButton::clicked, this, withTypedQuery(&EditorFind::previous));
    connect(m_next, &QAbstractButton::clicked, this, withTypedQuery(&EditorFind::next));
    connect(m_close, &QAbstractButton::clicked, this, &FindPanel::closeSearch);
    connect(&m_find, &EditorFind::changed, this, &FindPanel::sync);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
    // Gives the widgets their first state, including whether the bar is shown, without waiting for
    // a changed signal.
    sync();
}

int FindPanel::preferredHeight() const
{
    return m_find.isOpen() ? (m_mobile ? mobileHeight : desktopHeight) : 0;
}

// The field's inner editor can be a one-line or a multi-line widget, and QWidget has no selectAll,
// hence the two casts. With the old query selected, typing replaces it.
void FindPanel::focusQuery()
{
    auto *field = m_input->editor();
    field->setFocus(Qt::ShortcutFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->selectAll();
}

void FindPanel::closeSearch()
{
    m_find.close();
    // Focus is given to the text explicitly, since hiding the focused field would otherwise leave
    // it to Qt where the focus goes.
    m_find.editor().setFocus(Qt::OtherFocusReason);
}

void FindPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape in the bar ends the search; it is not a request to leave the page around the editor.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeSearch();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindPanel::applyPendingQuery()
{
    // Without a running timer no typed text is waiting, so the query is not set again.
    if (!m_pendingQuery.isActive())
        return;
    m_pendingQuery.stop();
    m_find.setQuery(m_input->text());
}

void FindPanel::sync()
{
    // Taken before setVisible, to tell an opening from a later refresh. The field takes the focus
    // only when the bar goes from hidden to open, so new results do not pull it away from the
    // text.
    const bool wasHidden = isHidden();
    setVisible(m_find.isOpen());
    // setChecked does not emit clicked, so writing the state back does not call the toggle action
    // again.
    m_case->setChecked(m_find.caseSensitive());
    m_regex->setChecked(m_find.regex());
    m_result->setText(m_find.resultText());
    m_previous->setEnabled(m_find.hasResult());
    m_next->setEnabled(m_find.hasResult());
    if (wasHidden && m_find.isOpen())
        m_input->editor()->setFocus();
}

void FindPanel::placeToggles()
{
    // Over the field's right end: a gap of 4 at the end and 8 between the toggles.
    const int y = (m_input->height() - 28) / 2;
    // In a field 400 wide and 56 high the regex toggle lands at x = 400 - 4 - 28 = 368 and the
    // case toggle at 368 - 8 - 28 = 332, both at y = (56 - 28) / 2 = 14. In a field lower than 28,
    // y is held at 0.
    int x = m_input->width() - 4 - 28;
    m_regex->move(x, qMax(0, y));
    x -= 8 + 28;
    m_case->move(x, qMax(0, y));
    // Raised above the field's other children, so that these do not cover the toggles.
    m_case->raise();
    m_regex->raise();
}

bool FindPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeToggles();
    // The event is watched and not consumed, so the field still handles its own resizing and
    // showing.
    return QWidget::eventFilter(watched, event);
}

void FindPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::current().colors().surface);
}
