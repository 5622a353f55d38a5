#pragma once

#include <stdexcept>
#include <string>

namespace store {

// A misuse of the store (a slice that depends on itself, a read after the store ended, a wait on a
// dropped slice). Failures of a slice's own computation keep their own type.
class StoreError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

} // namespace store
