#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/update/manifest.hpp"

// Two fixed keys. The input is tried as a whole document, and its bytes are also signed as a
// payload so that the payload reader is reached.
namespace {

struct Keys {
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret{};
    std::vector<tamsel::update::TrustedKey> trusted;
    Keys() {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, 32> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
        std::array<unsigned char, 32> other_public{};
        std::array<unsigned char, 64> other_secret{};
        seed.fill(9);
        crypto_sign_seed_keypair(other_public.data(), other_secret.data(), seed.data());
        for (const auto* key : {&other_public, &public_key}) {
            std::array<std::uint8_t, 32> bytes{};
            std::copy(key->begin(), key->end(), bytes.begin());
            trusted.push_back({tamsel::update::key_id_for(bytes), bytes});
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)tamsel::update::verify_envelope(bytes, keys.trusted);

    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, data, size,
                         keys.secret.data());
    const std::string document = "{\"key_id\":\"" + keys.trusted[1].key_id + "\",\"payload\":\"" +
                                 tamsel::update::encode_base64(bytes) + "\",\"signature\":\"" +
                                 tamsel::update::encode_base64(signature) + "\"}";
    const auto payload = tamsel::update::verify_envelope(document, keys.trusted);
    // A signed payload is refused only for its content, never for its signature.
    if (!payload && payload.error() == tamsel::update::RejectReason::BadSignature) __builtin_trap();
    return 0;
}
