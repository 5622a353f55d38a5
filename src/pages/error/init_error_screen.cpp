/*
 * Builds a page that needs nothing but the error, the stack trace and the default colours. The
 * constructor lays out a title bar and a scrolling column of texts, then adds the copy button and
 * its confirmation as children outside the layout, so that they float over the column. Because no
 * layout moves these two, placeFloating() sets their geometry at the end of construction, on a
 * resize and on a copy. A click on the button runs copyDetails(), which fills the clipboard from
 * the stored strings and shows the confirmation until a timer hides it.
 */
#include "pages/error/init_error_screen.h"

#include "widgets/style_tokens.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The plain format keeps angle brackets in an error or a trace from being read as markup, which
// QLabel's automatic detection could otherwise do.
QLabel *selectableText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    style::setTextWeight(font, QFont::Bold);
    label->setFont(font);
    return label;
}

} // namespace

// Both strings are moved into the members, so the body must read m_error and m_stackTrace: the
// parameters have been moved from by then.
InitErrorScreen::InitErrorScreen(QString error, QString stackTrace, QWidget *parent)
    : QWidget(parent), m_error(std::move(error)), m_stackTrace(std::move(stackTrace))
{
    // Start-up failed before any theme could be read, so the default scheme is the only safe source.
    const ColorScheme &colors = style::defaultColorScheme();
    setWindowTitle(QStringLiteral("Init Failed"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, colors.surface);
    page.setColor(QPalette::WindowText, colors.onSurface);
    setPalette(page);

    // Holds the title and the scroll area alone; the floating widgets must stay out of it, or it
    // would give them rows of their own.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title = new QLabel(QStringLiteral("Init Failed"), this);
    m_title->setObjectName(QStringLiteral("initErrorTitle"));
    m_title->setContentsMargins(16, 0, 16, 0);
    m_title->setMinimumHeight(56);
    m_title->setAutoFillBackground(true);
    QPalette bar = m_title->palette();
    bar.setColor(QPalette::Window, colors.error);
    bar.setColor(QPalette::WindowText, colors.onError);
    m_title->setPalette(bar);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    style::setTextWeight(titleFont, QFont::Bold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    // The content takes the width of the viewport, which is what makes the long texts wrap instead
    // of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    // The bottom margin lets the end of the trace scroll clear of the copy button: at its least
    // height of 48, 16 above the edge, the button covers up to 64 of these 88.
    column->setContentsMargins(16, 16, 16, 88);
    column->setSpacing(12);

    auto *icon = new QLabel(content);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    auto *summary = new QLabel(
        QStringLiteral("The application encountered a critical error during startup and cannot continue."),
        content);
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignHCenter);
    column->addWidget(summary);

    column->addWidget(heading(QStringLiteral("Error Details:"), content));
    m_errorLabel = selectableText(m_error, content);
    QPalette errorText = m_errorLabel->palette();
    errorText.setColor(QPalette::WindowText, colors.error);
    m_errorLabel->setPalette(errorText);
    column->addWidget(m_errorLabel);

    column->addWidget(heading(QStringLiteral("Stack Trace:"), content));
    m_traceLabel = selectableText(m_stackTrace, content);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    m_traceLabel->setFont(mono);
    column->addWidget(m_traceLabel);
    // Takes up the spare height, so that short texts stay together at the top.
    column->addStretch(1);

    // Set once the column is filled: a scroll area wants the layout in place before it is given
    // the widget. It owns the content from here on.
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    m_copy = new QPushButton(QStringLiteral("Copy Details"), this);
    m_copy->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_copy->setMinimumHeight(48);
    connect(m_copy, &QPushButton::clicked, this, &InitErrorScreen::copyDetails);

    m_copied = new QLabel(QStringLiteral("Error details copied to clipboard"), this);
    m_copied->setAutoFillBackground(true);
    m_copied->setContentsMargins(16, 12, 16, 12);
    QPalette snack = m_copied->palette();
    snack.setColor(QPalette::Window, colors.inverseSurface);
    snack.setColor(QPalette::WindowText, colors.onInverseSurface);
    m_copied->setPalette(snack);
    // An explicit hide() is needed, since Qt would otherwise show this child together with the
    // window.
    m_copied->hide();
    placeFloating();
}

// An empty error or trace still leaves its heading in the text.
QString InitErrorScreen::detailsText(const QString &error, const QString &stackTrace)
{
    return QStringLiteral("=== ERROR ===\n") + error + QStringLiteral("\n\n=== STACK TRACE ===\n") +
           stackTrace;
}

// Places the confirmation before showing it, so that it does not appear at an old position, and
// raises it over the scroll area.
void InitErrorScreen::copyDetails()
{
    QApplication::clipboard()->setText(detailsText(m_error, m_stackTrace));
    m_copied->adjustSize();
    placeFloating();
    m_copied->show();
    m_copied->raise();
    m_copiedTimer = appClock().start(copiedMessageDuration, [this] { m_copied->hide(); });
}

QSize InitErrorScreen::sizeHint() const
{
    return {750, 600};
}

void InitErrorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloating();
}

// Pins the button to the bottom right corner and the confirmation above it on the left. At 750 by
// 600 with a button of 120 by 48, the button starts at 614, 536; a confirmation 40 high starts at
// 488 and ends at 528, 8 above the button.
void InitErrorScreen::placeFloating()
{
    // The size hint does not take in the minimum height set on the button, so the 48 is applied
    // again here.
    const QSize button = m_copy->sizeHint().expandedTo(QSize(0, 48));
    m_copy->setGeometry(width() - button.width() - 16, height() - button.height() - 16, button.width(),
                        button.height());
    m_copy->raise();
    const QSize message = m_copied->sizeHint();
    // Keeps 16 free at both sides: a window 300 wide allows 268. Below 32 the width becomes 0 and
    // not negative.
    const int messageWidth = qMin(message.width(), qMax(0, width() - 32));
    m_copied->setGeometry(16, height() - message.height() - 16 - button.height() - 8, messageWidth,
                          message.height());
}
