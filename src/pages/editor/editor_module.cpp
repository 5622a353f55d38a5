// The editor module's entry point (see editor_module.h).
#include "pages/editor/editor_page.h"

extern "C" Q_DECL_EXPORT QWidget *morvaneCreateEditorPage(store::Store &store, const EditorPageProps &props)
{
    return new EditorPage(store, props);
}
