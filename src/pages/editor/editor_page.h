#pragma once

#include "enums/enums.h"
#include "pages/editor/editor_module.h"
#include "widgets/popup_menu.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace store {
class Store;
} // namespace store

class CodeEditor;
class DialogTextButton;
class EditorFind;
class FindPanel;
class IconButton;
class QKeyEvent;
class OutlinedLineEdit;

// The selection menu of the editor: a row of text buttons over the text. Closes itself once an item
// runs, and, after it first stands, as soon as nothing is selected.
class EditorContextMenu : public QFrame
{
    Q_OBJECT

  public:
    EditorContextMenu(CodeEditor &editor, QWidget *parent);
    // The labels shown, in order.
    QStringList labels() const;
    void trigger(const QString &label);
    void dismiss();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void rebuild();

    CodeEditor &m_editor;
    bool m_firstBuild = true;
    std::vector<std::pair<QString, std::function<void()>>> m_items;
};

// The entries the selection menu offers for the editor's selection: "Copy" and "Cut" with a selection,
// "Paste" always, "Select all" when some but not all of the text is selected.
std::vector<std::pair<QString, std::function<void()>>> editorContextItems(CodeEditor &editor);

// Edits one titled text: highlighting, search, undo and redo, a selection menu and import of the whole
// text from a URL or a file. It stores nothing: the title and text go to the save handler, and the pop
// handler decides whether a back request closes it.
class EditorPage : public QWidget
{
    Q_OBJECT

  public:
    // The largest file or download taken in.
    static constexpr qint64 maxImportBytes = 10'485'760;
    static constexpr int maxUrlLength = 2048;

    EditorPage(store::Store &store, EditorPageProps props, QWidget *parent = nullptr);
    ~EditorPage() override;

    QString title() const;
    QString text() const;
    // Whether the text or the title differs from what the page was opened with.
    bool isChanged() const;

    CodeEditor *editor() const { return m_editor; }
    EditorFind *find() const { return m_find; }
    FindPanel *findPanel() const { return m_findPanel; }
    OutlinedLineEdit *titleField() const { return m_title; }
    DialogTextButton *saveButton() const { return m_save; }
    IconButton *moreButton() const { return m_more; }
    EditorContextMenu *contextMenu() const { return m_contextMenu; }

    // The entries of the more menu as they stand now.
    std::vector<PopupMenuItemData> moreMenuItems();
    // Opens the search (also Ctrl+F) with the focus in its query.
    void handleSearch();
    void showContextMenu(QPoint position);

    // The check of the URL dialog: an error text, or nothing for a URL that may be fetched.
    static std::optional<QString> validateImportUrl(const QString &value);
    // Asks for a URL, then imports it.
    QCoro::Task<> handleImportFormUrl();
    // Asks for a file, then imports it.
    QCoro::Task<> handleImportFormFile();
    // Replaces the text with what the URL answers, as one undo step. A failure leaves the text, shows
    // the failure as a toast and is given back; nothing on success.
    QCoro::Task<std::optional<QString>> importFromUrl(QString url);
    // The same for a file: refused past maxImportBytes or when it is not UTF-8.
    std::optional<QString> importFromFile(const QString &path);

  Q_SIGNALS:
    // After every change of the text or the title.
    void changed();

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void syncSave();
    void placeFindPanel();
    void replaceText(const QString &text);
    void importFailed(const QString &kind);

    EditorPageProps m_props;
    QByteArray m_initialUtf8;
    bool m_mobile = false;
    CodeEditor *m_editor = nullptr;
    EditorFind *m_find = nullptr;
    FindPanel *m_findPanel = nullptr;
    OutlinedLineEdit *m_title = nullptr;
    DialogTextButton *m_save = nullptr;
    IconButton *m_more = nullptr;
    QPointer<EditorContextMenu> m_contextMenu;
};
