// SHA-256 of image bytes and the hexadecimal text forms of digests and perceptual hashes.

#include <openssl/evp.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <utility>

#include "tamsel/core/escape.hpp"
#include "tamsel/domain/media.hpp"

namespace tamsel::domain {
namespace {

Error sha256_error() { return Error{Error::Code::InvalidSha256, std::string(kInvalidSha256Text)}; }
Error phash_error() {
    return Error{Error::Code::InvalidPerceptualHash, std::string(kInvalidPerceptualHashText)};
}

}  // namespace

namespace {

// Null means that nobody watches. Only sha256_of reports to the watcher; bytes hashed through
// Sha256Stream do not reach it.
std::atomic<Sha256Watcher> g_sha256_watcher{nullptr};

}  // namespace

void watch_sha256(Sha256Watcher watcher) noexcept { g_sha256_watcher.store(watcher); }

Sha256Digest sha256_of(std::span<const std::uint8_t> bytes) {
    // The pointer is loaded once into a local, so a concurrent watch_sha256(nullptr) cannot clear
    // it between the test and the call. The watcher runs on the hashing thread, before the digest
    // is computed.
    if (const Sha256Watcher watcher = g_sha256_watcher.load(std::memory_order_relaxed)) watcher(bytes);
    Sha256Digest digest;
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure inside OpenSSL, which we treat like any other
    // allocation failure: the process cannot go on.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.bytes.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.bytes.size()) {
        std::abort();
    }
    return digest;
}

Sha256Digest sha256_of(std::string_view bytes) {
    // Forwards to the span overload, so text input reaches the watcher too.
    return sha256_of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct Sha256Stream::Context {
    EVP_MD_CTX* md = nullptr;
};

namespace {

// As for EVP_Digest: these fail only when OpenSSL cannot allocate.
void start_sha256(EVP_MD_CTX* md) {
    if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) std::abort();
}

}  // namespace

Sha256Stream::Sha256Stream() : m_context(new Context{EVP_MD_CTX_new()}) {
    if (m_context->md == nullptr) std::abort();
    start_sha256(m_context->md);
}

Sha256Stream::~Sha256Stream() {
    // A moved-from stream has a null context and owns nothing to free.
    if (m_context == nullptr) return;
    EVP_MD_CTX_free(m_context->md);
    delete m_context;
}

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr)) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
    if (this != &other) {
        // The temporary takes over the current context and frees it at the end of this block.
        // Without the self-assignment test above, the stream would hand its own context to the
        // temporary and end up empty.
        Sha256Stream gone(std::move(*this));
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
    // Callers must not feed or finish a moved-from stream; assigning a live stream to it makes it
    // usable again.
    assert(m_context != nullptr && "Sha256Stream used after a move");
    if (EVP_DigestUpdate(m_context->md, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256Stream::finish() {
    assert(m_context != nullptr && "Sha256Stream used after a move");
    Sha256Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->md, digest.bytes.data(), &length) != 1 || length != digest.bytes.size())
        std::abort();
    // A finalised OpenSSL context takes no more data until it is initialised again, so it is
    // restarted here and the next update begins a new, empty message.
    start_sha256(m_context->md);
    return digest;
}

Result<Sha256Digest, Error> sha256_from_hex(std::string_view text) {
    Sha256Digest digest;
    if (!core::hex_decode(text, digest.bytes)) return fail(sha256_error());
    return digest;
}

std::string sha256_to_hex(const Sha256Digest& digest) { return core::hex_encoded(digest.bytes); }

Result<PerceptualHash, Error> perceptual_hash_from_hex(std::string_view text) {
    // Exactly 16 digits, leading zeros included, fill the 64 bits, so the shifts below never push
    // a digit out.
    if (text.size() != 16) return fail(phash_error());
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = core::hex_value(c);
        if (digit < 0) return fail(phash_error());
        // The first digit ends up most significant: a text ending in "1f" after zeros gives 1,
        // then 1 * 16 + 15 = 31.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return PerceptualHash{value};
}

std::string perceptual_hash_to_hex(PerceptualHash hash) {
    std::string text(16, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        // Filled from the right: the shift brings digit i, counted from the least significant, to
        // the low four bits. Small values keep their leading zeros, so the text has the 16 digits
        // that perceptual_hash_from_hex demands.
        text[15 - i] = core::hex_digit(static_cast<unsigned>(hash.value >> (4 * i)));
    }
    return text;
}

}  // namespace tamsel::domain
