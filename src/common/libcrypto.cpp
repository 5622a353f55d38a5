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
    const bool complete = resolve(library, "EVP_CIPHER_CTX_new", calls.EVP_CIPHER_CTX_new) &&
                          resolve(library, "EVP_CIPHER_CTX_free", calls.EVP_CIPHER_CTX_free) &&
                          resolve(library, "EVP_CIPHER_CTX_ctrl", calls.EVP_CIPHER_CTX_ctrl) &&
                          resolve(library, "EVP_EncryptInit_ex", calls.EVP_EncryptInit_ex) &&
                          resolve(library, "EVP_EncryptUpdate", calls.EVP_EncryptUpdate) &&
                          resolve(library, "EVP_EncryptFinal_ex", calls.EVP_EncryptFinal_ex) &&
                          resolve(library, "EVP_DecryptInit_ex", calls.EVP_DecryptInit_ex) &&
                          resolve(library, "EVP_DecryptUpdate", calls.EVP_DecryptUpdate) &&
                          resolve(library, "EVP_DecryptFinal_ex", calls.EVP_DecryptFinal_ex) &&
                          resolve(library, "EVP_Digest", calls.EVP_Digest) &&
                          resolve(library, "EVP_aes_128_cbc", calls.EVP_aes_128_cbc) &&
                          resolve(library, "EVP_aes_256_gcm", calls.EVP_aes_256_gcm) &&
                          resolve(library, "EVP_sha256", calls.EVP_sha256) &&
                          resolve(library, "OPENSSL_cleanse", calls.OPENSSL_cleanse) &&
                          resolve(library, "RAND_bytes", calls.RAND_bytes);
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
