#include "api/panel_pages.h"

#include "api/api_service.h"
#include "common/common_print.h"

#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

namespace panelpages {

namespace {

// What tells a row from the others: its id, else its whole text (marked apart, so neither passes for the
// other).
std::string identity(const Json &row, const char *idKey)
{
    if (row.is_object()) {
        const auto id = row.find(idKey);
        if (id != row.end() && !id->is_null())
            return '#' + id->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return '=' + row.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::chrono::milliseconds &laterPageWait()
{
    static std::chrono::milliseconds wait{10'000};
    return wait;
}

PanelRequestOptions PageAsk::options(PanelRequestOptions options) const
{
    options.maxRows = rowsWanted;
    options.rowMembers = rowMembers;
    if (page > 1)
        options.singleAttemptWait = laterPageWait();
    return options;
}

QCoro::Task<Page> readPages(std::function<QCoro::Task<std::optional<Page>>(PageAsk ask)> fetchPage,
                            const char *idKey, Members rowMembers, QString what)
{
    Page all;
    std::unordered_set<std::string> seen;
    qint64 received = 0;
    const auto members = std::make_shared<const Members>(std::move(rowMembers));
    // The pages of one list are one account's: none is asked for with the token of another.
    const quint64 signIn = apiService().signInNumber();
    for (int page = 1; page <= maxPages && all.rows.size() < maxRows && all.replyBytes < maxListBytes;
         ++page) {
        apiService().requireSignIn(signIn, "a list");
        std::optional<Page> read;
        try {
            auto fetching = fetchPage(PageAsk{page, maxRows - all.rows.size(), members});
            read = co_await std::move(fetching);
        } catch (const std::exception &error) {
            if (page == 1)
                throw;
            commonPrint().log(what + QStringLiteral(" (page %1): ").arg(page) +
                                  QString::fromUtf8(error.what()),
                              LogLevel::warning);
            break;
        }
        if (page == 1 && read)
            all.total = read->total;
        if (read)
            all.replyBytes += read->replyBytes;
        if (!read || !read->rows.is_array())
            break;
        // The page holds at most the rows asked for: the rest were skipped as it was decoded.
        bool broughtNew = false;
        for (Json &row : read->rows) {
            if (!seen.insert(identity(row, idKey)).second)
                continue;
            all.rows.push_back(std::move(row));
            broughtNew = true;
        }
        received += qint64(read->rows.size());
        if (!broughtNew || !read->total || received >= *read->total)
            break;
    }
    apiService().requireSignIn(signIn, "a list");
    co_return all;
}

} // namespace panelpages
