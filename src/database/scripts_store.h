#pragma once

#include "database/watched_query.h"
#include "models/common.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

class Database;

// The list of override scripts (metadata only; the text is the file scripts/<id>.js, which the caller
// writes and removes). Every operation changes the list at once and starts its write without waiting;
// the watched query then delivers the stored list, which replaces the state.
class Scripts : public QObject
{
    Q_OBJECT

  public:
    explicit Scripts(Database &database, QObject *parent = nullptr);
    ~Scripts() override;

    bool isLoading() const { return !m_list && !m_error; }
    std::exception_ptr error() const { return m_error; }
    QList<Script> value() const { return m_list.value_or(QList<Script>()); }

    // Replaces the script with the same id in place, or appends it.
    void put(const Script &script);
    // Nothing happens for an id that no script has.
    void del(qint64 id);
    // Whether a script of the current list has exactly this label (case matters).
    bool isExists(const QString &label) const;

    static bool updateShouldNotify(const std::optional<QList<Script>> &previous,
                                   const std::optional<QList<Script>> &next);

  Q_SIGNALS:
    void changed();

  private:
    void setList(QList<Script> next);

    Database &m_database;
    std::optional<QList<Script>> m_list;
    std::exception_ptr m_error;
    std::unique_ptr<WatchedQuery<QList<Script>>> m_stream;
};

// One read of the script with that id; none without an id or when no row has it.
QFuture<std::optional<Script>> lookupScript(Database &database, std::optional<qint64> id);
