/*
 * Holds the process-wide set of links, created on first use.
 */
#include "pages/account/account_centre_links.h"

AccountCentreLinks &accountCentreLinks()
{
    static AccountCentreLinks links;
    return links;
}
