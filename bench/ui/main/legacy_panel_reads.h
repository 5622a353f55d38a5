#pragma once

// What the benchmarks that read lists from the fake legacy panel share: the process's memory figures, a
// signed-in client pointed at the panel, and a read of its notice list.

#include "api/api_service.h"
#include "common/json_read.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "proc_status.h"
#include "support/fake_panel.h"
#include "ui/main/frame_timing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <cstddef>
#include <QCoro/QCoroTask>

namespace uibench {

using benchsupport::statusKb;

// Starts the resident peak again from the memory in use now.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The fake legacy panel, with the client signed in to it in English.
struct SignedInLegacyPanel
{
    SignedInLegacyPanel()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        signIn(testpanel::Dialect::legacy);
    }

    // Signs the client in to the panel's demo account of `dialect`.
    void signIn(testpanel::Dialect dialect)
    {
        const bool legacy = dialect == testpanel::Dialect::legacy;
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(dialect)));
        apiService().updateBaseUrl(legacy ? panel.legacyApiRoot() : panel.ppanelBase());
        const QString token = QString::fromLatin1(legacy ? testpanel::FakePanel::legacyDemoToken
                                                         : testpanel::FakePanel::ppanelDemoToken);
        auto saving = apiService().saveToken(token);
        Q_UNUSED(saving);
        waitUntil([&token] { return apiService()._getToken() == token; });
    }

    testpanel::FakePanel panel;
};

// Reads the notice list once: `rows` gets the rows read (none when the read fails), `done` is set at the
// end.
inline QCoro::Task<> readNotices(std::size_t *rows, bool *done)
{
    try {
        auto fetching = apiService().fetchNotices(true);
        const ApiService::NoticeList list = co_await std::move(fetching);
        *rows = list.size();
    } catch (...) {
    }
    *done = true;
}

// Turns the event loop for a while (a page may load from the cache before the loop ever turns: the
// ticker sees that hold only on a later turn).
inline void turnLoop()
{
    QElapsedTimer turns;
    turns.start();
    waitUntil([&] { return turns.elapsed() >= 20; });
}

} // namespace uibench
