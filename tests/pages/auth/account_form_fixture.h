#pragma once

#include "auth_fixture.h"
#include "common/clock.h"
#include "providers/status_manager.h"

#include <QClipboard>
#include <QGuiApplication>

namespace authtest {

// The account forms' tests: the auth fixture with a status manager whose messages are recorded and a
// clipboard emptied for each test.
class AccountFormTest : public AuthPageTest
{
  protected:
    void SetUp() override
    {
        AuthPageTest::SetUp();
        QGuiApplication::clipboard()->clear();
        resetMessages();
    }

    // A fresh status manager (the previous one's queue goes with it) and no recorded messages.
    void resetMessages()
    {
        status.reset();
        messages.clear();
        status = std::make_unique<StatusManager>();
        QObject::connect(status.get(), &StatusManager::shownChanged, status.get(), [this] {
            for (const CommonMessage &message : status->shown()) {
                if (messages.isEmpty() || messages.last() != message.text)
                    messages.append(message.text);
            }
        });
    }

    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        status.reset();
        AuthPageTest::TearDown();
    }

    // The form fields of a legacy request, in order.
    static std::vector<std::pair<std::string, std::string>> fields(const testpanel::RecordedRequest &request)
    {
        return request.formFields();
    }

    // The member names of a JSON request body, in order.
    static std::vector<std::string> keys(const testpanel::RecordedRequest &request)
    {
        std::vector<std::string> names;
        const Json body = request.json().value_or(Json::object());
        for (const auto &[name, value] : body.items())
            names.push_back(name);
        return names;
    }

    static std::string registerPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/passport/auth/register")
                                          : ppanelPath("auth/register");
    }
    static std::string sendCodePath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/passport/comm/sendEmailVerify")
                                          : ppanelPath("common/send_code");
    }
    static std::string captchaPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/auth/captcha/generate")
                                          : ppanelPath("auth/captcha/generate");
    }

    std::unique_ptr<StatusManager> status;
    QStringList messages;
};

// Runs `task` and sets `*done` once it has ended (a coroutine lambda would outlive its own captures).
inline QCoro::Task<> flagWhenDone(QCoro::Task<> task, std::optional<bool> *done)
{
    co_await std::move(task);
    *done = true;
}

inline const char *dialectName(Dialect dialect)
{
    return dialect == Dialect::legacy ? "legacy" : "ppanel";
}

} // namespace authtest
