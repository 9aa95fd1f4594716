#pragma once
// The canary values of the sample corpus: one per field kind, chosen to look like personal data
// (a private page sentence, a URL with a private path and query, a host, a user name inside
// profile paths, a document called secret, an IPv4 address). The sample emitters pass them to
// the typed emitters, so the records show what each field kind lets through.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::observe::corpus {

inline constexpr std::string_view k_token = "sample";
inline constexpr std::string_view k_session = "p-7f3a";
inline constexpr std::string_view k_request = "r-2";
inline constexpr std::string_view k_browser = "zen";
inline constexpr std::string_view k_tab = "t-14";
inline constexpr std::string_view k_batch = "b-3";
inline constexpr std::uint64_t k_number = 7;
inline constexpr std::uint32_t k_exit_code = 0xC0000409u;

inline constexpr std::string_view k_user = "corpus-user";
inline constexpr std::string_view k_text = "corpus-page-sentence about a private matter";
inline constexpr std::string_view k_url = "https://photos.example.com/albums/corpus-user/private?key=c4n";
inline constexpr std::string_view k_url_query = "key=c4n";
inline constexpr std::string_view k_host = "canary-host.example";
inline constexpr std::string_view k_document = "C:\\Users\\corpus-user\\Documents\\secret.docx";
inline constexpr std::string_view k_ipv4 = "192.0.2.4";
inline constexpr std::string_view k_dep_message =
    "resolver: canary-host.example unreachable for "
    "https://photos.example.com/albums/corpus-user/private?key=c4n reading "
    "C:\\Users\\corpus-user\\Documents\\secret.docx at 192.0.2.4";

// io/NotFound#2: could not open <document> for <host>
[[nodiscard]] Cause sample_cause();
// jpeg, block, 48213 bytes
[[nodiscard]] ImageSummary sample_image();
// The location of the framework's panic source inside the canary user's profile, line 41.
[[nodiscard]] std::string sample_location();

}  // namespace tamsel::observe::corpus
