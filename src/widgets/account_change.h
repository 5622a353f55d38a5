#pragma once

#include <QVariant>

// What a page, sheet or dialog hands whoever waits on it when it was closed because the signed-in account
// changed, not by its user: the waiter acts on nothing, and never reads it as the user's leaving (a page left
// without paying, a question dismissed).
QVariant closedForAccountChange();
bool isClosedForAccountChange(const QVariant &result);
