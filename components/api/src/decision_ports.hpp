#pragma once
// The cascade's ports of one request over the decision service: the store's marks and manual
// blocks, the destination check, the models bound to the request's prepared image.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tamsel/api/decision_service.hpp"
#include "tamsel/pipeline/ports.hpp"

namespace tamsel::api::detail {

// What the marks stage answers for this request.
struct MarkLookup {
    std::optional<std::string> fault{};  // the store error's display text
    bool marked = false;
    domain::MarkMatch mark{};
};

struct Undecoded {
    std::string reason{};
};
using PreparedImage = std::variant<imaging::DecodedImage, Undecoded>;

inline constexpr std::string_view k_not_decoded_marked = "not decoded: marked safe";
inline constexpr std::string_view k_not_decoded_blocked = "not decoded: a manual block matched";

// `priority`: the request's effective priority, which the image models' runs carry.
[[nodiscard]] pipeline::CascadePorts cascade_ports(DecisionService& service, MarkLookup marks,
                                                   std::shared_ptr<const PreparedImage> image,
                                                   protocol::Priority priority);

// daemon.mark_store_fault with the code; the error's display text.
std::string report_mark_fault(std::string_view code, const store::StoreError& error);

}  // namespace tamsel::api::detail

namespace tamsel::api::detail {

// Whether a stored decision still stands for its subject: no manual block matches its page or
// bytes now, and every stored host has a fresh clean verdict. A failed read counts as no.
[[nodiscard]] bool still_stands(DecisionService& service, const domain::SubjectSnapshot& subject,
                                std::string_view decision_id, std::uint32_t hosts_line);

}  // namespace tamsel::api::detail
