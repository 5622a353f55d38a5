#pragma once

#include "models/commission.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>

// The commission records as a list model: one row per record, in the order received. The rows are
// painted by a delegate, so only the visible ones cost anything.
class CommissionRecordsModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    void setRecords(QList<CommissionRecord> records);
    const QList<CommissionRecord> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    QList<CommissionRecord> m_records;
};

// The commission records tab's list: rows painted by a delegate, scrolled by pixel.
class CommissionRecordsList : public QListView
{
    Q_OBJECT

  public:
    explicit CommissionRecordsList(QWidget *parent = nullptr);
    CommissionRecordsModel *recordsModel() const { return m_model; }

  private:
    CommissionRecordsModel *m_model = nullptr;
};

// The time of a record as "yyyy-MM-dd HH:mm" in local time (seconds, or milliseconds when larger).
QString commissionTimeText(qint64 timestamp);
