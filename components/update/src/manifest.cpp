/*
 * Turns a signed manifest document into a Payload, or into the reason for refusing it. The JSON
 * records map the members, the base64 functions carry keys, payload and signature as text, and
 * parse_trusted_key prepares the keys that verify_envelope checks against. The outer envelope is
 * read first, then the signature is checked over the decoded payload bytes, and only after that is
 * the payload itself parsed.
 */
#include "tamsel/update/manifest.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/json/value.hpp"

namespace tamsel::update {

constexpr auto json_record(json::Tag<Envelope>) {
    return json::record<Envelope>("Envelope", json::member("key_id", &Envelope::key_id),
                                  json::member("payload", &Envelope::payload),
                                  json::member("signature", &Envelope::signature))
        .object_only();
}

constexpr auto json_record(json::Tag<PlatformEntry>) {
    return json::record<PlatformEntry>("PlatformEntry", json::member("version", &PlatformEntry::version),
                                       json::member("url", &PlatformEntry::url),
                                       json::member("sha256", &PlatformEntry::sha256),
                                       json::member("size", &PlatformEntry::size),
                                       json::member("minimum_supported", &PlatformEntry::minimum_supported),
                                       json::member("notes", &PlatformEntry::notes))
        .object_only();
}

constexpr auto json_record(json::Tag<Platforms>) {
    return json::record<Platforms>("Platforms", json::member("windows_x64", &Platforms::windows_x64),
                                   json::member("macos_arm64", &Platforms::macos_arm64))
        .object_only();
}

constexpr auto json_record(json::Tag<Payload>) {
    return json::record<Payload>(
               "Payload", json::member("schema", &Payload::schema),
               json::member("sequence", &Payload::sequence), json::member("issued_at", &Payload::issued_at),
               json::member("expires_at", &Payload::expires_at),
               json::member("halt", &Payload::halt, json::defaulted),
               json::member("blocked_versions", &Payload::blocked_versions, json::defaulted),
               json::member("rollout_percent", &Payload::rollout_percent),
               json::member("platforms", &Payload::platforms, json::defaulted))
        .object_only();
}

namespace {

// These are 32 bytes for an Ed25519 public key and 64 for a signature.
constexpr std::size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;

void init_sodium_once() {
    // Without libsodium no signature can be checked; sodium_init is safe to call more than once.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    init_sodium_once();
    // Four characters hold at most three bytes, and the extra 3 keeps the buffer from being empty.
    // The 44 characters of a 32-byte key get 44 / 4 * 3 + 3 = 36 bytes, which are cut to 32 below.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // libsodium stops at the padding and reports success with text left over.
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(length);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    init_sodium_once();
    // The length macro counts the terminating zero: 3 bytes need 4 characters and so 5 places, and
    // the last is dropped below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Sixteen hex digits are the first 8 bytes of the digest. The id only picks a key from the list;
// trust rests on the signature check.
std::string key_id_for(std::span<const std::uint8_t, 32> key) {
    return domain::sha256_to_hex(domain::sha256_of(key)).substr(0, 16);
}

std::optional<TrustedKey> parse_trusted_key(std::string_view text) {
    init_sodium_once();
    const std::optional<std::string> bytes = decode_base64(core::trim_white_space(text));
    // The length must be checked before the memcpy, which reads exactly kKeyBytes from the decoded
    // text.
    if (!bytes || bytes->size() != kKeyBytes) return std::nullopt;
    TrustedKey key;
    std::memcpy(key.public_key.data(), bytes->data(), kKeyBytes);
    key.key_id = key_id_for(key.public_key);
    // The right length is not enough: 32 bytes that are not a valid point on the curve are refused
    // as a key.
    if (crypto_core_ed25519_is_valid_point(key.public_key.data()) != 1) return std::nullopt;
    return key;
}

// A Payload is returned only after its signature has held. Keys are tested before the document is
// read, so an empty key list gives NoKeys even for a broken document.
Result<Payload, RejectReason> verify_envelope(std::string_view document, std::span<const TrustedKey> keys) {
    if (keys.empty()) return fail(RejectReason::NoKeys);
    init_sodium_once();
    // Read through the value tree, which refuses any member name given twice, known or not.
    auto tree = json::parse_value(document);
    if (!tree) return fail(RejectReason::Malformed);
    auto envelope = json::read_held<Envelope>(*tree, json::Position{});
    if (!envelope) return fail(RejectReason::Malformed);
    const TrustedKey* key = nullptr;
    for (const TrustedKey& candidate : keys) {
        // The first key with the envelope's id is used and no other is tried. An unknown id is
        // reported as BadSignature, just like a signature that does not match.
        if (candidate.key_id == envelope->key_id) {
            key = &candidate;
            break;
        }
    }
    if (key == nullptr) return fail(RejectReason::BadSignature);
    const std::optional<std::string> payload = decode_base64(envelope->payload);
    if (!payload) return fail(RejectReason::Malformed);
    const std::optional<std::string> signature = decode_base64(envelope->signature);
    // The verify call takes no signature length and reads kSignatureBytes from the pointer, so a
    // shorter text must be refused here.
    if (!signature || signature->size() != kSignatureBytes) return fail(RejectReason::Malformed);
    // The signature covers the decoded bytes, and the same bytes are parsed below, so spacing and
    // member order inside the payload count as signed.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                                    key->public_key.data()) != 0)
        return fail(RejectReason::BadSignature);
    // The payload is signed, so a name given twice is the signer's own choice: the last counts.
    auto value = json::parse_value(*payload, json::Duplicates::LastWins);
    if (!value) return fail(RejectReason::Malformed);
    // The schema is looked at before the full read, so a payload with schema 2 and other members
    // gives UnknownSchema and not Malformed. The kind is tested first because find is meant for
    // objects, and the number's form is tested before its unsigned value is read.
    const json::Value* schema = value->kind() == json::Kind::Object ? value->find("schema") : nullptr;
    if (schema == nullptr || schema->kind() != json::Kind::Number ||
        schema->as_number().form != json::Number::Form::U64 || schema->as_number().u != 1)
        return fail(RejectReason::UnknownSchema);
    auto read = json::read_held<Payload>(*value, json::Position{});
    if (!read) return fail(RejectReason::Malformed);
    return std::move(*read);
}

}  // namespace tamsel::update
