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

struct LibCrypto
{
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;
    decltype(&::EVP_Digest) EVP_Digest = nullptr;
    decltype(&::EVP_aes_128_cbc) EVP_aes_128_cbc = nullptr;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::OPENSSL_cleanse) OPENSSL_cleanse = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
};

// OpenSSL's functions, the library loaded on the first call (from any thread); nullptr when it cannot
// be loaded or lacks one of them.
const LibCrypto *libCrypto();
