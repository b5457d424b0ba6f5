/*
 * Gives the program DES and RSA public-key encryption from libcrypto, which is loaded at run time
 * through a table of function pointers rather than linked. The table is resolved once, on first
 * use, and every public function first calls cryptoLoaded() so that nothing in it is called when
 * loading failed. randomDESKey() draws odd-parity DES keys, desCBCEncrypt() enciphers whole 8-byte
 * blocks, and rsaPublicEncrypt() builds a public key from hexadecimal modulus and exponent and
 * enciphers with PKCS#1 v1.5 padding in a library context of its own. prepare() does the loading
 * and method fetching ahead of time. Failures are reported through QVRHOCryptoError with the
 * library's error code when one is queued.
 */
#include "services/QVRHOCrypto.h"

// The DES functions of libcrypto itself (key schedule and CBC) are marked
// deprecated in OpenSSL 3 in favour of EVP, where DES is only had from the
// legacy provider; they are kept on purpose (see the header).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/LateLibrary.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <bit>
#include <cctype>
#include <cstring>
#include <memory>
#include <span>

namespace {

// libcrypto is loaded when it is first needed, not at start-up: the program
// does not link it. Its loading (some 4 MB of code and its relocations)
// would otherwise come before main(), on the way to the first window; a
// start that signs in loads it on the thread that prepares the sign-in
// request, beside the window being built. These are the functions of it the
// program calls.
#define TOLVANE_CRYPTO_FUNCTIONS(X)                                                                                    \
    X(BN_free)                                                                                                         \
    X(BN_hex2bn)                                                                                                       \
    X(BN_is_zero)                                                                                                      \
    X(DES_ncbc_encrypt)                                                                                                \
    X(DES_set_key_unchecked)                                                                                           \
    X(ERR_clear_error)                                                                                                 \
    X(ERR_error_string_n)                                                                                              \
    X(ERR_peek_last_error)                                                                                             \
    X(EVP_ASYM_CIPHER_fetch)                                                                                           \
    X(EVP_ASYM_CIPHER_free)                                                                                            \
    X(EVP_KEYMGMT_fetch)                                                                                               \
    X(EVP_KEYMGMT_free)                                                                                                \
    X(EVP_PKEY_CTX_free)                                                                                               \
    X(EVP_PKEY_CTX_new_from_name)                                                                                      \
    X(EVP_PKEY_CTX_new_from_pkey)                                                                                      \
    X(EVP_PKEY_CTX_set_rsa_padding)                                                                                    \
    X(EVP_PKEY_encrypt)                                                                                                \
    X(EVP_PKEY_encrypt_init)                                                                                           \
    X(EVP_PKEY_free)                                                                                                   \
    X(EVP_PKEY_fromdata)                                                                                               \
    X(EVP_PKEY_fromdata_init)                                                                                          \
    X(OPENSSL_cleanse)                                                                                                 \
    X(OSSL_LIB_CTX_free)                                                                                               \
    X(OSSL_LIB_CTX_new)                                                                                                \
    X(OSSL_PARAM_BLD_free)                                                                                             \
    X(OSSL_PARAM_BLD_new)                                                                                              \
    X(OSSL_PARAM_BLD_push_BN)                                                                                          \
    X(OSSL_PARAM_BLD_to_param)                                                                                         \
    X(OSSL_PARAM_free)                                                                                                 \
    X(OSSL_PROVIDER_load)                                                                                              \
    X(RAND_get0_private)                                                                                               \
    X(RAND_get0_public)                                                                                                \
    X(RAND_priv_bytes)

// One pointer per listed function, each typed by decltype from the function's own declaration in
// the OpenSSL headers, so a call through the table is checked like a direct call.
struct Crypto {
#define X(name) decltype(&::name) name = nullptr;
    TOLVANE_CRYPTO_FUNCTIONS(X)
#undef X
    // Empty when the library was loaded and every function found.
    QString failure;
};

const Crypto &crypto()
{
    // A function-local static is initialised once even when several threads call crypto()
    // together, so the library is resolved a single time and every caller sees the same table.
    static const Crypto loaded = [] {
        Crypto api;
        LateLibrary loader(QStringLiteral("crypto"), QStringLiteral("3"));
#define X(name) loader.resolve(api.name, #name);
        TOLVANE_CRYPTO_FUNCTIONS(X)
#undef X
        if (!loader.failure().isEmpty())
            api.failure = QStringLiteral("The cryptography library could not be loaded: ") + loader.failure();
        return api;
    }();
    return loaded;
}

#undef TOLVANE_CRYPTO_FUNCTIONS

// Answers false, with the reason in the error, when libcrypto could not be
// loaded: nothing of the table may then be called.
bool cryptoLoaded(QVRHOCryptoError *error)
{
    // Forcing crypto() here is what triggers the load on the first call.
    const Crypto &api = crypto();
    if (api.failure.isEmpty())
        return true;
    if (error) {
        error->code = 0;
        error->description = api.failure;
    }
    return false;
}

// The library context for RSA, with the default provider; made once, on
// the first RSA encryption.
struct Library {
    // Null after a failed construction; rsaPublicEncrypt() then reports failure and failureText
    // instead of encrypting.
    OSSL_LIB_CTX *context = nullptr;
    unsigned long failure = 0;
    QString failureText;

    // Built only through library(), after crypto() has been checked by the callers, so the table
    // is usable here.
    Library()
    {
        context = crypto().OSSL_LIB_CTX_new();
        if (!context) {
            fail(QStringLiteral("no library context"));
            return;
        }
        // Loaded explicitly, a provider keeps the context from loading the
        // default one (and reading a configuration) by itself.
        if (!crypto().OSSL_PROVIDER_load(context, "default")) {
            fail(QStringLiteral("the default provider could not be loaded"));
            // The context is freed and cleared on provider failure, so a context that exists
            // always has the default provider.
            crypto().OSSL_LIB_CTX_free(context);
            context = nullptr;
        }
    }

    // The code is taken before the queue is cleared, so a later setError() does not report this
    // failure as its own.
    void fail(const QString &text)
    {
        failure = crypto().ERR_peek_last_error();
        failureText = text;
        crypto().ERR_clear_error();
    }
};

Library &library()
{
    // Constructed on the first call and kept for the life of the process; a failed construction is
    // not retried.
    static Library shared;
    return shared;
}

// Keeps the top seven bits and sets the low bit so the byte has an odd number of one bits: 0x30
// has two, so it becomes 0x31; 0x20 has one and stays 0x20.
unsigned char oddParity(unsigned char byte)
{
    const unsigned char high = byte & 0xFE;
    return high | ((std::popcount(high) & 1) ? 0 : 1);
}

// Fills the error from the library's queue (and empties the queue).
void setError(QVRHOCryptoError *error, const QString &what)
{
    // Only the most recent queued error is named, but the whole queue is cleared.
    const unsigned long code = crypto().ERR_peek_last_error();
    QString text = what;
    if (code != 0) {
        char buffer[256];
        crypto().ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')');
    }
    crypto().ERR_clear_error();
    if (error) {
        error->code = code;
        error->description = text;
    }
}

// The deleters free through the loaded table, so a unique_ptr is only created after cryptoLoaded()
// has succeeded.
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { crypto().EVP_PKEY_free(k); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX *c) const { crypto().EVP_PKEY_CTX_free(c); }
};
struct BignumFree {
    void operator()(BIGNUM *b) const { crypto().BN_free(b); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD *b) const { crypto().OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM *p) const { crypto().OSSL_PARAM_free(p); }
};

const unsigned char *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

// A big number from hexadecimal text; nullptr when the text is not one.
std::unique_ptr<BIGNUM, BignumFree> bignumFromHex(const QString &text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty())
        return {};
    // Every character must be a hex digit, so a prefix such as "0x" or an inner space is refused
    // here instead of being partly parsed.
    for (char c : latin) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    BIGNUM *number = nullptr;
    std::unique_ptr<BIGNUM, BignumFree> made;
    const int digits = crypto().BN_hex2bn(&number, latin.constData());
    // The number is owned before the check, so a partial parse is still freed on return.
    made.reset(number);
    // BN_hex2bn answers the count of digits it read: "10001" gives 5, equal to the length, so the
    // whole text was a number.
    if (digits != latin.size())
        return {};
    return made;
}

} // namespace

namespace QVRHOCrypto {

// Returns false if the library, the context, either random generator or the RSA key-management and
// cipher methods cannot be had; on true, later RSA calls find these already in place.
bool prepare()
{
    if (!cryptoLoaded(nullptr))
        return false;
    const Library &lib = library();
    // The key's generator (the process's default context) and the one RSA
    // padding draws from (the program's context).
    if (!lib.context || !crypto().RAND_get0_private(nullptr) || !crypto().RAND_get0_public(lib.context))
        return false;
    // Fetching fills the context's method store; the methods stay there.
    EVP_KEYMGMT *keys = crypto().EVP_KEYMGMT_fetch(lib.context, "RSA", nullptr);
    EVP_ASYM_CIPHER *cipher = crypto().EVP_ASYM_CIPHER_fetch(lib.context, "RSA", nullptr);
    const bool ready = keys && cipher;
    // The handles are released at once; only the fetch into the context's store was wanted.
    crypto().EVP_KEYMGMT_free(keys);
    crypto().EVP_ASYM_CIPHER_free(cipher);
    // Failed fetches leave entries on the error queue, which are dropped so a later setError()
    // does not report them.
    crypto().ERR_clear_error();
    return ready;
}

std::optional<QByteArray> randomDESKey(QVRHOCryptoError *error)
{
    if (!cryptoLoaded(error))
        return std::nullopt;
    QByteArray key(8, '\0');
    auto *drawn = reinterpret_cast<unsigned char *>(key.data());
    // RAND_priv_bytes answers 1 on success; anything else leaves the key unused.
    if (crypto().RAND_priv_bytes(drawn, int(key.size())) != 1) {
        setError(error, QStringLiteral("A DES key could not be drawn"));
        return std::nullopt;
    }
    // Every one of the 8 bytes is forced to odd parity, as DES keys expect.
    for (unsigned char &byte : std::span(drawn, size_t(key.size())))
        byte = oddParity(byte);
    return key;
}

std::optional<QByteArray> desCBCEncrypt(const QByteArray &key, const QByteArray &data, const QByteArray &iv,
                                        QVRHOCryptoError *error)
{
    // Sizes are checked before the library is loaded; no padding is added, so a 12-byte input is
    // refused while 16 bytes give two blocks and 16 bytes out.
    if (key.size() != 8 || iv.size() != 8 || data.size() % 8 != 0) {
        if (error) {
            error->code = 0;
            error->description = QStringLiteral("DES-CBC needs an 8-byte key and vector and whole 8-byte blocks");
        }
        return std::nullopt;
    }
    if (!cryptoLoaded(error))
        return std::nullopt;
    DES_cblock keyBlock;
    DES_cblock vector;
    std::memcpy(keyBlock, key.constData(), sizeof keyBlock);
    // The vector is copied because DES_ncbc_encrypt advances it in place; the caller's iv stays
    // unchanged.
    std::memcpy(vector, iv.constData(), sizeof vector);
    DES_key_schedule schedule;
    // The unchecked form accepts any key without testing parity or weak keys.
    crypto().DES_set_key_unchecked(&keyBlock, &schedule);
    QByteArray out(data.size(), '\0');
    crypto().DES_ncbc_encrypt(bytes(data), reinterpret_cast<unsigned char *>(out.data()), long(data.size()), &schedule,
                              &vector, DES_ENCRYPT);
    // The key schedule and key copy are wiped from the stack before returning.
    crypto().OPENSSL_cleanse(&schedule, sizeof schedule);
    crypto().OPENSSL_cleanse(keyBlock, sizeof keyBlock);
    return out;
}

std::optional<QByteArray> rsaPublicEncrypt(const QString &modulusHex, const QString &exponentHex,
                                           const QByteArray &data, QVRHOCryptoError *error)
{
    if (!cryptoLoaded(error))
        return std::nullopt;
    const auto modulus = bignumFromHex(modulusHex);
    const auto exponent = bignumFromHex(exponentHex);
    // A zero modulus parses as hex but cannot form a key, so it is refused with the same message.
    if (!modulus || !exponent || crypto().BN_is_zero(modulus.get())) {
        if (error) {
            error->code = 0;
            error->description = QStringLiteral("The RSA key is not valid hexadecimal text");
        }
        return std::nullopt;
    }
    const Library &lib = library();
    if (!lib.context) {
        if (error) {
            error->code = lib.failure;
            error->description = lib.failureText;
        }
        return std::nullopt;
    }
    // The modulus and exponent go into a parameter list from which EVP_PKEY_fromdata builds the
    // key.
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(crypto().OSSL_PARAM_BLD_new());
    if (!build || crypto().OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        crypto().OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
        setError(error, QStringLiteral("The RSA key could not be made"));
        return std::nullopt;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(crypto().OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> keyContext(
        crypto().EVP_PKEY_CTX_new_from_name(lib.context, "RSA", nullptr));
    EVP_PKEY *made = nullptr;
    if (!params || !keyContext || crypto().EVP_PKEY_fromdata_init(keyContext.get()) != 1 ||
        crypto().EVP_PKEY_fromdata(keyContext.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        setError(error, QStringLiteral("The RSA key could not be made"));
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(made);
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
        crypto().EVP_PKEY_CTX_new_from_pkey(lib.context, key.get(), nullptr));
    size_t length = 0;
    // The first EVP_PKEY_encrypt call, with a null output, only reports the output length, which
    // is the modulus size; the buffer is sized from it.
    if (!context || crypto().EVP_PKEY_encrypt_init(context.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        crypto().EVP_PKEY_encrypt(context.get(), nullptr, &length, bytes(data), static_cast<size_t>(data.size())) !=
            1) {
        setError(error, QStringLiteral("RSA encryption failed"));
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(length), '\0');
    if (crypto().EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length, bytes(data),
                                  static_cast<size_t>(data.size())) != 1) {
        setError(error, QStringLiteral("RSA encryption failed"));
        return std::nullopt;
    }
    // The second call may write fewer bytes than first reported, so the buffer is cut to the
    // length it returns.
    out.resize(static_cast<qsizetype>(length));
    return out;
}

} // namespace QVRHOCrypto
