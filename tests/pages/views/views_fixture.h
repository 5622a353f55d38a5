/*
 * Gives view tests a fixture that stands in for the running program and helpers to show a view and
 * find what it opens. The constructor wires the global state's presenter to the fixture's own
 * lists, so a test acts on a view and then reads toasts, titles and asked. Settings go in and out
 * through the same store that the test hands to its views.
 */
#pragma once

#include "widgets/widget_fixture.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/logs.h"
#include "state.h"
#include "support/run_task.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

using testsupport::run;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QString's own
// namespace, the global one; a failed comparison then prints readable text.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// A store of its own with the settings slices watched (as the program's settings record watches them),
// English texts, and the global state's toasts and questions recorded; the answer to a question is the
// test's.
class ViewsTest : public WidgetTest
{
  protected:
    ViewsTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        // Title and message are appended together, so equal indexes in titles and asked belong to
        // one question. The reply is read from answer when the question is put, so a test sets it
        // beforehand; an empty optional is passed on as it is.
        global.presenter().message = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
            titles.append(title);
            asked.append(message);
            co_return answer;
        };
        // The callbacks do nothing: what counts is the subscriptions, which keep holds as long as
        // the fixture lives.
        keep.push_back(store.listen(appSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(themeSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
    }

    static void layOut(QWidget &widget, QSize size = {420, 800})
    {
        widget.resize(size);
        widget.show();
        QCoreApplication::processEvents();
        // A view without a layout manager returns null here. Activating applies pending layout
        // changes at once, and the second round of events delivers what that causes.
        if (widget.layout())
            widget.layout()->activate();
        QCoreApplication::processEvents();
    }

    template <class T> T *dialogIn(QWidget &view)
    {
        // Lets 400 ms pass before the search, which covers only descendants of the view and gives
        // null when none is a T.
        advance(400ms);
        return view.findChild<T *>();
    }

    // Returns a copy: change it and pass it to setTheme, which replaces the whole value.
    ThemeProps theme() { return store.read(themeSettingProvider); }
    void setTheme(const ThemeProps &props) { store.notifier(themeSettingProvider).setValue(props); }
    AppSettingProps app() { return store.read(appSettingProvider); }

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    // Declared after store, so the subscriptions are destroyed before the store they came from.
    std::vector<store::Subscription> keep;
    QStringList toasts;
    QStringList asked;
    QStringList titles;
    std::optional<bool> answer = true;
};
