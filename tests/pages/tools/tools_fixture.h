#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/tools/tools_view.h"
#include "providers/config.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/base_navigator.h"
#include "widgets/list_item.h"
#include "widgets/widget_fixture.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// A store of its own, English texts, a window whose root is a navigator, and the dialogs of the
// settings rows answered by the test: each input or options dialog takes the next queued answer (none
// = dismissed) and records what it was asked; confirmations answer `confirm`.
class ToolsTest : public WidgetTest
{
  protected:
    ToolsTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        saved_ = listItemPresenter();
        ListItemPresenter &presenter = listItemPresenter();
        presenter.showInputDialog =
            [this](QWidget *, InputDialogRequest request) -> QCoro::Task<std::optional<QString>> {
            inputs.append(request);
            std::optional<QString> answer;
            if (!inputAnswers.empty()) {
                answer = inputAnswers.front();
                inputAnswers.pop_front();
            }
            co_return answer;
        };
        presenter.showOptionsDialog =
            [this](QWidget *, OptionsDialogRequest request) -> QCoro::Task<std::optional<int>> {
            options.append(request);
            std::optional<int> answer;
            if (!optionAnswers.empty()) {
                answer = optionAnswers.front();
                optionAnswers.pop_front();
            }
            co_return answer;
        };
        presenter.isMobileView = [this] { return mobile; };
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [](const QString &) {};
        global.presenter().message = [this](QString, QString message) -> QCoro::Task<std::optional<bool>> {
            questions.append(message);
            co_return confirm;
        };
        global.setContainer(&store);
        installSettingsOpeners(store);
        // The settings slices live as long as someone watches them; the program's save does.
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(appSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(networkSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(overrideDnsProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(vpnSettingProvider, [](const auto *, const auto &) {}));
        navigator = std::make_unique<BaseNavigator>();
        anchor = new QWidget;
        navigator->setRoot(anchor);
        navigator->resize(800, 600);
        store.notifier(viewSizeProvider).setValue(QSizeF(800, 600));
        navigator->show();
    }
    ~ToolsTest() override { listItemPresenter() = saved_; }

    // Taps the row (placed in the window first, so pages open over it) and lets the dialog's answer
    // arrive.
    void tap(ListItem *row)
    {
        ASSERT_NE(row, nullptr);
        if (!row->parentWidget()) {
            row->setParent(anchor);
            row->setGeometry(0, 0, 400, 64);
            row->show();
        }
        row->tap();
        QCoreApplication::processEvents();
    }

    ClashConfig patch() { return store.read(patchClashConfigProvider); }

    store::Store store;
    std::vector<store::Subscription> keep;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<BaseNavigator> navigator;
    QPointer<QWidget> anchor;
    bool mobile = false;
    std::optional<bool> confirm = true;
    QStringList questions;
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<std::optional<int>> optionAnswers;
    QList<InputDialogRequest> inputs;
    QList<OptionsDialogRequest> options;

  private:
    ListItemPresenter saved_;
};
