/*
 * Builds signed update manifests: PayloadSpec renders the JSON payload as text, and Signer puts
 * that text into an envelope with an Ed25519 signature. The signature covers the payload's bytes
 * before base64, so a single space changed after signing makes it invalid. Both constructors
 * initialise libsodium before they fill the key pair that the other methods read.
 */
#include "feed.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdlib>

#include "tamsel/domain/media.hpp"

namespace tamsel::update::testing {

Signer::Signer() {
    // A repeated initialisation returns 1, so only a negative value is a failure and several
    // signers can be made in one process.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(m_public.data(), m_secret.data());
}

Signer::Signer(std::span<const std::uint8_t, 32> seed) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_seed_keypair(m_public.data(), m_secret.data(), seed.data());
}

std::string Signer::public_key_text() const {
    return encode_base64(std::string_view(reinterpret_cast<const char*>(m_public.data()), m_public.size()));
}

TrustedKey Signer::trusted_key() const { return TrustedKey{.key_id = key_id(), .public_key = m_public}; }

std::string Signer::key_id() const { return key_id_for(m_public); }

std::string Signer::sign(std::string_view bytes) const {
    std::string signature(crypto_sign_BYTES, '\0');
    // The length output is not requested, as a detached signature has a fixed size. The result is
    // raw bytes and may contain zeros.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), m_secret.data());
    return signature;
}

std::string Signer::envelope(std::string_view payload) const {
    return fmt::format(R"({{"key_id":"{}","payload":"{}","signature":"{}"}})", key_id(),
                       encode_base64(payload), encode_base64(sign(payload)));
}

std::string PayloadSpec::url() const {
    return fmt::format("{}/release/tamsel-{}-x64.msi", base_url, version);
}

std::string PayloadSpec::text() const {
    std::string out =
        fmt::format(R"({{"schema":1,"sequence":{},"issued_at":{},"expires_at":{},"rollout_percent":{})",
                    sequence, issued_at, expires_at, rollout_percent);
    // Optional members are left out when unset, not written as null.
    if (halt) out += fmt::format(R"(,"halt":{})", *halt);
    // The text goes in as raw JSON, so it has to bring its own quotes, as in "0.1.0","0.1.1".
    if (!blocked.empty()) out += fmt::format(R"(,"blocked_versions":[{}])", blocked);
    if (with_entry) {
        out +=
            fmt::format(R"(,"platforms":{{"windows_x64":{{"version":"{}","url":"{}","sha256":"{}","size":{})",
                        version, url(), sha256, size);
        if (minimum_supported) out += fmt::format(R"(,"minimum_supported":"{}")", *minimum_supported);
        // A plain append, so these are two real braces: one ends the entry, the other ends
        // platforms.
        out += "}}";
    }
    return out + "}";
}

std::string sha256_hex(std::string_view bytes) { return domain::sha256_to_hex(domain::sha256_of(bytes)); }

}  // namespace tamsel::update::testing
