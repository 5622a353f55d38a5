#include "widgets/pop_scope.h"

#include "common/clock.h"

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

bool &backBlockFlag()
{
    static bool flag = false;
    return flag;
}

std::function<void(bool)> &flagHandler()
{
    static std::function<void(bool)> handler;
    return handler;
}

void setBackBlock(bool blocked)
{
    backBlockFlag() = blocked;
    if (flagHandler())
        flagHandler()(blocked);
}

// How deep a widget sits below `root` (0 for root itself).
int depthBelow(const QWidget *widget, const QWidget *root)
{
    int depth = 0;
    for (const QWidget *w = widget; w && w != root; w = w->parentWidget())
        ++depth;
    return depth;
}

} // namespace

CommonPopScope::CommonPopScope(QWidget *owner, OnPop onPop)
    : QObject(owner), owner_(owner), onPop_(std::move(onPop))
{
}

bool CommonPopScope::interceptBack(QWidget *page, std::function<void()> pop)
{
    if (!page || page->findChildren<CommonPopScope *>().isEmpty())
        return false;
    ask(QPointer<QWidget>(page), std::move(pop));
    return true;
}

QCoro::Task<> CommonPopScope::ask(QPointer<QWidget> page, std::function<void()> pop)
{
    QList<QPointer<CommonPopScope>> scopes;
    {
        QList<CommonPopScope *> found = page->findChildren<CommonPopScope *>();
        // Innermost first: a search field inside the page answers before the page itself.
        std::stable_sort(found.begin(), found.end(), [&page](CommonPopScope *a, CommonPopScope *b) {
            return depthBelow(a->owner(), page) > depthBelow(b->owner(), page);
        });
        for (CommonPopScope *scope : found)
            scopes.append(scope);
    }
    for (const QPointer<CommonPopScope> &scope : scopes) {
        if (!scope || !page)
            co_return;
        OnPop onPop = scope->onPop_;
        if (!onPop)
            continue;
        bool mayLeave = false;
        try {
            auto answer = onPop();
            mayLeave = co_await answer;
        } catch (...) {
            // A question that failed keeps the page: leaving could lose what it protects.
            mayLeave = false;
        }
        // The scope (or the whole page) may have gone while the question was open.
        if (!mayLeave || !scope || !page)
            co_return;
    }
    if (page && pop)
        pop();
}

SystemBackBlock::SystemBackBlock(QWidget *owner) : QObject(owner)
{
    appClock().singleShot(0ms, this, [] { setBackBlock(true); });
}

SystemBackBlock::~SystemBackBlock()
{
    appClock().singleShot(0ms, [] { setBackBlock(false); });
}

void SystemBackBlock::setFlagHandler(std::function<void(bool)> handler)
{
    flagHandler() = std::move(handler);
}

bool SystemBackBlock::isBackBlocked()
{
    return backBlockFlag();
}
