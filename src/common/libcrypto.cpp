#include "common/libcrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace {

#define MORVANE_TEXT(value) #value
#define MORVANE_SONAME(major) "libcrypto.so." MORVANE_TEXT(major)

template <typename Function> bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const LibCrypto *load()
{
    // The library of the headers the program was built with; never closed, as Qt's TLS back end may
    // load the same one later.
    void *library = dlopen(MORVANE_SONAME(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static LibCrypto calls;
    bool complete = true;
#define MORVANE_RESOLVE(name) complete = complete && resolve(library, #name, calls.name);
    MORVANE_LIBCRYPTO_FUNCTIONS(MORVANE_RESOLVE)
#undef MORVANE_RESOLVE
    return complete ? &calls : nullptr;
}

#undef MORVANE_SONAME
#undef MORVANE_TEXT

} // namespace

const LibCrypto *libCrypto()
{
    static const LibCrypto *const loaded = load();
    return loaded;
}
