#pragma once

// What the benchmarks that read lists from the fake legacy panel share: the process's memory figures and
// a signed-in client pointed at the panel.

#include "api/api_service.h"
#include "common/json_read.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "support/fake_panel.h"
#include "ui/main/frame_timing.h"

#include <QByteArray>
#include <QFile>

namespace uibench {

// A field of /proc/self/status, in kB.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    }
    return 0;
}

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
        remoteConfigSource().setCurrent(
            fromJson<RemoteConfig>(panel.remoteConfigFor(testpanel::Dialect::legacy)));
        apiService().updateBaseUrl(panel.legacyApiRoot());
        auto saving = apiService().saveToken(QString::fromLatin1(testpanel::FakePanel::legacyDemoToken));
        Q_UNUSED(saving);
        waitUntil([] { return apiService()._getToken().has_value(); });
    }

    testpanel::FakePanel panel;
};

} // namespace uibench
