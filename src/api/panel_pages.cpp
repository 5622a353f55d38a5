#include "api/panel_pages.h"

#include "common/common_print.h"

#include <exception>
#include <utility>

namespace panelpages {

QCoro::Task<Page> readPages(std::function<QCoro::Task<std::optional<Page>>(int page)> fetchPage, QString what)
{
    Page all;
    qint64 received = 0;
    for (int page = 1; page <= maxPages; ++page) {
        std::optional<Page> read;
        try {
            auto fetching = fetchPage(page);
            read = co_await std::move(fetching);
        } catch (const std::exception &error) {
            if (page == 1)
                throw;
            commonPrint().log(what + QStringLiteral(" (page %1): ").arg(page) + QString::fromUtf8(error.what()),
                              LogLevel::warning);
            break;
        }
        if (page == 1 && read)
            all.total = read->total;
        if (!read || !read->rows.is_array())
            break;
        for (Json &row : read->rows)
            all.rows.push_back(std::move(row));
        received += qint64(read->rows.size());
        if (read->rows.empty() || !read->total || received >= *read->total)
            break;
    }
    co_return all;
}

} // namespace panelpages
