#pragma once

#include "enums/enums.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace store {
class Store;
} // namespace store

// The editor page lives in a module of its own (libmorvane_editor.so beside the program), with the code
// editor component it is built on. Most runs never open an editor, so the program loads the module, and
// the component's library with it, only when the first editor page opens. The module takes the rest of
// the program's code from the program itself, which exports what the module uses (src/CMakeLists.txt).

struct EditorPageProps
{
    QString title;
    QString content;
    // The languages highlighted; the first one is used.
    QList<Language> languages;
    // The title field takes input; off, it only shows the title.
    bool titleEditable = true;
    // The "External fetch" entries are offered.
    bool supportImport = true;
    // Called with the page, the title and the text; the page does not wait for it nor close itself.
    std::function<void(QWidget *page, QString title, QString text)> onSave;
    // Asked before the page closes: true lets it close. Unset: it closes.
    std::function<QCoro::Task<bool>(QWidget *page, QString title, QString text)> onPop;
};

// The module's one entry point (C linkage, so it resolves by this name): a new EditorPage.
inline constexpr char editorPageEntry[] = "morvaneCreateEditorPage";
using CreateEditorPage = QWidget *(*)(store::Store &store, const EditorPageProps &props);

// The entry itself, defined by the module and by the editor objects programs link in.
extern "C" QWidget *morvaneCreateEditorPage(store::Store &store, const EditorPageProps &props);

// The module's file name.
inline constexpr char editorPageModule[] = "morvane_editor";

// What makes an editor page: the page linked into this program when one was given, else the module's
// entry, loaded on first use from the program's directory; nullptr when the module is missing or does
// not load. The first failure is logged once and sticks for the run.
CreateEditorPage editorPageFactory();

// Programs that link the editor page in (the tests, the benchmarks) make their pages with `create`.
void useLinkedEditorPage(CreateEditorPage create);
