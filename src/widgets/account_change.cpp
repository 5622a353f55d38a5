#include "widgets/account_change.h"

namespace {

// A type of its own: no value a page or dialog pops with can be taken for it.
struct ClosedForAccountChange
{
};

} // namespace

QVariant closedForAccountChange()
{
    return QVariant::fromValue(ClosedForAccountChange{});
}

bool isClosedForAccountChange(const QVariant &result)
{
    return result.metaType() == QMetaType::fromType<ClosedForAccountChange>();
}
