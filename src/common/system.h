#pragma once

#include "enums/enums.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The process-wide platform services: the core executable's rights for TUN mode, the platform version
// and kind, hiding the window and ending the process at once.
class System
{
  public:
    // How the password is asked for. Unset: the window's prompt (WindowPrompts) asks; without either the
    // authorisation fails.
    using AskPassword = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    // What the authorisation shows through the window; the global state fills it in when it is made.
    struct WindowPrompts
    {
        // A failure's toast.
        std::function<void(const QString &text)> notify;
        // The password prompt the window offers at the time of asking; empty while it offers none.
        std::function<AskPassword()> askPassword;
    };
    // How the window is hidden; set by the application frame.
    using HideWindow = std::function<QCoro::Task<>()>;

    // Single flight: callers during a pending authorisation share its outcome.
    QCoro::Task<AuthorizeCode> authorizeCore();
    // Owner root with owner read, write, execute and the set-user-id bit.
    QCoro::Task<bool> checkIsAdmin();
    QCoro::Task<> initPlatformKind();
    QCoro::Task<int> version();
    QCoro::Task<> back();
    [[noreturn]] void forceExit();

    void setAskPassword(AskPassword ask) { m_askPassword = std::move(ask); }
    void setWindowPrompts(WindowPrompts prompts) { m_windowPrompts = std::move(prompts); }
    void setHideWindow(HideWindow hide) { m_hideWindow = std::move(hide); }
    // Where the core executable lies (tests point it elsewhere); by default the one beside the program.
    void setCorePath(std::optional<QString> path) { m_corePath = std::move(path); }
    QString corePath() const;

    // The sudo program started by absolute path, so that no directory on PATH can stand in for it.
    static QString defaultSudoPath() { return QStringLiteral("/usr/bin/sudo"); }
    // Tests point it at a stand-in.
    void setSudoPath(QString path) { m_sudoPath = std::move(path); }
    const QString &sudoPath() const { return m_sudoPath; }

    // sudo is stopped when it has not finished this long after the password was handed over.
    static constexpr std::chrono::milliseconds sudoTimeLimit{60'000};
    // The longest password the prompt takes.
    static constexpr int passwordMaxLength = 512;

    // '...' quoting for sh: every ' becomes '\''.
    static QString shellSingleQuote(const QString &text);
    // What sh runs under sudo to give `corePath` its rights.
    static QString authorizeCommand(const QString &corePath);
    // Whether an executable with this owner and mode runs with root's rights: owner root, owner read,
    // write and execute, and the set-user-id bit.
    static bool hasAdminRights(unsigned ownerUid, unsigned mode);

  private:
    QCoro::Task<AuthorizeCode> authorizeCoreImpl();

    std::shared_ptr<struct PendingAuthorization> m_pending;
    std::optional<bool> m_isTv;
    AskPassword m_askPassword;
    WindowPrompts m_windowPrompts;
    HideWindow m_hideWindow;
    std::optional<QString> m_corePath;
    QString m_sudoPath = defaultSudoPath();
};

System &systemService();
[[noreturn]] void exitProcess();
