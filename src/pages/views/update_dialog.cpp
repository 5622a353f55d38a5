/*
 * Builds the dialog that offers a new version and the one-button message about a check's outcome,
 * and bundles both with the snack bar and link opening into the callbacks the update check works
 * through. The buttons close the offer with true or false, and the awaiting coroutine turns that
 * into its answer, reading a close without a choice as false. A forced offer has no cancel button
 * and cannot be dismissed. The callbacks that need a window watch it through a guarded pointer,
 * because it may be gone by the time the check has something to show.
 */
#include "pages/views/update_dialog.h"

#include "l10n/app_localizations.h"
#include "providers/status_manager.h"
#include "state.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

// The widgets are made before the dialog because the base class constructor already needs the
// content and the buttons. The pointers travel through the delegating constructor, which then also
// keeps the buttons as members. The cancel pointer is null for a forced update.
struct UpdateDialog::Parts
{
    QWidget *content;
    DialogTextButton *cancel;
    DialogTextButton *download;
};

namespace {

// Plain text format keeps Qt from interpreting markup in the text, so tags in release notes appear
// literally.
QLabel *textLabel(const QString &text, style::TextRole role)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style::Theme::current().font(role));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

UpdateDialog::Parts makeUpdateParts(const QString &version, const QString &body, bool forced)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *versionLabel = textLabel(version, style::TextRole::headlineLarge);
    versionLabel->setObjectName(QStringLiteral("updateVersion"));
    column->addWidget(versionLabel);
    column->addSpacing(style::spacing::s);
    column->addWidget(textLabel(QStringLiteral("Linux"), style::TextRole::labelSmall));
    column->addSpacing(style::spacing::m);
    auto *bodyLabel = textLabel(body, style::TextRole::bodyMedium);
    bodyLabel->setObjectName(QStringLiteral("updateBody"));
    column->addWidget(bodyLabel);
    const AppLocalizations &l = appLocalizations();
    return {content, forced ? nullptr : new DialogTextButton(l.cancel()), new DialogTextButton(l.goDownload())};
}

// Cancel comes before download; a forced update yields a list of one button, never a null entry.
QList<QWidget *> actionsOf(const UpdateDialog::Parts &parts)
{
    QList<QWidget *> actions;
    if (parts.cancel)
        actions << parts.cancel;
    actions << parts.download;
    return actions;
}

} // namespace

UpdateDialog::UpdateDialog(const QString &version, const QString &body, bool forced, QWidget *parent)
    : UpdateDialog(makeUpdateParts(version, body, forced), forced, parent)
{
}

UpdateDialog::UpdateDialog(Parts parts, bool forced, QWidget *parent)
    : FittedDialog(appLocalizations().discoverNewVersion(), parts.content, actionsOf(parts), std::nullopt, parent),
      m_forced(forced), m_cancel(parts.cancel), m_download(parts.download)
{
    setObjectName(QStringLiteral("updateDialog"));
    if (m_cancel)
        connect(m_cancel, &QAbstractButton::clicked, this, [this] { closeWith(QVariant(false)); });
    // The QVariant holds a bool to match the result type that showUpdateDialog asks of
    // showCommonDialog.
    connect(m_download, &QAbstractButton::clicked, this, [this] { closeWith(QVariant(true)); });
}

// Completes with true only when download was pressed. With forced false, cancel gives false and
// dismissing gives an empty optional, which also becomes false. With forced true, dismissible is
// false and download is the only button.
QCoro::Task<bool> showUpdateDialog(QWidget *context, QString version, QString body, bool forced)
{
    auto shown = showCommonDialog<bool>(context, new UpdateDialog(version, body, forced),
                                        DialogOptions{.dismissible = !forced});
    const std::optional<bool> chosen = co_await std::move(shown);
    co_return chosen.value_or(false);
}

QCoro::Task<> showUpdateCheckMessage(QWidget *context, QString title, QString text)
{
    // An outcome to take note of, not a question: one button closes it.
    auto *label = textLabel(text, style::TextRole::bodyMedium);
    label->setObjectName(QStringLiteral("dialogMessage"));
    auto *close = new DialogTextButton(appLocalizations().confirm());
    close->setObjectName(QStringLiteral("closeButton"));
    auto *frame = new CommonDialog(title, label, {close});
    frame->setObjectName(QStringLiteral("updateCheckMessage"));
    // The frame is the connection's context object, so the handler is dropped together with it.
    // The route is looked up at the click and may be null, in which case nothing is closed.
    QObject::connect(close, &QAbstractButton::clicked, frame, [frame] {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop();
    });
    auto shown = showCommonDialog(context, frame);
    co_await std::move(shown);
}

UpdateCheck::Ui updateCheckUi(QWidget *context)
{
    // The callbacks copy this pointer, which turns null once the widget is destroyed; a raw
    // pointer would dangle if the window closed during the check.
    QPointer<QWidget> guard(context);
    return UpdateCheck::Ui{
        .showUpdateDialog = [guard](QString version, QString body, bool forced) -> QCoro::Task<bool> {
            // With the window gone the offer counts as declined. The guard is read only before the
            // first suspension, because a coroutine lambda reaches its captures through the
            // closure object, which the coroutine does not keep alive.
            if (!guard)
                co_return false;
            auto asking = showUpdateDialog(guard, std::move(version), std::move(body), forced);
            co_return co_await std::move(asking);
        },
        .showMessage =
            [guard](QString title, QString text) {
                if (!guard)
                    return;
                // This callback returns without waiting for the message to be closed; the QCoro
                // coroutine runs on after its task object is destroyed.
                auto telling = showUpdateCheckMessage(guard, std::move(title), std::move(text));
                Q_UNUSED(telling);
            },
        .showSnack = [](QString text) { globalState().showNotifier(text); },
        .openUrl = [](QString url) { return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)); },
        .showUnopenedLink = [](QString url) { showUnopenedLink(url); },
    };
}
