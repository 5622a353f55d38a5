#pragma once

#include "common/store/store.h"
#include "models/notice.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// This client's notices for the dashboard (the notice bar and the pop-up): the panel's notices, through
// the notices cache, filtered for this client, newest first.
class ClientNotices : public store::AutoDisposeNotifierMixin<store::AsyncValue<NoticeRows>>
{
  public:
    using State = store::AsyncValue<NoticeRows>;

    ClientNotices();
    ~ClientNotices() override;

    // Signed out: loaded and empty. Otherwise loading, then the cached (or fetched) notices; a failure
    // that means the sign-in has ended gives an empty list, any other becomes the failure.
    State build();
    // Signed out: clear(). Otherwise loading, then a forced fetch; every failure becomes the failure.
    QCoro::Task<> refresh();
    // Loaded and empty.
    void clear();
    // Builds again (after a sign-in).
    void rebuild();

  private:
    QCoro::Task<> load(bool force, bool sessionEndEmpties);
    void apply(State state, quint64 generation);

    quint64 m_generation = 0;
    bool m_inBuild = false;
    std::optional<State> m_builtSynchronously;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A new session: the notices cache is forgotten and every live container fetches again.
void invalidateClientNotices();

// Kept for the whole run.
inline const store::NotifierProvider<ClientNotices> clientNoticesProvider{"clientNoticesProvider",
                                                                          store::Lifetime::KeepAlive};
