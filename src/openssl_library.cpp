// OpenSSL is opened on first use, not at start-up: libcrypto alone cost
// more symbol bindings than any other library in a run that makes no TLS
// connection and computes no digest (`--mcp`). Each function the program
// calls (Asio's TLS streams included) forwards to the library's own, looked
// up once when it is opened; libssl brings libcrypto with it.
#include "openssl_library.h"

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define SSL_FUNCTIONS(X) \
    X(SSL_CTX_check_private_key) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_get_default_passwd_cb_userdata) \
    X(SSL_CTX_get_ex_data) \
    X(SSL_CTX_get_verify_callback) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_cert_store) \
    X(SSL_CTX_set_default_passwd_cb_userdata) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_ex_data) \
    X(SSL_CTX_set_options) \
    X(SSL_CTX_set_verify) \
    X(SSL_CTX_use_PrivateKey) \
    X(SSL_CTX_use_certificate) \
    X(SSL_accept) \
    X(SSL_connect) \
    X(SSL_ctrl) \
    X(SSL_do_handshake) \
    X(SSL_free) \
    X(SSL_get0_alpn_selected) \
    X(SSL_get0_param) \
    X(SSL_get_error) \
    X(SSL_get_ex_data) \
    X(SSL_get_ex_data_X509_STORE_CTX_idx) \
    X(SSL_get_shutdown) \
    X(SSL_get_verify_mode) \
    X(SSL_get_verify_result) \
    X(SSL_get_version) \
    X(SSL_new) \
    X(SSL_read) \
    X(SSL_read_ex) \
    X(SSL_set1_host) \
    X(SSL_set_alpn_protos) \
    X(SSL_set_bio) \
    X(SSL_set_connect_state) \
    X(SSL_set_ex_data) \
    X(SSL_set_verify) \
    X(SSL_write) \
    X(SSL_write_ex) \
    X(TLS_client_method) \
    X(TLS_method) \
    X(TLS_server_method)
// A function needs an entry here and a forwarder below, which reaches it as a member of
// crypto::api(). The entry must stand in the list of the library that exports it, and each line
// but the last needs its backslash.
#define CRYPTO_FUNCTIONS(X) \
    X(BIO_ctrl) \
    X(BIO_ctrl_pending) \
    X(BIO_free) \
    X(BIO_new) \
    X(BIO_new_bio_pair) \
    X(BIO_new_mem_buf) \
    X(BIO_read) \
    X(BIO_s_mem) \
    X(BIO_write) \
    X(CONF_modules_unload) \
    X(CRYPTO_free) \
    X(ERR_clear_error) \
    X(ERR_error_string_n) \
    X(ERR_get_error) \
    X(ERR_lib_error_string) \
    X(ERR_peek_last_error) \
    X(ERR_reason_error_string) \
    X(EVP_CIPHER_CTX_free) \
    X(EVP_CIPHER_CTX_new) \
    X(EVP_CIPHER_CTX_set_padding) \
    X(EVP_CIPHER_get_key_length) \
    X(EVP_CipherFinal_ex) \
    X(EVP_CipherInit_ex) \
    X(EVP_CipherUpdate) \
    X(EVP_DecryptFinal_ex) \
    X(EVP_DecryptInit_ex) \
    X(EVP_DecryptUpdate) \
    X(EVP_Digest) \
    X(EVP_DigestSign) \
    X(EVP_DigestSignInit) \
    X(EVP_EncodeBlock) \
    X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) \
    X(EVP_MD_get_size) \
    X(EVP_PKCS82PKEY) \
    X(EVP_PKEY_free) \
    X(EVP_PKEY_get_base_id) \
    X(EVP_aes_128_ecb) \
    X(EVP_aes_192_cbc) \
    X(EVP_aes_256_cbc) \
    X(EVP_md5) \
    X(EVP_sha1) \
    X(EVP_sha256) \
    X(EVP_sha512) \
    X(HMAC) \
    X(OPENSSL_cleanse) \
    X(OPENSSL_sk_num) \
    X(PEM_read_bio) \
    X(PEM_read_bio_PKCS8_PRIV_KEY_INFO) \
    X(PEM_read_bio_PrivateKey) \
    X(PEM_read_bio_X509) \
    X(PKCS5_PBKDF2_HMAC) \
    X(PKCS8_PRIV_KEY_INFO_free) \
    X(PKCS8_decrypt) \
    X(RAND_bytes) \
    X(X509_SIG_free) \
    X(X509_STORE_CTX_get_current_cert) \
    X(X509_STORE_CTX_get_error_depth) \
    X(X509_STORE_CTX_get_ex_data) \
    X(X509_STORE_add_cert) \
    X(X509_STORE_free) \
    X(X509_STORE_get0_objects) \
    X(X509_STORE_load_file) \
    X(X509_STORE_load_path) \
    X(X509_STORE_new) \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_check_host) \
    X(X509_check_ip_asc) \
    X(X509_check_private_key) \
    X(X509_free) \
    X(X509_get_default_cert_dir) \
    X(X509_get_default_cert_file) \
    X(X509_get_default_cert_file_env) \
    X(X509_verify_cert_error_string) \
    X(d2i_AutoPrivateKey) \
    X(d2i_PKCS8_PRIV_KEY_INFO) \
    X(d2i_PrivateKey) \
    X(d2i_PrivateKey_bio) \
    X(d2i_X509) \
    X(d2i_X509_SIG) \
    X(i2d_PUBKEY) \
    X(i2d_X509)
// clang-format on

namespace ssl {
// Each expansion sits in its own namespace, because both define the same helper names, such as
// load() and api().
LAZY_LIBRARY(SSL_FUNCTIONS, "libssl.so.3", "OpenSSL (libssl)")
}
namespace crypto {
// Objects cross between the two tables: a BIO made through crypto::api() is handed to SSL_set_bio
// in ssl::api(). Both library names must therefore stay on the same major version.
LAZY_LIBRARY(CRYPTO_FUNCTIONS, "libcrypto.so.3", "OpenSSL (libcrypto)")
}

}  // namespace

namespace openssl {

// An empty result means both libraries can be used. libssl is tried first, and if it fails its
// reason is returned without trying libcrypto here.
std::optional<std::string> library_error() {
    if (auto why = lazy_library::reason(ssl::load().error)) return why;
    return lazy_library::reason(crypto::load().error);
}

}  // namespace openssl

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
int SSL_CTX_check_private_key(const SSL_CTX *a0) { return ssl::api().SSL_CTX_check_private_key(a0); }
// Header macros such as SSL_CTX_set_mode expand to this call, so it is needed even where no caller
// spells its name. The command in a1 decides what a2 and a3 mean.
long int SSL_CTX_ctrl(SSL_CTX *a0, int a1, long int a2, void *a3) { return ssl::api().SSL_CTX_ctrl(a0, a1, a2, a3); }
void SSL_CTX_free(SSL_CTX *a0) { ssl::api().SSL_CTX_free(a0); }
void *SSL_CTX_get_default_passwd_cb_userdata(SSL_CTX *a0) { return ssl::api().SSL_CTX_get_default_passwd_cb_userdata(a0); }
void *SSL_CTX_get_ex_data(const SSL_CTX *a0, int a1) { return ssl::api().SSL_CTX_get_ex_data(a0, a1); }
SSL_verify_cb SSL_CTX_get_verify_callback(const SSL_CTX *a0) { return ssl::api().SSL_CTX_get_verify_callback(a0); }
SSL_CTX *SSL_CTX_new(const SSL_METHOD *a0) { return ssl::api().SSL_CTX_new(a0); }
// The context takes over the caller's reference to the store, so the caller must not free it
// afterwards.
void SSL_CTX_set_cert_store(SSL_CTX *a0, X509_STORE *a1) { ssl::api().SSL_CTX_set_cert_store(a0, a1); }
// Only the pointer is kept, and the getter above returns that same pointer; what it points to must
// live as long as the context can use it.
void SSL_CTX_set_default_passwd_cb_userdata(SSL_CTX *a0, void *a1) { ssl::api().SSL_CTX_set_default_passwd_cb_userdata(a0, a1); }
int SSL_CTX_set_default_verify_paths(SSL_CTX *a0) { return ssl::api().SSL_CTX_set_default_verify_paths(a0); }
int SSL_CTX_set_ex_data(SSL_CTX *a0, int a1, void *a2) { return ssl::api().SSL_CTX_set_ex_data(a0, a1, a2); }
// Adds the given bits to those already set and returns the result; passing a smaller set clears
// nothing.
uint64_t SSL_CTX_set_options(SSL_CTX *a0, uint64_t a1) { return ssl::api().SSL_CTX_set_options(a0, a1); }
void SSL_CTX_set_verify(SSL_CTX *a0, int a1, SSL_verify_cb a2) { ssl::api().SSL_CTX_set_verify(a0, a1, a2); }
// The context takes its own reference to the key, as the next function does for the certificate,
// so the caller still frees its own.
int SSL_CTX_use_PrivateKey(SSL_CTX *a0, EVP_PKEY *a1) { return ssl::api().SSL_CTX_use_PrivateKey(a0, a1); }
int SSL_CTX_use_certificate(SSL_CTX *a0, X509 *a1) { return ssl::api().SSL_CTX_use_certificate(a0, a1); }
int SSL_accept(SSL *a0) { return ssl::api().SSL_accept(a0); }
int SSL_connect(SSL *a0) { return ssl::api().SSL_connect(a0); }
// SSL_set_tlsext_host_name, which sends the server name in the handshake, is a macro over this
// call.
long int SSL_ctrl(SSL *a0, int a1, long int a2, void *a3) { return ssl::api().SSL_ctrl(a0, a1, a2, a3); }
// Doesn't know by itself which side it plays: SSL_set_connect_state must have run first for a
// client. SSL_connect and SSL_accept choose the role themselves.
int SSL_do_handshake(SSL *a0) { return ssl::api().SSL_do_handshake(a0); }
void SSL_free(SSL *a0) { ssl::api().SSL_free(a0); }
// The protocol name is borrowed from the SSL object and has no terminating zero, so it must be
// read with the length in a2. A length of 0 means none was agreed.
void SSL_get0_alpn_selected(const SSL *a0, const unsigned char **a1, unsigned int *a2) { ssl::api().SSL_get0_alpn_selected(a0, a1, a2); }
X509_VERIFY_PARAM *SSL_get0_param(SSL *a0) { return ssl::api().SSL_get0_param(a0); }
// Needs the return value of the call that failed, and looks at the calling thread's error queue
// too. Stale errors there can mislead it, so the queue should be empty before the I/O call.
int SSL_get_error(const SSL *a0, int a1) { return ssl::api().SSL_get_error(a0, a1); }
void *SSL_get_ex_data(const SSL *a0, int a1) { return ssl::api().SSL_get_ex_data(a0, a1); }
// A verify callback receives just an X509_STORE_CTX. This index, given to
// X509_STORE_CTX_get_ex_data in the other table, leads back to the SSL object being verified.
int SSL_get_ex_data_X509_STORE_CTX_idx() { return ssl::api().SSL_get_ex_data_X509_STORE_CTX_idx(); }
int SSL_get_shutdown(const SSL *a0) { return ssl::api().SSL_get_shutdown(a0); }
int SSL_get_verify_mode(const SSL *a0) { return ssl::api().SSL_get_verify_mode(a0); }
// Also reports X509_V_OK when the peer sent no certificate at all, so the result alone doesn't
// prove there was one.
long int SSL_get_verify_result(const SSL *a0) { return ssl::api().SSL_get_verify_result(a0); }
const char *SSL_get_version(const SSL *a0) { return ssl::api().SSL_get_version(a0); }
// The new object takes its settings from the context as they are now and holds a reference to it,
// so the context may be freed first.
SSL *SSL_new(SSL_CTX *a0) { return ssl::api().SSL_new(a0); }
int SSL_read(SSL *a0, void *a1, int a2) { return ssl::api().SSL_read(a0, a1, a2); }
// Returns 1 or 0 and puts the byte count in a3, whereas SSL_read returns the count itself; the two
// results must not be tested alike. SSL_write_ex and SSL_write differ in the same way.
int SSL_read_ex(SSL *a0, void *a1, size_t a2, size_t *a3) { return ssl::api().SSL_read_ex(a0, a1, a2, a3); }
// Only stores the name to expect. The comparison happens during certificate verification, so a
// mismatch shows up there and not in this return value.
int SSL_set1_host(SSL *a0, const char *a1) { return ssl::api().SSL_set1_host(a0, a1); }
// Returns 0 on success, unlike most calls here. Each name carries a length byte: "h2" takes 3
// bytes and "http/1.1" takes 9, so offering both makes a2 12.
int SSL_set_alpn_protos(SSL *a0, const unsigned char *a1, unsigned int a2) { return ssl::api().SSL_set_alpn_protos(a0, a1, a2); }
// The SSL object takes ownership of the BIOs and SSL_free releases them. When one BIO serves both
// directions, a single reference is consumed.
void SSL_set_bio(SSL *a0, BIO *a1, BIO *a2) { ssl::api().SSL_set_bio(a0, a1, a2); }
void SSL_set_connect_state(SSL *a0) { ssl::api().SSL_set_connect_state(a0); }
int SSL_set_ex_data(SSL *a0, int a1, void *a2) { return ssl::api().SSL_set_ex_data(a0, a1, a2); }
// A null callback leaves the connection's present one in place, while the mode is still changed.
void SSL_set_verify(SSL *a0, int a1, SSL_verify_cb a2) { ssl::api().SSL_set_verify(a0, a1, a2); }
int SSL_write(SSL *a0, const void *a1, int a2) { return ssl::api().SSL_write(a0, a1, a2); }
int SSL_write_ex(SSL *a0, const void *a1, size_t a2, size_t *a3) { return ssl::api().SSL_write_ex(a0, a1, a2, a3); }
const SSL_METHOD *TLS_client_method() { return ssl::api().TLS_client_method(); }
const SSL_METHOD *TLS_method() { return ssl::api().TLS_method(); }
const SSL_METHOD *TLS_server_method() { return ssl::api().TLS_server_method(); }
// Macros such as BIO_reset and BIO_get_mem_data come down to this call, with the command in a1.
long int BIO_ctrl(BIO *a0, int a1, long int a2, void *a3) { return crypto::api().BIO_ctrl(a0, a1, a2, a3); }
size_t BIO_ctrl_pending(BIO *a0) { return crypto::api().BIO_ctrl_pending(a0); }
int BIO_free(BIO *a0) { return crypto::api().BIO_free(a0); }
BIO *BIO_new(const BIO_METHOD *a0) { return crypto::api().BIO_new(a0); }
// Bytes written to one half are read from the other, which lets TLS run over memory while the
// caller moves the data. A size of 0 picks the default buffer size.
int BIO_new_bio_pair(BIO **a0, size_t a1, BIO **a2, size_t a3) { return crypto::api().BIO_new_bio_pair(a0, a1, a2, a3); }
// The BIO reads the caller's buffer in place, so the buffer must outlive it. A length of -1 means
// the text runs to its terminating zero.
BIO *BIO_new_mem_buf(const void *a0, int a1) { return crypto::api().BIO_new_mem_buf(a0, a1); }
int BIO_read(BIO *a0, void *a1, int a2) { return crypto::api().BIO_read(a0, a1, a2); }
const BIO_METHOD *BIO_s_mem() { return crypto::api().BIO_s_mem(); }
int BIO_write(BIO *a0, const void *a1, int a2) { return crypto::api().BIO_write(a0, a1, a2); }
// OPENSSL_free is a macro over this one and passes the caller's file name and line as a1 and a2.
void CRYPTO_free(void *a0, const char *a1, int a2) { crypto::api().CRYPTO_free(a0, a1, a2); }
void ERR_clear_error() { crypto::api().ERR_clear_error(); }
void ERR_error_string_n(long unsigned int a0, char *a1, size_t a2) { crypto::api().ERR_error_string_n(a0, a1, a2); }
// Takes the oldest error off the thread's queue, whereas ERR_peek_last_error reads the newest and
// leaves it there.
long unsigned int ERR_get_error() { return crypto::api().ERR_get_error(); }
const char *ERR_lib_error_string(long unsigned int a0) { return crypto::api().ERR_lib_error_string(a0); }
long unsigned int ERR_peek_last_error() { return crypto::api().ERR_peek_last_error(); }
const char *ERR_reason_error_string(long unsigned int a0) { return crypto::api().ERR_reason_error_string(a0); }
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *a0) { crypto::api().EVP_CIPHER_CTX_free(a0); }
EVP_CIPHER_CTX *EVP_CIPHER_CTX_new() { return crypto::api().EVP_CIPHER_CTX_new(); }
// With padding off, the total input must be a whole number of blocks, or the final call fails.
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *a0, int a1) { return crypto::api().EVP_CIPHER_CTX_set_padding(a0, a1); }
int EVP_CIPHER_get_key_length(const EVP_CIPHER *a0) { return crypto::api().EVP_CIPHER_get_key_length(a0); }
int EVP_CipherFinal_ex(EVP_CIPHER_CTX *a0, unsigned char *a1, int *a2) { return crypto::api().EVP_CipherFinal_ex(a0, a1, a2); }
// a5 is 1 to encrypt, 0 to decrypt and -1 to keep the direction. Null arguments leave their part
// as it was, so cipher, key and IV can be set in separate calls.
int EVP_CipherInit_ex(EVP_CIPHER_CTX *a0, const EVP_CIPHER *a1, ENGINE *a2, const unsigned char *a3, const unsigned char *a4, int a5) { return crypto::api().EVP_CipherInit_ex(a0, a1, a2, a3, a4, a5); }
int EVP_CipherUpdate(EVP_CIPHER_CTX *a0, unsigned char *a1, int *a2, const unsigned char *a3, int a4) { return crypto::api().EVP_CipherUpdate(a0, a1, a2, a3, a4); }
// Fails when the padding is wrong, as it often is after a wrong key. Output from the earlier
// updates shouldn't be relied on until this succeeds.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *a0, unsigned char *a1, int *a2) { return crypto::api().EVP_DecryptFinal_ex(a0, a1, a2); }
int EVP_DecryptInit_ex(EVP_CIPHER_CTX *a0, const EVP_CIPHER *a1, ENGINE *a2, const unsigned char *a3, const unsigned char *a4) { return crypto::api().EVP_DecryptInit_ex(a0, a1, a2, a3, a4); }
int EVP_DecryptUpdate(EVP_CIPHER_CTX *a0, unsigned char *a1, int *a2, const unsigned char *a3, int a4) { return crypto::api().EVP_DecryptUpdate(a0, a1, a2, a3, a4); }
int EVP_Digest(const void *a0, size_t a1, unsigned char *a2, unsigned int *a3, const EVP_MD *a4, ENGINE *a5) { return crypto::api().EVP_Digest(a0, a1, a2, a3, a4, a5); }
// With a null a1 it just reports the space needed in a2; a second call with a buffer of that size
// makes the signature.
int EVP_DigestSign(EVP_MD_CTX *a0, unsigned char *a1, size_t *a2, const unsigned char *a3, size_t a4) { return crypto::api().EVP_DigestSign(a0, a1, a2, a3, a4); }
int EVP_DigestSignInit(EVP_MD_CTX *a0, EVP_PKEY_CTX **a1, const EVP_MD *a2, ENGINE *a3, EVP_PKEY *a4) { return crypto::api().EVP_DigestSignInit(a0, a1, a2, a3, a4); }
// Writes 4 characters for every 3 input bytes begun, then a zero the return value doesn't count:
// 32 bytes give 44 characters and need a buffer of 45.
int EVP_EncodeBlock(unsigned char *a0, const unsigned char *a1, int a2) { return crypto::api().EVP_EncodeBlock(a0, a1, a2); }
void EVP_MD_CTX_free(EVP_MD_CTX *a0) { crypto::api().EVP_MD_CTX_free(a0); }
EVP_MD_CTX *EVP_MD_CTX_new() { return crypto::api().EVP_MD_CTX_new(); }
int EVP_MD_get_size(const EVP_MD *a0) { return crypto::api().EVP_MD_get_size(a0); }
EVP_PKEY *EVP_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO *a0) { return crypto::api().EVP_PKCS82PKEY(a0); }
void EVP_PKEY_free(EVP_PKEY *a0) { crypto::api().EVP_PKEY_free(a0); }
int EVP_PKEY_get_base_id(const EVP_PKEY *a0) { return crypto::api().EVP_PKEY_get_base_id(a0); }
const EVP_CIPHER *EVP_aes_128_ecb() { return crypto::api().EVP_aes_128_ecb(); }
const EVP_CIPHER *EVP_aes_192_cbc() { return crypto::api().EVP_aes_192_cbc(); }
const EVP_CIPHER *EVP_aes_256_cbc() { return crypto::api().EVP_aes_256_cbc(); }
const EVP_MD *EVP_md5() { return crypto::api().EVP_md5(); }
const EVP_MD *EVP_sha1() { return crypto::api().EVP_sha1(); }
const EVP_MD *EVP_sha256() { return crypto::api().EVP_sha256(); }
const EVP_MD *EVP_sha512() { return crypto::api().EVP_sha512(); }
// With a null a5 the result goes to a static buffer shared by all callers, so threads should pass
// their own.
unsigned char *HMAC(const EVP_MD *a0, const void *a1, int a2, const unsigned char *a3, size_t a4, unsigned char *a5, unsigned int *a6) { return crypto::api().HMAC(a0, a1, a2, a3, a4, a5, a6); }
// Wipes memory in a way the compiler can't drop as a dead store, which it may do with a plain
// memset before a free.
void OPENSSL_cleanse(void *a0, size_t a1) { crypto::api().OPENSSL_cleanse(a0, a1); }
// The typed counters, such as sk_X509_OBJECT_num, are inline wrappers over this untyped one. It
// gives -1 for a null stack.
int OPENSSL_sk_num(const OPENSSL_STACK *a0) { return crypto::api().OPENSSL_sk_num(a0); }
int PEM_read_bio(BIO *a0, char **a1, char **a2, unsigned char **a3, long int *a4) { return crypto::api().PEM_read_bio(a0, a1, a2, a3, a4); }
// pem_password_cb is a function type. type_identity_t lets the pointer type be written before the
// parameter name, and the signature still matches the header's declaration.
PKCS8_PRIV_KEY_INFO *PEM_read_bio_PKCS8_PRIV_KEY_INFO(BIO *a0, PKCS8_PRIV_KEY_INFO **a1, std::type_identity_t<pem_password_cb (*)> a2, void *a3) { return crypto::api().PEM_read_bio_PKCS8_PRIV_KEY_INFO(a0, a1, a2, a3); }
EVP_PKEY *PEM_read_bio_PrivateKey(BIO *a0, EVP_PKEY **a1, std::type_identity_t<pem_password_cb (*)> a2, void *a3) { return crypto::api().PEM_read_bio_PrivateKey(a0, a1, a2, a3); }
X509 *PEM_read_bio_X509(BIO *a0, X509 **a1, std::type_identity_t<pem_password_cb (*)> a2, void *a3) { return crypto::api().PEM_read_bio_X509(a0, a1, a2, a3); }
// a1 is the password length, a3 the salt length, a4 the iteration count and a6 the number of key
// bytes written to a7; as plain ints they are easy to swap.
int PKCS5_PBKDF2_HMAC(const char *a0, int a1, const unsigned char *a2, int a3, int a4, const EVP_MD *a5, int a6, unsigned char *a7) { return crypto::api().PKCS5_PBKDF2_HMAC(a0, a1, a2, a3, a4, a5, a6, a7); }
void PKCS8_PRIV_KEY_INFO_free(PKCS8_PRIV_KEY_INFO *a0) { crypto::api().PKCS8_PRIV_KEY_INFO_free(a0); }
PKCS8_PRIV_KEY_INFO *PKCS8_decrypt(const X509_SIG *a0, const char *a1, int a2) { return crypto::api().PKCS8_decrypt(a0, a1, a2); }
// Only a return of 1 means the buffer holds random bytes.
int RAND_bytes(unsigned char *a0, int a1) { return crypto::api().RAND_bytes(a0, a1); }
void X509_SIG_free(X509_SIG *a0) { crypto::api().X509_SIG_free(a0); }
X509 *X509_STORE_CTX_get_current_cert(const X509_STORE_CTX *a0) { return crypto::api().X509_STORE_CTX_get_current_cert(a0); }
int X509_STORE_CTX_get_error_depth(const X509_STORE_CTX *a0) { return crypto::api().X509_STORE_CTX_get_error_depth(a0); }
void *X509_STORE_CTX_get_ex_data(const X509_STORE_CTX *a0, int a1) { return crypto::api().X509_STORE_CTX_get_ex_data(a0, a1); }
// The store takes its own reference, so the caller still frees the certificate it passed.
int X509_STORE_add_cert(X509_STORE *a0, X509 *a1) { return crypto::api().X509_STORE_add_cert(a0, a1); }
void X509_STORE_free(X509_STORE *a0) { crypto::api().X509_STORE_free(a0); }
// The stack still belongs to the store: it must not be freed and is valid only while the store
// lives.
struct stack_st_X509_OBJECT *X509_STORE_get0_objects(const X509_STORE *a0) { return crypto::api().X509_STORE_get0_objects(a0); }
int X509_STORE_load_file(X509_STORE *a0, const char *a1) { return crypto::api().X509_STORE_load_file(a0, a1); }
int X509_STORE_load_path(X509_STORE *a0, const char *a1) { return crypto::api().X509_STORE_load_path(a0, a1); }
X509_STORE *X509_STORE_new() { return crypto::api().X509_STORE_new(); }
int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM *a0, const char *a1) { return crypto::api().X509_VERIFY_PARAM_set1_ip_asc(a0, a1); }
// Has more than two outcomes: 1 is a match, 0 is none and a negative value is an error, so testing
// it as a plain truth value would take an error for a match.
int X509_check_host(X509 *a0, const char *a1, size_t a2, unsigned int a3, char **a4) { return crypto::api().X509_check_host(a0, a1, a2, a3, a4); }
int X509_check_ip_asc(X509 *a0, const char *a1, unsigned int a2) { return crypto::api().X509_check_ip_asc(a0, a1, a2); }
int X509_check_private_key(const X509 *a0, const EVP_PKEY *a1) { return crypto::api().X509_check_private_key(a0, a1); }
void X509_free(X509 *a0) { crypto::api().X509_free(a0); }
const char *X509_get_default_cert_dir() { return crypto::api().X509_get_default_cert_dir(); }
const char *X509_get_default_cert_file() { return crypto::api().X509_get_default_cert_file(); }
const char *X509_get_default_cert_file_env() { return crypto::api().X509_get_default_cert_file_env(); }
const char *X509_verify_cert_error_string(long int a0) { return crypto::api().X509_verify_cert_error_string(a0); }
// Moves the pointer behind a1 past the bytes it read. A caller that still needs the start, or has
// to free the buffer, passes the address of a copy; the other d2i functions that take such a
// pointer do the same.
EVP_PKEY *d2i_AutoPrivateKey(EVP_PKEY **a0, const unsigned char **a1, long int a2) { return crypto::api().d2i_AutoPrivateKey(a0, a1, a2); }
PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **a0, const unsigned char **a1, long int a2) { return crypto::api().d2i_PKCS8_PRIV_KEY_INFO(a0, a1, a2); }
EVP_PKEY *d2i_PrivateKey(int a0, EVP_PKEY **a1, const unsigned char **a2, long int a3) { return crypto::api().d2i_PrivateKey(a0, a1, a2, a3); }
EVP_PKEY *d2i_PrivateKey_bio(BIO *a0, EVP_PKEY **a1) { return crypto::api().d2i_PrivateKey_bio(a0, a1); }
X509 *d2i_X509(X509 **a0, const unsigned char **a1, long int a2) { return crypto::api().d2i_X509(a0, a1, a2); }
X509_SIG *d2i_X509_SIG(X509_SIG **a0, const unsigned char **a1, long int a2) { return crypto::api().d2i_X509_SIG(a0, a1, a2); }
// A null a1 returns just the encoded length. If a1 points to a null pointer, a buffer is allocated
// that the caller frees with OPENSSL_free; otherwise the bytes are written there and the pointer
// moves past them.
int i2d_PUBKEY(const EVP_PKEY *a0, unsigned char **a1) { return crypto::api().i2d_PUBKEY(a0, a1); }
int i2d_X509(const X509 *a0, unsigned char **a1) { return crypto::api().i2d_X509(a0, a1); }

// Asio's TLS set-up calls this from a static destructor at exit, also in a
// run that never used OpenSSL: that must not open (or even look for) the
// library then.
void CONF_modules_unload(int all) {
    // The order matters: load() would itself open the library, so tried() has to be asked first.
    // The second test covers an attempt that failed and left nothing to forward to.
    if (!crypto::tried() || !crypto::load().error.empty()) return;
    crypto::api().CONF_modules_unload(all);
}

#pragma GCC visibility pop
