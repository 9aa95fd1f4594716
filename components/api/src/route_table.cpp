/*
 * Looks up rows of k_route_table by name, request target or gateway kind, each by a linear scan
 * that returns the table's own row. A compile-time check ties kinds to rows, which lets the lookup
 * by kind return a reference, while the other two return null when nothing matches.
 */
#include "tamsel/api/route_table.hpp"

namespace tamsel::api {

namespace {

constexpr bool kinds_have_one_row() {
    // The range runs from zero to Sites, so a kind whose value lies above Sites would escape the
    // check.
    for (std::size_t kind = 0; kind <= static_cast<std::size_t>(protocol::GatewayKind::Sites); ++kind) {
        int rows = 0;
        for (const RouteRow& row : k_route_table)
            if (row.kind && static_cast<std::size_t>(*row.kind) == kind) ++rows;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(kinds_have_one_row(), "every gateway kind is served by exactly one route");

}  // namespace

const RouteRow* route_named(std::string_view name) noexcept {
    for (const RouteRow& row : k_route_table)
        if (row.name == name) return &row;
    return nullptr;
}

const RouteRow* route_at(std::string_view target) noexcept {
    // Without a '?' find gives npos and substr keeps the whole target; "/a?x=1" is looked up as
    // "/a".
    const std::string_view path = target.substr(0, target.find('?'));
    for (const RouteRow& row : k_route_table)
        if (row.path == path) return &row;
    return nullptr;
}

const RouteRow& route_of(protocol::GatewayKind kind) noexcept {
    for (const RouteRow& row : k_route_table)
        if (row.kind == kind) return row;
    return k_route_table.front();  // not reached: every kind has its row
}

std::uint64_t body_limit_at(std::string_view target) noexcept {
    const RouteRow* row = route_at(target);
    return row ? row->body_limit : k_small_body_limit;
}

}  // namespace tamsel::api
