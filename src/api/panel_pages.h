#pragma once

#include "api/api_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The lists the panels hand out a page at a time with their total beside them: legacy notices and
// commission records, PPanel orders and commission log.
namespace panelpages {

using Json = nlohmann::ordered_json;

// The most pages one read asks for, against a total that never ends.
inline constexpr int maxPages = 20;
// The most rows one read keeps. The longest honest list is twenty pages of the longest page asked for
// (the PPanel commission log's fifty), a thousand rows; twice that leaves room for a panel whose pages run
// longer than asked, while a panel that answers with a million rows never has them built.
inline constexpr std::size_t maxRows = 2000;
// The most reply one read takes in: once its pages came in this many bytes, it reads no further page.
inline constexpr std::size_t maxListBytes = 16 * 1024 * 1024;

// What the program reads of a row, as member paths (PanelRequestOptions::rowMembers): a row keeps no other
// member, and a member only what is named of it.
using Members = std::vector<std::string>;

// How long a page after the first waits for the panel, in one attempt: ten seconds (tests shorten it). The
// panel has just answered the first page, and the rows read so far show without this one, so it gets
// neither the first page's longer waits nor its retries.
std::chrono::milliseconds &laterPageWait();

struct Page
{
    // The page's rows as the panel sent them (a list), each with only what is read of it.
    Json rows = Json::array();
    // The total the panel names; none when it names none.
    std::optional<qint64> total{};
    // The size of the replies the rows came in (PanelResponse::bodyBytes).
    std::size_t replyBytes = 0;
};

// One page as the read asks for it.
struct PageAsk
{
    int page = 1;
    // The rows the read can still keep.
    std::size_t rowsWanted = maxRows;
    // The members a row keeps.
    std::shared_ptr<const Members> rowMembers{};

    // The page's request options: `options` keeping no more rows than the read wants, each with only
    // `rowMembers`, and, for a page after the first, one attempt of laterPageWait.
    PanelRequestOptions options(PanelRequestOptions options) const;
};

// Reads page 1, 2, ... through `fetchPage` while the total says more rows exist, the last page brought a
// row not seen before, fewer than maxRows rows are kept, fewer than maxPages pages were read and the
// replies add up to less than maxListBytes. `fetchPage` gives at most `ask.rowsWanted` rows of its page,
// each holding only `rowMembers` (which must name `idKey`): sent with `ask.options`, the rows beyond and
// the other members are skipped as the reply is decoded, never built, so a page of a million rows, or of
// one row carrying megabytes the program never reads (in a member of its own or inside one the program
// reads), costs no more. A row is
// the one seen before when its `idKey` member is the same (its whole text when it has none); it is kept
// once. `fetchPage` fails for a page it cannot read and gives none for a page the panel does not have. A
// failure of the first page is the read's own; a later one is logged with `what` and ends the read, so
// the rows already read still show. Gives the rows in order and the first page's total (none when there
// was no first page).
QCoro::Task<Page> readPages(std::function<QCoro::Task<std::optional<Page>>(PageAsk ask)> fetchPage,
                            const char *idKey, Members rowMembers, QString what);

} // namespace panelpages
