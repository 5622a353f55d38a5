#pragma once

#include "database/data_migration.h"

class Database;

// Writes what the settings migration recovered from an old version into the local database, in one
// transaction, so a failure leaves nothing half-written.
class DatabaseLegacyRestorer : public LegacyDataRestorer
{
  public:
    explicit DatabaseLegacyRestorer(Database &database);
    QCoro::Task<void> restore(const MigrationData &data) override;

  private:
    Database &m_database;
};
