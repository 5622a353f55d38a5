#pragma once

#include "models/remote_config.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <optional>

// The entries of the help-and-support card, in the order they are listed.
enum class SupportEntry {
    orders,
    trafficDetail,
    myTickets,
    customerService,
    officialWebsite,
    joinGroup,
    inviteManagement,
    knowledgeCenter,
    giftCard,
    changePassword,
    tools,
};

// The entries offered for `config` (none: no remote configuration loaded yet) on the mobile view or not.
QList<SupportEntry> supportEntriesFor(const std::optional<RemoteConfig> &config, bool mobileView);

// The text of a count badge: none below 1, the count up to 99, "99+" above.
std::optional<QString> badgeText(std::optional<qint64> count);

// One row of the help-and-support card: an icon (with a red dot when asked and no count is shown), the
// title, a count badge on the error colour, an optional trailing text and a chevron.
class SupportEntryRow : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    // The sign-out row under the card keeps the same height.
    static constexpr int rowHeight = 52;

    SupportEntryRow(SupportEntry entry, const QString &title, QWidget *parent = nullptr);

    SupportEntry entry() const { return m_entry; }
    void setBadge(std::optional<qint64> count, bool dot);
    void setTrailingText(std::optional<QString> text);
    // What the row shows right now.
    std::optional<QString> badgeShown() const { return badgeText(m_count); }
    bool dotShown() const { return m_dot && !badgeText(m_count); }
    std::optional<QString> trailingText() const { return m_trailing; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    static constexpr qreal kBadgeHeight = 18;
    qreal badgeWidth() const;

    SupportEntry m_entry;
    std::optional<qint64> m_count;
    bool m_dot = false;
    std::optional<QString> m_trailing;
};
