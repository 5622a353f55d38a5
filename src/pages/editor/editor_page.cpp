/*
 * Builds the editing page from a title bar, a find bar and a code editor and wires their signals
 * together. A change of the title or the text goes through syncSave, which enables the save button
 * while the content differs from what the page opened with, and is then announced with changed.
 * Imports from a URL and from a file both end in replaceText on success and in importFailed
 * otherwise. Coroutines here may resume after the page is destroyed, so they keep a QPointer to it
 * and test that after waiting.
 */
#include "pages/editor/editor_page.h"

#include "common/request.h"
#include "common/store/store.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "pages/editor/code_editor.h"
#include "pages/editor/find_panel.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/input_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/picker.h"
#include "widgets/pop_scope.h"
#include "widgets/popup_box.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

QString failureKind(const std::exception &error)
{
    // Transport failures name their kind (and status) and never the URL; the rest carry a shown text.
    return QString::fromUtf8(error.what());
}

} // namespace

// ---- the selection menu ----

std::vector<std::pair<QString, std::function<void()>>> editorContextItems(CodeEditor &editor)
{
    const AppLocalizations &l = appLocalizations();
    // An entry may be run after the editor is destroyed, so each lambda holds a guarded pointer
    // and does nothing once that is null.
    QPointer<CodeEditor> target(&editor);
    std::vector<std::pair<QString, std::function<void()>>> items;
    const bool selected = editor.hasSelectedText();
    if (selected)
        items.emplace_back(l.copy(), [target] {
            if (target)
                target->copy();
        });
    items.emplace_back(l.paste(), [target] {
        if (target)
            target->paste();
    });
    if (selected)
        items.emplace_back(l.cut(), [target] {
            if (target)
                target->cut();
        });
    if (selected && !editor.isAllSelected())
        items.emplace_back(l.selectAll(), [target] {
            if (target)
                target->selectAll(true);
        });
    return items;
}

EditorContextMenu::EditorContextMenu(CodeEditor &editor, QWidget *parent) : QFrame(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("editorContextMenu"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    // Rebuilt with every change of the text or the selection.
    connect(&m_editor, &QsciScintilla::selectionChanged, this, &EditorContextMenu::rebuild);
    // One edit can set off several of these signals. Each rebuild starts from an empty row, so the
    // repeats cost work but leave no duplicate buttons.
    connect(&m_editor, &QsciScintilla::textChanged, this, &EditorContextMenu::rebuild);
    connect(&m_editor, &QsciScintilla::cursorPositionChanged, this, &EditorContextMenu::rebuild);
    // This first call runs with m_firstBuild still true, so a menu opened without a selection
    // stands and offers "Paste"; a later rebuild that finds no selection dismisses it.
    rebuild();
}

// Hides at once but leaves the deletion to the event loop, because the call can come from a click
// on one of the menu's own buttons or from a signal the editor is still emitting.
void EditorContextMenu::dismiss()
{
    // Gone for good: no later change of the editor may rebuild it while it waits for deletion.
    disconnect(&m_editor, nullptr, this, nullptr);
    hide();
    deleteLater();
}

void EditorContextMenu::rebuild()
{
    if (!m_firstBuild && !m_editor.hasSelectedText()) {
        dismiss();
        return;
    }
    m_firstBuild = false;
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        // Later: the button may be the one whose click brought us here.
        if (QWidget *button = item->widget()) {
            button->hide();
            button->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the item is freed here
        // and the button separately above.
        delete item;
    }
    m_items = editorContextItems(m_editor);
    for (const auto &[label, action] : m_items) {
        auto *button = new DialogTextButton(label, this);
        // The label is copied into the lambda, since the next rebuild replaces m_items while this
        // button may still be waiting for its deletion.
        connect(button, &QAbstractButton::clicked, this, [this, label = label] { trigger(label); });
        row->addWidget(button);
    }
    // Sized here and not on showing, because showContextMenu reads the width and height to place
    // the menu before it shows it.
    adjustSize();
}

QStringList EditorContextMenu::labels() const
{
    QStringList out;
    for (const auto &item : m_items)
        out.append(item.first);
    return out;
}

// Runs the first item with this label. An unknown label does nothing and leaves the menu open.
void EditorContextMenu::trigger(const QString &label)
{
    for (const auto &[itemLabel, action] : m_items) {
        if (itemLabel != label)
            continue;
        // The action is copied and the menu cut off from the editor before it runs: cutting or
        // pasting makes the editor emit signals, which would otherwise rebuild the menu and
        // replace m_items while this loop still refers to it.
        auto run = action;
        dismiss();
        run();
        return;
    }
}

void EditorContextMenu::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colors().outlineVariant, 1));
    painter.setBrush(theme.colors().surfaceContainer);
    // The outline is one pixel wide and centred on its path, so the path is moved in by half a
    // pixel; at the widget's very edge half of the line would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- the page ----

EditorPage::EditorPage(store::Store &store, EditorPageProps props, QWidget *parent)
    : QWidget(parent), m_props(std::move(props)), m_initialUtf8(m_props.content.toUtf8())
{
    // m_initialUtf8 is taken from m_props and not from the parameter, which has been moved from.
    // That depends on m_props being declared before it in the class.
    setObjectName(QStringLiteral("editorPage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Read once and passed to the find panel below, which fixes its layout when it is constructed.
    m_mobile = store.read(isMobileViewProvider);
    const AppLocalizations &l = appLocalizations();

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorAppBar"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 8, 0);
    barRow->setSpacing(4);
    auto *back = new IconButton(Icons::arrow_back, &AppLocalizations::back, bar);
    back->setObjectName(QStringLiteral("editorBack"));
    connect(back, &QAbstractButton::clicked, this, [this] { requestSheetBack(this); });
    // The one-line field of every form, without its outline: a pasted line break becomes a space.
    m_title = new OutlinedLineEdit(bar);
    m_title->setBorderless(style::TextRole::titleLarge);
    m_title->setText(m_props.title);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    applyWithLanguage(m_title, [this] { setFieldPlaceholder(m_title, appLocalizations().unnamed()); });
    m_title->setReadOnly(!m_props.titleEditable);
    m_save = new DialogTextButton(l.save(), bar);
    m_save->setObjectName(QStringLiteral("editorSave"));
    setTranslatedText(m_save, &MessageAccessors::save);
    // The menu opens at its button and moves with it.
    auto *moreBox = new CommonPopupBox(
        [this](CommonPopupBox::OpenAction open) {
            m_more = new IconButton(Icons::menu, &AppLocalizations::more);
            m_more->setObjectName(QStringLiteral("editorMore"));
            connect(m_more, &QAbstractButton::clicked, m_more, [open] { open({}); });
            return m_more;
        },
        [this] { return new CommonPopupMenu(moreMenuItems()); }, bar);
    barRow->addWidget(back);
    barRow->addWidget(m_title, 1);
    barRow->addWidget(m_save);
    // As high as its button, so the menu is placed from the button's own corner.
    barRow->addWidget(moreBox, 0, Qt::AlignVCenter);

    m_editor = new CodeEditor(m_initialUtf8, m_props.languages, this);
    m_editor->setObjectName(QStringLiteral("codeEditor"));
    // The page (the sheet it is shown in, to assistive technology) and its text go by the title.
    const auto nameByTitle = [this] {
        // Trimming only decides whether there is a title at all: two blanks are announced as the
        // unnamed text, while " a " keeps its blanks.
        const QString name = m_title->text().trimmed().isEmpty() ? appLocalizations().unnamed() : m_title->text();
        setWindowTitle(name);
        m_editor->setAccessibleName(name);
    };
    connect(m_title, &QLineEdit::textChanged, this, nameByTitle);
    applyWithLanguage(this, nameByTitle);
    // The finder takes a reference to the editor and the panel one to the finder, so they have to
    // be created in this order.
    m_find = new EditorFind(*m_editor, this);
    m_findPanel = new FindPanel(*m_find, m_mobile, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(m_findPanel);
    column->addWidget(m_editor, 1);

    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        // Comes before the signal, so that a listener of changed finds the save button already up
        // to date.
        syncSave();
        Q_EMIT changed();
    });
    connect(m_title, &QLineEdit::textChanged, this, [this] {
        syncSave();
        Q_EMIT changed();
    });
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // Saving does not move the baseline: isChanged goes on comparing with the content the page
        // was opened with.
        if (m_props.onSave)
            m_props.onSave(this, title(), text());
    });
    connect(m_editor, &CodeEditor::contextMenuRequested, this,
            [this](QPoint position) { showContextMenu(m_editor->mapTo(this, position)); });

    new CommonPopScope(this, [self = QPointer<EditorPage>(this)]() -> QCoro::Task<bool> {
        // Copied into the frame: the scope holding this lambda may go while the question is open.
        QPointer<EditorPage> page = self;
        if (!page || !page->m_props.onPop)
            co_return true;
        auto asking = page->m_props.onPop(page, page->title(), page->text());
        const bool leave = co_await std::move(asking);
        // If the page was destroyed while the question was open the answer is false, whatever the
        // handler said, as there is nothing left to close.
        co_return leave && page;
    });
    // The title and the content were set before the change signals were connected, so the button
    // gets its first state from this call.
    syncSave();
}

EditorPage::~EditorPage() = default;

QString EditorPage::title() const
{
    return m_title->text();
}

QString EditorPage::text() const
{
    return m_editor->text();
}

// Compares the title first, which answers without looking at the document. Typing a character and
// deleting it by hand leaves isModified true, yet documentEquals finds the opening bytes again, so
// the result is false.
bool EditorPage::isChanged() const
{
    if (m_title->text() != m_props.title)
        return true;
    // Back at the point where the page opened (nothing done, or all of it undone) the text is the
    // opening text; only elsewhere is it compared, which the length settles in most cases.
    return m_editor->isModified() && !m_editor->documentEquals(m_initialUtf8);
}

void EditorPage::syncSave()
{
    m_save->setEnabled(isChanged());
}

std::vector<PopupMenuItemData> EditorPage::moreMenuItems()
{
    const AppLocalizations &l = appLocalizations();
    QPointer<EditorPage> self(this);
    std::vector<PopupMenuItemData> items;
    PopupMenuItemData search;
    search.label = l.search();
    search.icon = Icons::search;
    search.onPressed = [self] {
        if (self)
            self->handleSearch();
    };
    items.push_back(std::move(search));

    PopupMenuItemData undo;
    undo.label = l.undo();
    undo.icon = Icons::undo;
    // The entry is listed either way, but it gets a callback only if there is something to undo at
    // the moment the list is built. Redo below works the same.
    if (m_editor->isUndoAvailable())
        undo.onPressed = [self] {
            if (self)
                self->m_editor->undo();
        };
    items.push_back(std::move(undo));

    PopupMenuItemData redo;
    redo.label = l.redo();
    redo.icon = Icons::redo;
    if (m_editor->isRedoAvailable())
        redo.onPressed = [self] {
            if (self)
                self->m_editor->redo();
        };
    items.push_back(std::move(redo));

    if (m_props.supportImport) {
        PopupMenuItemData fetch;
        fetch.label = l.externalFetch();
        fetch.icon = Icons::arrow_downward;
        PopupMenuItemData fromUrl;
        fromUrl.label = l.importUrl();
        fromUrl.onPressed = [self] {
            if (!self)
                return;
            // The task is not awaited. A QCoro task starts running when it is called and carries
            // on after its handle is dropped, so the menu callback can return at once.
            auto importing = self->handleImportFormUrl();
            Q_UNUSED(importing);
        };
        PopupMenuItemData fromFile;
        fromFile.label = l.importFile();
        fromFile.onPressed = [self] {
            if (!self)
                return;
            auto importing = self->handleImportFormFile();
            Q_UNUSED(importing);
        };
        fetch.subItems.push_back(std::move(fromUrl));
        fetch.subItems.push_back(std::move(fromFile));
        items.push_back(std::move(fetch));
    }
    return items;
}

void EditorPage::handleSearch()
{
    m_find->open();
    m_findPanel->focusQuery();
}

// Sees the keys that the focused child left unhandled, since Qt passes an ignored key event on to
// the parent widget.
void EditorPage::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        handleSearch();
        event->accept();
        return;
    }
    // While the search is open, Escape from the text ends it first; only then does it leave the page.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_find->isOpen()) {
        m_findPanel->closeSearch();
        event->accept();
        return;
    }
    // The base class leaves the event ignored, so a key not used here, such as Escape with the
    // search closed, travels on to the widgets around the page.
    QWidget::keyPressEvent(event);
}

void EditorPage::showContextMenu(QPoint position)
{
    // The old menu is hidden now and deleted later. The pointer moves to the new menu right away,
    // and being a QPointer it becomes null when that one is deleted.
    if (m_contextMenu)
        m_contextMenu->dismiss();
    m_contextMenu = new EditorContextMenu(*m_editor, this);
    // Above the point, kept inside the page.
    QPoint at(position.x(), position.y() - m_contextMenu->height() - 8);
    // With a menu 40 high, a point at y = 100 puts it at 100 - 40 - 8 = 52. A point at y = 30
    // would give -18, so the menu goes below the point instead, at 38.
    if (at.y() < 0)
        at.setY(position.y() + 8);
    // On a page 300 wide, a menu 120 wide asked for at x = 250 is moved to 180. If the menu is
    // wider than the page, the inner qMax makes the upper limit 0, so qBound still gets a valid
    // range and the menu starts at the left edge.
    at.setX(qBound(0, at.x(), qMax(0, width() - m_contextMenu->width())));
    m_contextMenu->move(at);
    m_contextMenu->show();
    m_contextMenu->raise();
}

std::optional<QString> EditorPage::validateImportUrl(const QString &value)
{
    const AppLocalizations &l = appLocalizations();
    if (value.isEmpty())
        return l.emptyTip(l.value());
    // Only what the download can fetch: http and https, written in lower case.
    static const QRegularExpression scheme(QStringLiteral("^(http|https)://"));
    if (!scheme.match(value).hasMatch())
        return l.urlTip(l.value());
    return std::nullopt;
}

QCoro::Task<> EditorPage::handleImportFormUrl()
{
    QPointer<EditorPage> self(this);
    const AppLocalizations &l = appLocalizations();
    InputDialogProps props;
    props.title = l.import();
    props.labelText = l.url();
    props.maxLength = maxUrlLength;
    props.validator = &EditorPage::validateImportUrl;
    auto asking = showInputDialog(this, std::move(props));
    const std::optional<QString> url = co_await std::move(asking);
    // Nothing is imported when the dialog gave no URL or when the page went away while it was
    // open.
    if (!self || !url)
        co_return;
    auto importing = self->importFromUrl(*url);
    co_await std::move(importing);
}

// The URL is taken by value, because the coroutine frame must own it while the request is under
// way. A reference could outlive the caller's string.
QCoro::Task<std::optional<QString>> EditorPage::importFromUrl(QString url)
{
    QPointer<EditorPage> self(this);
    std::optional<QString> failure;
    std::optional<QString> body;
    try {
        auto fetching = request().getTextResponseForUrl(QUrl(url));
        const HttpResponse response = co_await std::move(fetching);
        // The decoder gives nothing for bytes that are not UTF-8. Such an answer is reported as a
        // failure and does not reach the document half decoded.
        body = StringExtension::decodeUtf8Strictly(response.body);
        if (!body)
            failure = appLocalizations().importNotUtf8();
    } catch (const std::exception &error) {
        failure = failureKind(error);
    }
    // With the page gone there is no text to replace and no toast is shown; a failure is still
    // given back to the caller.
    if (!self)
        co_return failure;
    if (failure) {
        importFailed(*failure);
        co_return failure;
    }
    // The body is set here: a refused decoding or an exception has filled failure and returned
    // above.
    replaceText(*body);
    co_return std::nullopt;
}

QCoro::Task<> EditorPage::handleImportFormFile()
{
    QPointer<EditorPage> self(this);
    auto picking = Picker::instance().pickerFile();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path)
        co_return;
    self->importFromFile(*path);
}

std::optional<QString> EditorPage::importFromFile(const QString &path)
{
    std::optional<QString> failure;
    QFile file(path);
    // Measured first, so that an oversized file is not read at all. A missing file has size 0
    // here, passes this test and then fails to open, which supplies the error text.
    if (QFileInfo(path).size() > maxImportBytes) {
        failure = appLocalizations().importFileTooLarge();
    } else if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        // Read one byte past the cap, in case the file grew since it was measured.
        const QByteArray bytes = file.read(maxImportBytes + 1);
        // A file of exactly 10,485,760 bytes is accepted; if the extra byte could be read too, the
        // file is over the cap.
        if (bytes.size() > maxImportBytes) {
            failure = appLocalizations().importFileTooLarge();
        } else if (const std::optional<QString> decoded = StringExtension::decodeUtf8Strictly(bytes)) {
            replaceText(*decoded);
            return std::nullopt;
        } else {
            failure = appLocalizations().importNotUtf8();
        }
    }
    // Each branch that gets here has set failure, since the successful one returned above; a new
    // branch must keep to that before the dereference.
    importFailed(*failure);
    return failure;
}

// Leaves m_initialUtf8 alone, so an imported text is compared with the opening content just as a
// typed one is.
void EditorPage::replaceText(const QString &text)
{
    m_editor->replaceAllText(text);
}

void EditorPage::importFailed(const QString &kind)
{
    globalState().showNotifier(appLocalizations().loadingFailed() + QStringLiteral(": ") + kind);
}
