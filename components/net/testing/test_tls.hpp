#pragma once
// TLS for the loopback servers of the tests: a fresh test CA and a server certificate signed by it,
// made in memory, with the CA written as PEM for the client under test to trust.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace tamsel::net::testing {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const;
};
using ServerTls = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context whose certificate names `host` (a DNS name, then also 127.0.0.1, or an IPv4
// literal), issued by a CA called `ca_name` that is written to `ca_file`. Aborts on any failure:
// a test without its server cannot run.
ServerTls make_server_tls(std::string_view host, std::string_view ca_name, const std::string& ca_file);

}  // namespace tamsel::net::testing
