#pragma once

#include "models/invite.h"
#include "widgets/card_list_view.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QRect>
#include <QString>

// The invitation codes as a list model: one row per code, in the order received.
class InviteCodesModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    void setCodes(QList<InviteCode> codes);
    const QList<InviteCode> &codes() const { return m_codes; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    QList<InviteCode> m_codes;
};

// The codes tab's list: each row a card with the code, its time and two round buttons (QR code,
// copy), painted by a delegate, so ten thousand codes cost no more than the rows on screen. The buttons
// of the current card are real ones, the Tab stops after the list.
class InviteCodesList : public CardListView
{
    Q_OBJECT

  public:
    static constexpr int rowHeight = 64;
    static constexpr int rowGap = 8;
    static constexpr int buttonSide = 40;

    explicit InviteCodesList(QWidget *parent = nullptr);
    InviteCodesModel *codesModel() const { return m_model; }

    enum class Part { none, qr, copy };
    // The round button of the row at `index` under the viewport position `pos`, if any.
    Part partAt(const QModelIndex &index, const QPoint &pos) const;
    // Where the button of `part` sits inside the row's rectangle `row`.
    static QRect partRect(const QRect &row, Part part);

  Q_SIGNALS:
    void qrRequested(const QString &code);
    void copyRequested(const QString &code);

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

  private:
    InviteCodesModel *m_model = nullptr;
};
