#include "pages/tools/tools_pages.h"

#include "l10n/app_localizations.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget *toolsPlaceholderPage(SheetType type, const QString &title)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    auto *label = new QLabel(title, body);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(style::Theme::current().font(style::TextRole::titleLarge));
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    auto *page = new AdaptiveSheetScaffold(type, body, title);
    page->setObjectName(QStringLiteral("toolsPlaceholder"));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return page;
}

// Holds one table of page builders, created on the first call and shared by all callers. The
// reference is mutable, so a replaced entry is what later callers get. Each builder makes a new
// page per call and asks for its title then, in the language of that moment.
ToolsPages &toolsPages()
{
    // Entries are matched by position, so their order has to follow the declaration of ToolsPages.
    static ToolsPages pages{
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().theme()); },
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().application()); },
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().developerMode()); },
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().about()); },
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().addedRules()); },
        [](SheetType type) { return toolsPlaceholderPage(type, appLocalizations().script()); },
    };
    return pages;
}
