#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// The lists the panels hand out a page at a time with their total beside them: legacy notices and
// commission records, PPanel orders and commission log.
namespace panelpages {

using Json = nlohmann::ordered_json;

// The most pages one read asks for, against a total that never ends.
inline constexpr int maxPages = 20;

struct Page
{
    // The page's rows as the panel sent them (a list).
    Json rows = Json::array();
    // The total the panel names; none when it names none.
    std::optional<qint64> total{};
};

// Reads page 1, 2, ... through `fetchPage` while the total says more rows exist, the last page held rows
// and fewer than maxPages were read. `fetchPage` fails for a page it cannot read and gives none for a page
// the panel does not have. A failure of the first page is the read's own; a later one is logged with `what`
// and ends the read, so the rows already read still show. Gives every row in order and the first page's
// total (none when there was no first page).
QCoro::Task<Page> readPages(std::function<QCoro::Task<std::optional<Page>>(int page)> fetchPage,
                            QString what);

} // namespace panelpages
