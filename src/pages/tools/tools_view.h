#pragma once

#include "common/store/store.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class ListItem;
class QVBoxLayout;

// The menu of tools and settings pages: "More" (the navigation items kept out of the main navigation),
// "Settings" (language, theme, basic and advanced configuration, application) and "Other" (the
// developer page while developer mode is on, About). It follows the language, developer mode and the
// window's width while it is open.
class ToolsView : public QWidget
{
    Q_OBJECT

  public:
    explicit ToolsView(store::Store &store, QWidget *parent = nullptr);

    // The rows in display order (section headers left out).
    QList<ListItem *> rows() const;
    ListItem *row(const QString &objectName) const;

  private:
    void rebuild();

    store::Store &store_;
    QWidget *column_ = nullptr;
    QVBoxLayout *layout_ = nullptr;
    QList<QPointer<QWidget>> built_;
};

// The language row: "Default" or the chosen language, and the choice among Default and the seven
// languages. A dismissed choice keeps the setting; "Default" clears it.
ListItem *localeItem(store::Store &store);
// The languages offered, in order: "" (Default), en, ja, ko, ru, vi, zh_CN, zh_TW.
QStringList localeOptions();

// Opens the tools view from `anchor`: a side sheet 350 wide over a blurred backdrop, or a page in the
// narrow window. The side bar's settings button and the account centre's "Tools" entry open it here.
QCoro::Task<> openToolsView(QWidget *anchor, store::Store &store);

// Points the settings rows' page openers at the window: side sheets (or full pages when forced) in the
// wide window, the container transform in the narrow one.
void installSettingsOpeners(store::Store &store);
