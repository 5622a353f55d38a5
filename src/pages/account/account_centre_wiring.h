#pragma once

namespace store {
class Store;
} // namespace store

// Points the account centre's entries at the pages that live elsewhere: tickets and customer service,
// the knowledge base, the tools, the password change and the ticket badges. Members already set (tests)
// are left alone.
void installAccountCentreLinks(store::Store &store);
