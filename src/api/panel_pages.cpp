#include "api/panel_pages.h"

#include "common/common_print.h"

#include <exception>
#include <utility>

namespace panelpages {

std::optional<qint64> totalOf(const Json &value)
{
    if (value.is_number())
        return qint64(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 total = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return total;
    }
    return std::nullopt;
}

QCoro::Task<Page> readPages(std::function<QCoro::Task<std::optional<Page>>(int page)> fetchPage, QString what)
{
    Page all;
    qint64 received = 0;
    for (int page = 1; page <= maxPages; ++page) {
        std::optional<Page> read;
        if (page == 1) {
            auto fetching = fetchPage(page);
            read = co_await std::move(fetching);
            if (read)
                all.total = read->total;
        } else {
            try {
                auto fetching = fetchPage(page);
                read = co_await std::move(fetching);
            } catch (const std::exception &error) {
                commonPrint().log(what + QStringLiteral(" (page %1): ").arg(page) +
                                      QString::fromUtf8(error.what()),
                                  LogLevel::warning);
                break;
            }
        }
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
