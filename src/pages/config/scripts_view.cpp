/*
 * Lists the stored scripts as cards and lets the user add, edit, delete one or tie one to the
 * subscription profile. Records come from m_scripts and the script text from files in the scripts
 * directory; the applied mark is worked out from the subscription profile while a card is built.
 * Changes of scripts, profiles or language rebuild the cards, and a change of the selection
 * rebuilds the sheet's actions. Steps that wait for a dialog, a file or the core are coroutines,
 * which check a QPointer after the wait before they touch the view again.
 */
#include "pages/config/scripts_view.h"

#include "common/app_path.h"
#include "common/exception_text.h"
#include "common/utils.h"
#include "database/profiles_store.h"
#include "database/scripts_store.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/editor/editor_module.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "state.h"
#include "widgets/card.h"
#include "widgets/common_min_button_theme.h"
#include "widgets/empty_state.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/input_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/pop_scope.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A new script hands the configuration back unchanged.
const QString newScriptText = QStringLiteral("const main = (config) => {\n  return config;\n}");

// The "Applied" mark of a card: a check and the word on the primary container, radius 12.
class AppliedBadge : public QWidget
{
  public:
    explicit AppliedBadge(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("scriptApplied"));
        // The layout may neither stretch nor squeeze the mark, so the fixed offsets in paintEvent
        // fit the width from sizeHint.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Padding 8, icon 16, gap 4, the word, padding 8; a word 50 wide in a font 17 high gives
        // 86 by 25.
        return {8 + 16 + 4 + metrics.horizontalAdvance(appLocalizations().applied()) + 8,
                qMax(16, metrics.height()) + 8};
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors().primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        const QColor ink = theme.colors().onPrimaryContainer;
        const QRectF check(8, (height() - 16) / 2.0, 16, 16);
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, so the ring's stroke stays inside the 16-pixel square.
        painter.drawEllipse(check.adjusted(0.75, 0.75, -0.75, -0.75));
        paintIcon(painter, Icons::check, check.adjusted(3, 3, -3, -3), ink);
        painter.setPen(ink);
        painter.setFont(font());
        // The text starts at 28, after padding, icon and gap. The rectangle runs to the right
        // edge, so at width 86 it is 58 wide: 50 for the word and 8 of padding.
        painter.drawText(QRectF(8 + 16 + 4, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         appLocalizations().applied());
    }
};

} // namespace

// m_selectionKey picks the entry of selectedItemProvider that belongs to this view. Reading,
// writing and listening must use the same key, or the actions would not follow the selection.
ScriptsView::ScriptsView(store::Store &store, SheetType type, QWidget *parent)
    : QWidget(parent), m_store(store), m_type(type), m_selectionKey(Utils::id())
{
    setObjectName(QStringLiteral("scriptsView"));
    // A list: it takes the whole width of its sheet.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pointer is fetched once and kept. It may be null even after the fallback:
    // subscriptionProfile() then reads the store's list, while applying or removing a script fails
    // with an exception that ends up in a notice.
    m_profiles = m_store.notifier(profilesActionProvider).hooks().profiles;
    if (!m_profiles)
        m_profiles = globalState().profiles();
    m_scripts = std::make_unique<Scripts>(setupStateDatabase());

    // Asks for the name of a script saved without a title; handleEditorSave awaits it and stops
    // when no name comes back.
    askName = [this](QWidget *context, std::optional<Script> script) -> QCoro::Task<std::optional<QString>> {
        const AppLocalizations &l = appLocalizations();
        InputDialogProps props;
        props.title = l.save();
        props.hintText = l.pleaseEnterScriptName();
        props.maxLength = maxNameLength;
        props.inputFormatters = TextInputLimits::limit(maxNameLength);
        // The dialog may outlast the view, hence the QPointer; an empty result means "no
        // objection", so without the view a value passes here.
        props.validator = [self = QPointer<ScriptsView>(this), script](const QString &value) -> std::optional<QString> {
            return self ? self->validateName(value, script) : std::nullopt;
        };
        auto asking = showInputDialog(context, std::move(props));
        co_return co_await std::move(asking);
    };

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_empty = new NullStatus([] { return appLocalizations().nullTip(appLocalizations().script()); },
                             new ScriptEmptyIllustration);
    m_empty->setObjectName(QStringLiteral("scriptsEmpty"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget;
    m_listHost->setObjectName(QStringLiteral("scriptsList"));
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(16, 8, 16, 16);
    m_list->setSpacing(12);
    scroll->setWidget(m_listHost);
    // The order matters: rebuild() switches by index, 0 for the empty state and 1 for the list.
    m_stack->addWidget(m_empty);
    m_stack->addWidget(scroll);

    m_frame = new AdaptiveSheetScaffold(type, body, [] { return appLocalizations().script(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    // A back request first clears the selection; only without one does the view close.
    new CommonPopScope(this, [self = QPointer<ScriptsView>(this)]() -> QCoro::Task<bool> {
        // Returning false keeps the view open. The cleared selection reaches rebuildActions()
        // through the listener below, which brings the Add button back.
        if (self && self->selected()) {
            self->m_store.notifier(selectedItemProvider(self->m_selectionKey)).setValue(std::nullopt);
            co_return false;
        }
        co_return true;
    });

    connect(m_scripts.get(), &Scripts::changed, this, &ScriptsView::rebuild);
    // The callback holds a bare `this`, so the subscription must not outlive the view; the same
    // goes for the one on the profiles.
    store::tieTo(this, m_store.listen(selectedItemProvider(m_selectionKey),
                                      [this](const std::optional<QVariant> *, const std::optional<QVariant> &) {
                                          rebuildActions();
                                      }));
    // The applied marks follow every change of the profiles.
    store::tieTo(this, m_store.listen(profilesProvider,
                                      [this](const QList<Profile> *, const QList<Profile> &) { rebuild(); }));
    // Both calls need m_stack, m_list and m_frame, so they come after the whole layout is built.
    rebuild();
    rebuildActions();
    // The cards take their button texts as plain strings while they are built, so a new language
    // needs new cards. The action buttons are given message accessors instead and are left alone
    // here.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
}

// Destroying m_scripts needs the complete Scripts type, which the includes above bring in.
ScriptsView::~ScriptsView() = default;

// The provider holds a QVariant, so the id is converted back here; handleSelected() is the place
// that stores it as a qint64.
std::optional<qint64> ScriptsView::selected() const
{
    const std::optional<QVariant> value = m_store.read(selectedItemProvider(m_selectionKey));
    if (!value)
        return std::nullopt;
    return value->toLongLong();
}

// Gives a copy: a change to it counts only once it is put back. When the profile is not stored yet
// the default one stands in, so callers need no case for a missing profile.
Profile ScriptsView::subscriptionProfile() const
{
    const QList<Profile> stored = m_profiles ? m_profiles->value() : m_store.read(profilesProvider);
    return ProfilesExt::getProfile(stored, Profile::subscriptionProfileId)
        .value_or(Profile::defaultSubscriptionProfile());
}

bool ScriptsView::isApplied(qint64 scriptId) const
{
    const Profile profile = subscriptionProfile();
    // The id alone is not enough, as a profile may carry a script id while another overwrite type
    // is in force: id 7 with type standard is not applied. An empty scriptId equals no id.
    return profile.overwriteType == OverwriteType::script && profile.scriptId == scriptId;
}

// Gives the error text, or nothing when the name may be used.
std::optional<QString> ScriptsView::validateName(const QString &value, const std::optional<Script> &script) const
{
    const AppLocalizations &l = appLocalizations();
    if (value.isEmpty())
        return l.emptyTip(l.name());
    // A script may keep its own name although that exists: for one labelled "a", "a" passes, while
    // "b" is refused if another script has it. A new script has no such exemption.
    if ((!script || value != script->label) && m_scripts->isExists(value))
        return l.existsTip(l.name());
    return std::nullopt;
}

// Throws all cards away and builds them anew from m_scripts and the current subscription profile.
void ScriptsView::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion is put off because a click on a button of one of these cards can lead here,
            // and its sender must survive its own signal. Hiding takes the old card off the screen
            // until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller. The stretch at the end has no widget, so for
        // it this is all there is to free.
        delete item;
    }
    const QList<Script> list = m_scripts->value();
    m_stack->setCurrentIndex(list.isEmpty() ? 0 : 1);
    for (const Script &script : list)
        m_list->addWidget(buildCard(script));
    // Keeps a short list at the top; the loop above has removed the previous stretch along with
    // the cards.
    m_list->addStretch(1);
}

// Offers Delete and Edit for a selected script, otherwise Add. The handlers keep the id of the
// moment they were built, which stays right because a change of the selection runs this again.
void ScriptsView::rebuildActions()
{
    const AppLocalizations &l = appLocalizations();
    QPointer<ScriptsView> self(this);
    QList<QWidget *> actions;
    if (const std::optional<qint64> id = selected()) {
        const CompactIconButton remove =
            makeCompactTonalIconButton(Icons::delete_outline, &AppLocalizations::delete_, QStringLiteral("scriptsDelete"));
        connect(remove.button, &QAbstractButton::clicked, this, [self, id = *id] {
            if (!self)
                return;
            // A QCoro task starts at once and runs on after its handle is dropped, so the click
            // does not wait for the dialog. The other click handlers start their work the same
            // way.
            auto deleting = self->handleDelScript(id);
            Q_UNUSED(deleting);
        });
        const CompactFilledButton edit =
            makeCompactFilledButton(l.edit(), DialogTextButton::Look::filled, QStringLiteral("scriptsEdit"));
        setTranslatedText(edit.button, &MessageAccessors::edit);
        connect(edit.button, &QAbstractButton::clicked, this, [self, id = *id] {
            if (!self)
                return;
            auto opening = self->handleToEditor(id);
            Q_UNUSED(opening);
        });
        actions = {remove.host, edit.host};
    } else {
        const CompactFilledButton add =
            makeCompactFilledButton(l.add(), DialogTextButton::Look::tonal, QStringLiteral("scriptsAdd"));
        setTranslatedText(add.button, &MessageAccessors::add);
        connect(add.button, &QAbstractButton::clicked, this, [self] {
            if (!self)
                return;
            auto opening = self->handleToEditor(std::nullopt);
            Q_UNUSED(opening);
        });
        actions = {add.host};
    }
    m_frame->setActions(actions);
}

// Builds the card from the state at this moment; nothing in it updates later, so a changed label
// or applied mark shows after the next rebuild().
QWidget *ScriptsView::buildCard(const Script &script)
{
    const AppLocalizations &l = appLocalizations();
    QPointer<ScriptsView> self(this);
    // The handlers capture this copy, since `script` refers to an element of a list that is gone
    // once rebuild() returns.
    const qint64 id = script.id;
    const bool applied = isApplied(id);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 12, 12);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    auto *label = new QLabel(script.label);
    label->setObjectName(QStringLiteral("scriptLabel"));
    // The label is text the user typed; with QLabel's automatic detection a name that looks like
    // markup would be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style::Theme::current().font(style::TextRole::titleMedium));
    // At most two lines.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 2);
    top->addWidget(label, 1);
    if (applied)
        top->addWidget(new AppliedBadge, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    AccountButton *wide = nullptr;
    if (applied) {
        wide = new AccountButton(AccountButton::Look::outlined, l.removeApplication(), Icons::cancel);
        wide->setObjectName(QStringLiteral("scriptRemoveApplication"));
        // No id is needed: the subscription profile holds one script id at most, and removing
        // clears it.
        connect(wide, &QAbstractButton::clicked, this, [self] {
            if (!self)
                return;
            auto removing = self->handleRemoveFromSubscription();
            Q_UNUSED(removing);
        });
    } else {
        wide = new AccountButton(AccountButton::Look::filled, l.applyToSubscription(), Icons::rocket);
        wide->setObjectName(QStringLiteral("scriptApply"));
        connect(wide, &QAbstractButton::clicked, this, [self, id] {
            if (!self)
                return;
            auto applying = self->handleApplyToSubscription(id);
            Q_UNUSED(applying);
        });
    }
    wide->setMinimumHeight(40);
    // The card's width decides; a long label does not widen the list but wraps, the button growing
    // to hold its lines.
    wide->setWrapping(true);
    wide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buttons->addWidget(wide, 1);
    auto *edit = new IconButton(materialIcon(Icons::edit), &AppLocalizations::edit);
    edit->setObjectName(QStringLiteral("scriptEditButton"));
    connect(edit, &QAbstractButton::clicked, this, [self, id] {
        if (!self)
            return;
        auto opening = self->handleToEditor(id);
        Q_UNUSED(opening);
    });
    buttons->addWidget(edit);
    column->addLayout(buttons);

    CommonCardOptions options;
    options.child = content;
    options.onPressed = [self, id] {
        if (self)
            self->handleSelected(id);
    };
    auto *card = CommonCard::build(std::move(options));
    card->setObjectName(QStringLiteral("scriptCard"));
    // The cards share one object name; this property tells them apart.
    card->setProperty("scriptId", id);
    return card;
}

// A press on the selected card clears the selection, a press on another moves it: with 5 selected,
// 5 leaves nothing selected and 7 selects 7. The listener on the selection then renews the
// actions.
void ScriptsView::handleSelected(qint64 id)
{
    auto &selection = m_store.notifier(selectedItemProvider(m_selectionKey));
    if (selected() == id)
        selection.setValue(std::nullopt);
    else
        selection.setValue(std::optional<QVariant>(QVariant::fromValue(id)));
}

// Opens the editor for a stored script, or for a new one when there is no id or the lookup finds
// nothing. The task ends when the editor's sheet has closed.
QCoro::Task<> ScriptsView::handleToEditor(std::optional<qint64> id)
{
    QPointer<ScriptsView> self(this);
    auto looking = lookupScript(setupStateDatabase(), id);
    const std::optional<Script> script = co_await std::move(looking);
    if (!self)
        co_return;
    QString content = newScriptText;
    if (script) {
        auto reading = ScriptExt::content(*script, appPath().scriptsDirPath());
        // When the text cannot be had, the editor opens with the new-script template under the
        // script's own title.
        if (const std::optional<QString> text = co_await std::move(reading))
            content = *text;
        if (!self)
            co_return;
    }
    EditorPageProps props;
    props.title = script ? script->label : QString();
    props.content = content;
    props.languages = {Language::javaScript};
    // `script` is the record as it was on opening; handleEditorSave compares the new title with
    // its label to tell a rename from an unchanged name.
    props.onSave = [self, script](QWidget *editor, QString title, QString text) {
        if (!self)
            return;
        auto saving = self->handleEditorSave(editor, std::move(title), std::move(text), script);
        Q_UNUSED(saving);
    };
    // `content` is captured as the text the editor opened with, the measure for unsaved edits.
    // Without the view nobody could save, so the editor may simply close.
    props.onPop = [self, script, content](QWidget *editor, QString title, QString text) -> QCoro::Task<bool> {
        if (!self)
            co_return true;
        auto asking = self->handleEditorPop(editor, std::move(title), std::move(text), content, script);
        co_return co_await std::move(asking);
    };
    // The editor's module is loaded here, on the first editor page; without it nothing opens (logged).
    const CreateEditorPage createPage = editorPageFactory();
    if (!createPage)
        co_return;
    // The sheet's builder gets the store by pointer and so does not depend on this view.
    store::Store *store = &m_store;
    auto shown = showExtend(
        this, m_store,
        [createPage, store, props = std::move(props)](SheetType) -> QWidget * {
            return createPage(*store, props);
        },
        ExtendProps{.maxWidth = editorSheetWidth, .blur = true});
    co_await std::move(shown);
}

// Decides whether the editor may close: true lets it go, false keeps it open.
QCoro::Task<bool> ScriptsView::handleEditorPop(QWidget *editor, QString title, QString content, QString original,
                                               std::optional<Script> script)
{
    // A new title alone is not worth a question.
    if (content == original)
        co_return true;
    QPointer<ScriptsView> self(this);
    auto asking = globalState().showMessage(appLocalizations().saveChanges());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self)
        co_return true;
    // A question closed without an answer (Escape, a tap beside it) is no word to drop the edits: the
    // editor stays with them. Only "Cancel" drops them.
    if (!confirmed)
        co_return false;
    if (!*confirmed)
        co_return true;
    // The save runs on by itself and closes the page once the record is stored. Returning false
    // meanwhile leaves the editor, edits included, in place if the save stops, for instance at a
    // name already taken.
    auto saving = self->handleEditorSave(editor, std::move(title), std::move(content), std::move(script));
    Q_UNUSED(saving);
    co_return false;
}

// Writes the text, settles the name, stores the record and closes the page, in this order. View
// and page are watched separately, as either may go away during a wait.
QCoro::Task<> ScriptsView::handleEditorSave(QWidget *editor, QString title, QString content,
                                            std::optional<Script> script)
{
    QPointer<ScriptsView> self(this);
    QPointer<QWidget> page(editor);
    Script record = script ? *script : Script::create(title);
    record.label = title;
    // The text is written first: a save stopped below keeps it in the file.
    auto writing = ScriptExt::save(record, content, appPath().scriptsDirPath());
    // The record that save() gives back replaces the one passed in and is what gets stored below.
    record = co_await std::move(writing);
    if (!self)
        co_return;
    if (record.label.isEmpty()) {
        // The question appears over the editor while that still exists, otherwise over this view.
        auto asking = askName(page ? page.data() : this, script);
        const std::optional<QString> name = co_await std::move(asking);
        // Without a name the record is not stored and the page stays open.
        if (!self || !name || name->isEmpty())
            co_return;
        record.label = *name;
    }
    // The same rule as in validateName(), needed again because a title typed in the editor has not
    // passed the dialog's validator.
    if ((!script || record.label != script->label) && self->m_scripts->isExists(record.label)) {
        auto telling = globalState().showMessage(appLocalizations().existsTip(appLocalizations().name()));
        co_await std::move(telling);
        co_return;
    }
    // The list follows through the changed signal of m_scripts, so no rebuild is called here.
    self->m_scripts->put(record);
    if (page)
        popSheet(page);
}

// Throws when there are no profiles to write to; handleRemoveFromSubscription() turns that into a
// notice.
void ScriptsView::putSubscriptionProfile(const Profile &profile)
{
    if (!m_profiles)
        throw std::runtime_error("profiles are not loaded");
    m_profiles->put(profile);
    // Only the running profile needs the change now; any other picks it up when it is applied.
    if (m_store.read(currentProfileIdProvider) == Profile::subscriptionProfileId)
        m_store.notifier(setupActionProvider).applyProfileDebounce(true);
}

// Stores the choice first, then has the core take it if the subscription profile is the running
// one. For any other running profile the stored choice is the whole result and the success notice
// follows at once.
QCoro::Task<> ScriptsView::handleApplyToSubscription(qint64 id)
{
    QPointer<ScriptsView> self(this);
    // Local copies, because the view may be closed while the core works and the rollback below has
    // to run even then.
    store::Store *store = &m_store;
    Profiles *profiles = m_profiles;
    std::optional<QString> failure;
    try {
        if (!profiles)
            throw std::runtime_error("profiles are not loaded");
        // Kept for the rollback: if it had type standard and no script, a failed script 5 leads
        // back to exactly that.
        const Profile before = subscriptionProfile();
        Profile profile = before;
        profile.overwriteType = OverwriteType::script;
        profile.scriptId = id;
        profiles->put(profile);
        // The running profile takes the script now, and only a configuration the core took counts as
        // applied: a script that fails leaves the choice, the file and the core as they were.
        if (store->read(currentProfileIdProvider) == Profile::subscriptionProfileId) {
            // Holds the error while the profile is restored; it is then thrown on to the outer
            // catch, which makes the notice's text of it.
            std::exception_ptr applyFailure;
            try {
                auto applying = store->notifier(setupActionProvider).applyProfileReporting();
                co_await std::move(applying);
            } catch (...) {
                applyFailure = std::current_exception();
            }
            if (applyFailure) {
                // Only the two fields this step changed go back: the sync may have updated the rest.
                Profile restored = ProfilesExt::getProfile(profiles->value(), Profile::subscriptionProfileId)
                                       .value_or(before);
                restored.overwriteType = before.overwriteType;
                restored.scriptId = before.scriptId;
                profiles->put(restored);
                std::rethrow_exception(applyFailure);
            }
        }
    } catch (...) {
        failure = exceptionMessage(std::current_exception());
    }
    // By now the choice is stored or taken back; a closed view merely skips the notice.
    if (!self)
        co_return;
    if (failure)
        globalState().showNotifier(appLocalizations().applyScriptFailed(*failure));
    else
        globalState().showNotifier(appLocalizations().scriptAppliedToSubscription());
}

// Contains no wait, so it is finished when the call returns. Unlike applying, it does not hear
// from the core: the notice speaks of the stored profile, and the running one is renewed by the
// debounced apply.
QCoro::Task<> ScriptsView::handleRemoveFromSubscription()
{
    QPointer<ScriptsView> self(this);
    try {
        Profile profile = subscriptionProfile();
        // Another overwrite type is not this view's to reset, so the profile stays untouched and
        // no notice appears.
        if (profile.overwriteType != OverwriteType::script)
            co_return;
        profile.overwriteType = OverwriteType::standard;
        profile.scriptId = std::nullopt;
        putSubscriptionProfile(profile);
        if (self)
            globalState().showNotifier(appLocalizations().scriptRemovedFromSubscription());
    } catch (const std::exception &error) {
        if (self)
            globalState().showNotifier(
                appLocalizations().removeScriptFailed(QString::fromUtf8(error.what())));
    }
    co_return;
}

QCoro::Task<> ScriptsView::handleDelScript(qint64 id)
{
    QPointer<ScriptsView> self(this);
    const AppLocalizations &l = appLocalizations();
    auto asking = globalState().showMessage(l.deleteTip(l.script()));
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Covers both a refusal and a question closed without an answer; deleting takes an explicit
    // yes.
    if (!self || confirmed != true)
        co_return;
    m_scripts->del(id);
    // Otherwise Delete and Edit would stay on offer for an id that no longer has a record.
    m_store.notifier(selectedItemProvider(m_selectionKey)).setValue(std::nullopt);
    clearEffect(id);
}

// Removes the script's file, which is named after its id; a file that does not exist is no error.
void ScriptsView::clearEffect(qint64 id)
{
    // The subscription profile keeps pointing at the id; a missing script applies as none.
    const QString path = appPath().getScriptPath(QString::number(id));
    if (QFile::exists(path))
        QFile::remove(path);
}

// Completes when the sheet closes, with the value it was closed with. The store is passed on by
// pointer and must outlive the sheet.
QCoro::Task<QVariant> openScriptsView(QWidget *context, store::Store &store)
{
    store::Store *owner = &store;
    auto shown = showExtend(
        context, store, [owner](SheetType type) -> QWidget * { return new ScriptsView(*owner, type); },
        ExtendProps{.maxWidth = ScriptsView::sheetWidth, .blur = true});
    co_return co_await std::move(shown);
}
