#pragma once
// TLS for the loopback servers of the tests: a fresh test CA and a server certificate signed by it,
// made in memory, with the CA written as PEM for the client under test to trust.

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <optional>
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

// `folder`, made to hold a copy of the CA in `ca_file` and nothing else, with the link named by its
// subject hash that `openssl rehash` makes: how a system keeps a folder of extra CAs. None when the
// openssl program is not on PATH or fails.
std::optional<std::filesystem::path> rehashed_ca_folder(const std::string& ca_file,
                                                        const std::filesystem::path& folder);

}  // namespace tamsel::net::testing
