/*
 * Loads the notices for each live container and lets sign-in and sign-out code reach all
 * containers through one list. build and refresh raise m_generation and start load, which filters
 * the fetched rows and passes the outcome to apply. apply drops outcomes of an older generation,
 * so a slow fetch cannot overwrite a later clear or rebuild.
 */
#include "providers/notice.h"

#include "api/api_service.h"
#include "api/notice_client.h"
#include "api/session_errors.h"
#include "providers/account_state.h"

#include <algorithm>
#include <vector>

namespace {

// The containers alive now, so that sign-out can empty them without a store at hand.
std::vector<ClientNotices *> &liveNotices()
{
    static std::vector<ClientNotices *> live;
    return live;
}

void clearAllClientNotices()
{
    // The loop walks a copy because constructing or destroying a container edits the live list.
    for (ClientNotices *notices : std::vector(liveNotices()))
        notices->clear();
}

} // namespace

void invalidateClientNotices()
{
    // The cache goes first, so that the rebuilds below are not answered with the old session's
    // notices.
    apiService()._clearNoticesCache();
    for (ClientNotices *notices : std::vector(liveNotices()))
        notices->rebuild();
}

ClientNotices::ClientNotices()
{
    liveNotices().push_back(this);
    AccountStateLinks &links = accountStateLinks();
    if (!links.clearClientNotices)
        links.clearClientNotices = clearAllClientNotices;
}

ClientNotices::~ClientNotices()
{
    *m_alive = false;
    std::erase(liveNotices(), this);
}

ClientNotices::State ClientNotices::build()
{
    const quint64 generation = ++m_generation;
    if (!apiService()._getToken())
        return State::withValue({});
    // The fetch may be answered from the cache before the first value is stored: keep that answer as
    // the first value instead of "loading".
    m_inBuild = true;
    m_builtSynchronously.reset();
    // A QCoro task starts at once and runs to its first real suspension, so a cached answer
    // reaches apply before this call returns. After a suspension the dropped task carries on and
    // apply sets the value later.
    load(false, true);
    m_inBuild = false;
    if (m_builtSynchronously && m_generation == generation) {
        State state = std::move(*m_builtSynchronously);
        m_builtSynchronously.reset();
        return state;
    }
    return State::loading();
}

QCoro::Task<> ClientNotices::refresh()
{
    if (!apiService()._getToken()) {
        clear();
        co_return;
    }
    ++m_generation;
    setValue(State::loading());
    auto loading = load(true, false);
    co_await std::move(loading);
}

void ClientNotices::clear()
{
    ++m_generation;
    setValue(State::withValue({}));
}

void ClientNotices::rebuild()
{
    setValue(build());
}

QCoro::Task<> ClientNotices::load(bool force, bool sessionEndEmpties)
{
    // This copy lives in the coroutine frame, so the flag stays readable if the container is
    // destroyed during the fetch.
    const std::shared_ptr<bool> alive = m_alive;
    // Callers raise m_generation before calling load: a load started at 5 is dropped once a clear
    // makes it 6.
    const quint64 generation = m_generation;
    std::optional<State> outcome;
    try {
        auto fetching = apiService().fetchNotices(force);
        const NoticeRows rows = co_await std::move(fetching);
        outcome = State::withValue(filterNoticesForCurrentClient(rows));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        outcome = sessionEndEmpties && isSessionInvalidApiError(failure) ? State::withValue({})
                                                                         : State::withError(failure);
    }
    if (*alive)
        apply(std::move(*outcome), generation);
}

void ClientNotices::apply(State state, quint64 generation)
{
    // A clear or a newer load since this one started wins.
    if (generation != m_generation)
        return;
    if (m_inBuild)
        m_builtSynchronously = std::move(state);
    else
        setValue(std::move(state));
}
