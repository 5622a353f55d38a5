#pragma once

#include "common/store/store.h"
#include "models/common.h"
#include "models/profile.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AdaptiveSheetScaffold;
class Profiles;
class QVBoxLayout;
class Scripts;
class QStackedLayout;

// The scripts of a profile's script override: one card per stored script, with the "Applied" badge on
// the one the subscription profile (id 999999) runs, applying and removing it there, and creating,
// editing and deleting scripts. The text itself is edited on the editor page.
class ScriptsView : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 400;
    static constexpr int editorSheetWidth = 600;
    static constexpr int maxNameLength = 64;

    ScriptsView(store::Store &store, SheetType type, QWidget *parent = nullptr);
    ~ScriptsView() override;

    // The script list behind the view.
    Scripts &scripts() const { return *m_scripts; }
    std::optional<qint64> selected() const;
    // The subscription profile as stored, or the built-in one standing in for it.
    Profile subscriptionProfile() const;
    // Whether the subscription profile runs this script.
    bool isApplied(qint64 scriptId) const;

    // Tapping a card: selects it, or clears the selection when it was the selected one.
    void handleSelected(qint64 id);
    // Opens the editor for the script (none: a new script).
    QCoro::Task<> handleToEditor(std::optional<qint64> id);
    // Whether the editor may close: unchanged text closes it; otherwise the user is asked, and a "yes"
    // starts the save (which closes the editor once it succeeds) and keeps the editor open for now, a
    // "no" drops the edits and a question closed without an answer keeps the editor with them.
    QCoro::Task<bool> handleEditorPop(QWidget *editor, QString title, QString content, QString original,
                                      std::optional<Script> script);
    // Writes the file, asks for a name when there is none, refuses a name another script has, and
    // stores the record; closes the editor when stored.
    QCoro::Task<> handleEditorSave(QWidget *editor, QString title, QString content, std::optional<Script> script);
    QCoro::Task<> handleApplyToSubscription(qint64 id);
    QCoro::Task<> handleRemoveFromSubscription();
    // Asks, then deletes the record and the file.
    QCoro::Task<> handleDelScript(qint64 id);

    // How the view asks for a name; the program shows the input dialog, tests answer themselves.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, std::optional<Script> script)> askName;

    // The check of the name dialog for the script being edited (none: a new one).
    std::optional<QString> validateName(const QString &value, const std::optional<Script> &script) const;

  private:
    void rebuild();
    void rebuildActions();
    void clearEffect(qint64 id);
    // Stores the subscription profile and re-applies it at once when it is the current profile.
    void putSubscriptionProfile(const Profile &profile);
    QWidget *buildCard(const Script &script);

    store::Store &m_store;
    SheetType m_type;
    QString m_selectionKey;
    Profiles *m_profiles = nullptr;
    std::unique_ptr<Scripts> m_scripts;
    AdaptiveSheetScaffold *m_frame = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
};

// Opens the scripts view from `context`: a side sheet 400 wide with a blurred backdrop on the desktop
// layout, a page on the mobile layout.
QCoro::Task<QVariant> openScriptsView(QWidget *context, store::Store &store);
