#pragma once
// The cache of what the family-safe DNS resolvers said about destination hosts: one row per resolver
// and host, replaced by a newer answer, never expired here (the caller decides what is fresh). Rows
// are keyed by resolver so that switching resolver never reuses another resolver's answer.
//
// These operations never fail towards their caller: a failure is reported as an event
// (db.verdict_failed, db.verdict_prune_failed) and then counts as no cached verdict, so that a broken
// cache makes the DNS check ask the resolver again instead of failing the decision.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/domain/resolver.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::store {

// The resolver in use ("off": the home network's own resolver).
using domain::ResolverChoice;

// A cached answer.
struct HostVerdict {
    std::uint64_t checked_at = 0;  // Unix seconds at which the answer was obtained
    bool blocked = false;

    bool operator==(const HostVerdict&) const = default;
};

// The cached answer of this resolver for the host (a normalised lowercase host name), or none.
std::optional<HostVerdict> verdict_for(const Store& store, std::string_view host, ResolverChoice choice);

// Stores the answer, replacing an earlier one of the same resolver for the host.
void put_verdict(const Store& store, std::string_view host, ResolverChoice choice, std::uint64_t checked_at,
                 bool blocked);

// Drops the rows of every resolver but this one.
void retain_only(const Store& store, ResolverChoice choice);

}  // namespace tamsel::store
