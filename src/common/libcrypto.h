#pragma once

// The OpenSSL calls the program makes (the configuration's encryption, remote-configuration payloads),
// reached through the library as it is loaded on their first use. No start needs any of them; linked
// into the program, OpenSSL's 4 MB were mapped and relocated before main() at every start.
//
//     const LibCrypto *crypto = libCrypto();
//     if (!crypto) ... // the library cannot be loaded
//     EVP_CIPHER_CTX *ctx = crypto->EVP_CIPHER_CTX_new();

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

// Every function the program calls, named once: the table below and its lookup are made from it.
#define MORVANE_LIBCRYPTO_FUNCTIONS(X)                                                                                 \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_ctrl)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_Digest)                                                                                                      \
    X(EVP_aes_128_cbc)                                                                                                 \
    X(EVP_aes_256_gcm)                                                                                                 \
    X(EVP_sha256)                                                                                                      \
    X(OPENSSL_cleanse)                                                                                                 \
    X(RAND_bytes)

struct LibCrypto
{
#define MORVANE_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    MORVANE_LIBCRYPTO_FUNCTIONS(MORVANE_LIBCRYPTO_MEMBER)
#undef MORVANE_LIBCRYPTO_MEMBER
};

// OpenSSL's functions, the library loaded on the first call (from any thread); nullptr when it cannot
// be loaded or lacks one of them.
const LibCrypto *libCrypto();
