#pragma once

#include "widgets/sheet.h"

#include <QString>
#include <QWidget>
#include <functional>

// The pages the tools and configuration menus open that are built elsewhere. Each member makes its page
// for the form it is shown in; until a page exists, a frame with its title stands in for it. Replace a
// member to wire the real page:
//     toolsPages().theme = [&store](SheetType type) { return new ThemeView(store, type); };
struct ToolsPages
{
    using Builder = std::function<QWidget *(SheetType)>;

    Builder theme;
    Builder application;
    Builder developer;
    Builder about;
    Builder addedRules;
    Builder script;
};

ToolsPages &toolsPages();

// A page that is not built yet: the frame with its title, and the title again in the middle.
QWidget *toolsPlaceholderPage(SheetType type, const QString &title);
