#include "database/legacy_data_restorer.h"

#include "database/database.h"

#include <QCoro/QCoroFuture>

DatabaseLegacyRestorer::DatabaseLegacyRestorer(Database &database) : m_database(database)
{
}

QCoro::Task<void> DatabaseLegacyRestorer::restore(const MigrationData &data)
{
    QFuture<void> written = m_database.restore(data.profiles, data.scripts, data.rules, data.links, data.proxyGroups);
    // A failed write is rethrown here, so the start-up sees it instead of a half-migrated install.
    co_await written;
}
