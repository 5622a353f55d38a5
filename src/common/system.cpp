#include "common/system.h"

#include <cstdlib>

struct PendingAuthorization
{
};

QCoro::Task<AuthorizeCode> System::authorizeCore() { co_return AuthorizeCode::error; }
QCoro::Task<AuthorizeCode> System::authorizeCoreImpl() { co_return AuthorizeCode::error; }
QCoro::Task<bool> System::checkIsAdmin() { co_return false; }
QCoro::Task<> System::initPlatformKind() { co_return; }
QCoro::Task<int> System::version() { co_return 0; }
QCoro::Task<> System::back() { co_return; }
void System::forceExit() { exitProcess(); }
QString System::corePath() const { return m_corePath.value_or(QString()); }
QString System::shellSingleQuote(const QString &text) { return text; }

System &systemService()
{
    static System instance;
    return instance;
}

void exitProcess() { std::_Exit(0); }
