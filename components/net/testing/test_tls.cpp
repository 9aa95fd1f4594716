/*
 * Makes throwaway certificates for the test servers and a CA folder that OpenSSL can search.
 * `make_server_tls` creates a self-signed CA, signs a server certificate with its key, writes only
 * the CA certificate to disk and loads the server pair into a context. `rehashed_ca_folder` later
 * takes that CA file and runs the `openssl` program on a copy. The first path aborts on failure
 * through `die`, while the second returns none, so a caller can carry on without the folder.
 */
#include "test_tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

#include "tamsel/platform/child_process.hpp"

namespace tamsel::net::testing {
namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test TLS: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) die("key generation failed");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    // The context lets OpenSSL derive values from the certificates, such as the "hash" key
    // identifier, which is computed from the subject's public key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("certificate extension refused");
    // `X509_add_ext` stores a copy, so the extension made here is still ours to free.
    X509_EXTENSION_free(ext);
}

bool is_ipv4(const std::string& host) {
    in_addr ignored{};
    return ::inet_pton(AF_INET, host.c_str(), &ignored) == 1;
}

// A CA when `issuer` is null, else a server certificate for `subject_alt_names` signed by it.
X509* new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
               const std::string& subject_alt_names) {
    X509* cert = X509_new();
    if (cert == nullptr) die("certificate allocation failed");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day ahead, so a slightly slow clock does not make the
    // certificate look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    // Must come before the extensions, as the CA's key identifier is hashed from this key.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    // A CA issues itself, so its own subject is reused and has to be filled in by now.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    if (issuer == nullptr) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, subject_alt_names);
    }
    // Signed last, because the signature covers all the fields and extensions set above. Without
    // an issuer key the certificate signs itself with its own.
    if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) die("signing failed");
    return cert;
}

}  // namespace

void SslCtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

ServerTls make_server_tls(std::string_view host, std::string_view ca_name, const std::string& ca_file) {
    const std::string server_name(host);
    const std::string alt_names =
        is_ipv4(server_name) ? "IP:" + server_name : "DNS:" + server_name + ",IP:127.0.0.1";
    EVP_PKEY* ca_key = new_key();
    X509* ca = new_cert(ca_key, std::string(ca_name), nullptr, nullptr, 1, {});
    EVP_PKEY* server_key = new_key();
    // Serial 2, since the CA's own certificate has 1 under the same issuer name, and issuer plus
    // serial must identify one certificate.
    X509* server = new_cert(server_key, server_name, ca, ca_key, 2, alt_names);
    FILE* out = std::fopen(ca_file.c_str(), "w");
    if (out == nullptr || PEM_write_X509(out, ca) != 1) die("cannot write the CA file");
    std::fclose(out);
    ServerTls ctx(SSL_CTX_new(TLS_server_method()));
    // Certificate first, then key: OpenSSL checks a key against the certificate already loaded and
    // refuses a mismatch.
    if (ctx == nullptr || SSL_CTX_use_certificate(ctx.get(), server) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), server_key) != 1)
        die("TLS context refused the certificate");
    // The context holds its own references to the server certificate and key, so releasing ours
    // leaves it usable.
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return ctx;
}

std::optional<std::filesystem::path> rehashed_ca_folder(const std::string& ca_file,
                                                        const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    // Overwriting lets the same folder be used again with a newer CA.
    std::filesystem::copy_file(ca_file, folder / "test-ca.pem", std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream entries(path != nullptr ? path : "");
    for (std::string entry; std::getline(entries, entry, ':');) {
        const std::filesystem::path program = std::filesystem::path(entry) / "openssl";
        // An empty entry would turn into the relative path "openssl", so it is skipped. The
        // error-code overload keeps an unreadable directory from throwing.
        if (entry.empty() || !std::filesystem::is_regular_file(program, error)) continue;
        auto child = platform::spawn_process(platform::SpawnRequest{
            .command = {program, {"rehash", folder.string()}}, .out = platform::Stdio::Null});
        // The first program found decides: if it cannot start or exits with a failure, later PATH
        // entries are not tried.
        if (!child) return std::nullopt;
        const auto status = child->wait();
        if (!status || status->exit_code() != 0) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

}  // namespace tamsel::net::testing
