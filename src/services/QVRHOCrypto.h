#pragma once
// The cryptography of the postage server's sealed requests, over OpenSSL 3:
// random DES keys, DES in CBC mode and RSA public-key encryption with
// PKCS #1 v1.5 padding under a key given as hexadecimal modulus and exponent.
//
// DES is libcrypto's own (the DES key schedule and DES_ncbc_encrypt), which
// needs no provider: nothing here loads OpenSSL's legacy provider, whose
// loading and method tables cost a start more than the rest of the sealed
// request together. Keys and random bytes come from the library's private
// random generator. RSA goes through EVP in a library context of the
// program's own with the default provider, made on first use and kept for
// the life of the process; no system configuration file is read for it and
// the process-wide default context is left as it is. libcrypto itself is
// loaded on the first call, not with the program. Every operation here is
// safe from any thread.
//
// A failure never ends the process: each operation answers nothing and puts
// the library's error code and a readable text into the QVRHOCryptoError
// (a library that could not be loaded is such a failure, with code 0).
#include <QByteArray>
#include <QString>

#include <optional>

struct QVRHOCryptoError {
    // The library's last error code (0 when the library gave none).
    unsigned long code = 0;
    QString description;
};

namespace QVRHOCrypto {

// Sets up now what the first sealed request would otherwise set up on its
// own thread: the library's private random generator and the RSA methods of
// the library context above. Safe from any thread, any number of times;
// false when either could not be had (the request then fails with the
// reason).
bool prepare();

// Eight bytes drawn from the library's private random generator, each then
// given odd parity in its lowest bit, as a DES key is made.
std::optional<QByteArray> randomDESKey(QVRHOCryptoError *error = nullptr);

// DES-CBC encryption of data (a multiple of 8 bytes; no padding is added)
// under the 8-byte key with the 8-byte initial vector. The key's parity is
// not checked.
std::optional<QByteArray> desCBCEncrypt(const QByteArray &key, const QByteArray &data, const QByteArray &iv,
                                        QVRHOCryptoError *error = nullptr);

// RSA public-key encryption with PKCS #1 v1.5 padding under the key of the
// hexadecimal modulus and exponent (leading zeros allowed). The answer is as
// long as the modulus in bytes. Fails for hexadecimal text that is not a
// number, and for data longer than the modulus length less 11 bytes.
std::optional<QByteArray> rsaPublicEncrypt(const QString &modulusHex, const QString &exponentHex,
                                           const QByteArray &data, QVRHOCryptoError *error = nullptr);

} // namespace QVRHOCrypto
