/*
 * Picks the function that creates editor pages: a pointer registered through useLinkedEditorPage
 * wins, and without one the shared library is opened and its entry symbol resolved.
 */
#include "pages/editor/editor_module.h"

#include "common/common_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

// Hands out a reference to one static pointer, so that the setter and the getter below share it;
// null means nothing was registered.
CreateEditorPage &linkedFactory()
{
    static CreateEditorPage create = nullptr;
    return create;
}

CreateEditorPage loadEntry()
{
    QLibrary library(
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(editorPageModule)));
    // The module stays loaded for the rest of the run: its pages may outlive any one sheet.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto entry = reinterpret_cast<CreateEditorPage>(library.resolve(editorPageEntry));
    if (!entry)
        commonPrint().log(QStringLiteral("editor module not available: ") + library.errorString(),
                          LogLevel::warning);
    return entry;
}

} // namespace

CreateEditorPage editorPageFactory()
{
    if (const CreateEditorPage linked = linkedFactory())
        return linked;
    static const CreateEditorPage loaded = loadEntry();
    return loaded;
}

void useLinkedEditorPage(CreateEditorPage create)
{
    linkedFactory() = create;
}
