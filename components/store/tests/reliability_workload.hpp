#pragma once
// The work of the store's reliability tests: writes whose whole content follows from one number, so
// that a reader can tell a write seen whole from one seen in part, and the checks that tell them apart.
//
// - Site snapshot r of an installation: 1 to 5 of nine sites chosen by r, every since = r. Each site
//   key always comes with the same scope, so that the history (which keeps no scope) replays to it.
// - Pairing r of an installation: the token "<installation>/token-<r>".
// - Decision i: the full decision of the image "reliability image <i>" (every stage outcome, two hosts).
// - Mark i: a safe mark of the picture "reliability mark <i>" with one URL of its own.
// - Feedback i: a block of that image's picture, with five subjects of its own, under the key
//   "feedback-<i>" (so it needs decision i, which recorded the media asset).

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decision_fixtures.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"
#include "taught_state_fixture.hpp"

namespace tamsel::store::reliability {

inline std::vector<SiteOverrideEntry> snapshot_for(std::uint64_t revision) {
    std::vector<SiteOverrideEntry> entries;
    const std::uint64_t count = 1 + revision % 5;
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t site = (revision + j) % 9;
        entries.push_back({fmt::format("s{}.example", site),
                           site % 2 == 0 ? SiteScope::Domain : SiteScope::Host, revision});
    }
    return entries;
}

using SiteSet = std::set<std::pair<std::string, std::string>>;  // (key, scope word)

inline SiteSet sites_of(const std::vector<SiteOverrideEntry>& entries) {
    SiteSet sites;
    for (const auto& e : entries) sites.emplace(e.site_key, std::string(core::word(e.scope)));
    return sites;
}

inline std::string token_for(std::string_view installation, std::uint64_t round) {
    return fmt::format("{}/token-{}", installation, round);
}

inline NewExtensionSession pairing_for(std::string_view installation, std::uint64_t round) {
    NewExtensionSession s;
    s.installation_id = std::string(installation);
    s.token_sha256 = sha256_hex_of_token(token_for(installation, round));
    s.browser_family = BrowserFamily::Chromium;
    s.browser_name = fmt::format("Chromium {}", round);
    s.extension_version = fmt::format("1.0.{}", round);
    s.protocol_version = 1;
    s.capabilities = {Capability::ImageFiltering, Capability::Feedback};
    s.enforcing = round % 2 == 0;
    return s;
}

inline std::string image_for(std::uint64_t i) { return fmt::format("reliability image {}", i); }

inline domain::Decision decision_for(std::uint64_t i) {
    return decision_testing::full_decision(image_for(i));
}

inline MediaAsset asset_for(std::uint64_t i) {
    std::string image = image_for(i);
    return MediaAsset{domain::sha256_of(image), image.size(), std::nullopt, std::nullopt, std::nullopt};
}

inline constexpr std::string_view k_feedback_profile = "local-default";

inline FeedbackSubject feedback_subject_for(std::uint64_t i) {
    FeedbackSubject subject;
    subject.media_sha256 = asset_for(i).sha256;
    subject.media_url = fmt::format("https://img.example/reliability/{}.jpg", i);
    subject.page_url = fmt::format("https://site.example/post/{}", i);
    subject.content_item_id = fmt::format("item-{}", i);
    // Hashes far apart from one another, so that no two pictures share a near-duplicate subject.
    subject.perceptual_hash = domain::PerceptualHash{(i + 1) * 0x9E3779B97F4A7C15ULL};
    subject.context.title = fmt::format("page {}", i);
    subject.context.content_item_id = subject.content_item_id;
    subject.hosts = {{"cdn.example", domain::HostRole::Linked}};
    subject.features = {domain::Feature::BroadNsfw};
    return subject;
}

inline std::string feedback_key_for(std::uint64_t i) { return fmt::format("feedback-{}", i); }

// The reason that feedback i may be given later (the reason of a block can change once recorded).
inline FeedbackReason revised_reason_for(std::uint64_t i) {
    return i % 2 == 0 ? FeedbackReason::SexualizedClothing : FeedbackReason::SexualizedBehavior;
}

inline FeedbackInput feedback_for(std::uint64_t i) {
    return {BlockFeedback{feedback_subject_for(i), FeedbackReason::Pornography},
            std::string(k_feedback_profile), feedback_key_for(i)};
}

// The checks below read through the test's own statements so that they can run inside one read
// transaction; each answers an empty text when the state is whole, else what it found.

inline std::string read_failure(const StoreError& error) { return "read failed: " + to_string(error); }

inline std::string mark_image_for(std::uint64_t i) { return fmt::format("reliability mark {}", i); }

inline SafeMarkInput mark_for(std::uint64_t i) {
    std::string image = mark_image_for(i);
    return SafeMarkInput{domain::sha256_of(image), domain::PerceptualHash{i},
                         fmt::format("https://img.example/marks/{}.png", i), image.size()};
}

// Whether mark i is stored; a stored one must have its URL link, one that is not stored no link.
inline Result<bool, std::string> mark_stored_whole(Store& store, std::uint64_t i) {
    const SafeMarkInput mark = mark_for(i);
    auto marked = media_has_safe_mark(store, mark.sha256);
    if (!marked.has_value()) return fail(read_failure(marked.error()));
    auto digest = media_url_digest(*mark.media_url);
    if (!digest) return fail(std::string("a mark's URL has no canonical form"));
    auto link = safe_mark_for_url_digest(store, *digest);
    if (!link.has_value()) return fail(read_failure(link.error()));
    if (link->has_value() != *marked || (*link && (*link)->sha256 != mark.sha256)) {
        return fail(fmt::format("mark {} is {} but its link is {}", i, *marked ? "stored" : "missing",
                                link->has_value() ? "stored" : "missing"));
    }
    return *marked;
}

// Every installation's stored revision R, mirror and history agree: the mirror is snapshot R and
// replaying the history gives the mirror. `revision` receives R (none before the first snapshot).
inline std::string site_state_problem(Connection& c, std::string_view installation,
                                      std::optional<std::uint64_t>& revision) {
    using R = db::SiteOverrideRevisions;
    using O = db::SiteOverrides;
    using E = db::SiteOffEvents;
    auto stored_revision =
        c.first<std::int64_t>(Select({R::revision})
                                  .from(R::table)
                                  .where(eq(R::installation_id, SqlValue::text(installation)))
                                  .build(),
                              [](const Row& row) { return row.int64(0); });
    if (!stored_revision.has_value()) return read_failure(stored_revision.error());
    revision.reset();
    if (stored_revision->has_value()) revision = static_cast<std::uint64_t>(**stored_revision);

    SiteSet mirror;
    std::set<std::int64_t> since_values;
    auto gather = [&](const Row& row) -> Result<void, StoreError> {
        mirror.emplace(TAMSEL_TRY(row.text(0)), TAMSEL_TRY(row.text(1)));
        since_values.insert(TAMSEL_TRY(row.int64(2)));
        return {};
    };
    auto read_mirror = c.for_each_row(Select({O::site_key, O::scope, O::since})
                                          .from(O::table)
                                          .where(eq(O::installation_id, SqlValue::text(installation)))
                                          .build(),
                                      gather);
    if (!read_mirror.has_value()) return read_failure(read_mirror.error());

    std::map<std::string, bool> off;  // site key -> turned off after its latest event
    auto replay = [&](const Row& row) -> Result<void, StoreError> {
        std::string key = TAMSEL_TRY(row.text(0));
        std::string kind = TAMSEL_TRY(row.text(1));
        off[key] = kind == "off";
        return {};
    };
    auto read_history = c.for_each_row(Select({E::site_key, E::kind})
                                           .from(E::table)
                                           .where(eq(E::installation_id, SqlValue::text(installation)))
                                           .order_by(E::event_id)
                                           .build(),
                                       replay);
    if (!read_history.has_value()) return read_failure(read_history.error());

    if (!revision) {
        if (!mirror.empty() || !off.empty()) return "sites or history stored without a revision";
        return {};
    }
    if (mirror != sites_of(snapshot_for(*revision))) {
        return fmt::format("the mirror of {} is not snapshot {} ({} sites)", installation, *revision,
                           mirror.size());
    }
    if (since_values != std::set<std::int64_t>{static_cast<std::int64_t>(*revision)}) {
        return fmt::format("the mirror of {} mixes the since values of several snapshots", installation);
    }
    std::set<std::string> keys_off;
    for (const auto& [key, is_off] : off) {
        if (is_off) keys_off.insert(key);
    }
    std::set<std::string> mirror_keys;
    for (const auto& site : mirror) mirror_keys.insert(site.first);
    if (keys_off != mirror_keys)
        return fmt::format("the history of {} does not replay to its mirror", installation);
    return {};
}

// Every decision row comes with its asset, its observation and both of its hosts (the marked
// pictures have assets of their own).
inline std::string decision_rows_problem(Connection& c) {
    auto count = [&](Table table) -> Result<std::int64_t, StoreError> {
        auto n = TAMSEL_TRY(c.first<std::int64_t>(Select::count().from(table).build(),
                                                  [](const Row& row) { return row.int64(0); }));
        return n.value_or(0);
    };
    auto decisions = count(db::ImageDecisions::table);
    auto assets = count(db::MediaAssets::table);
    auto marks = count(db::SafeMarks::table);
    auto observations = count(db::UrlObservations::table);
    auto hosts = count(db::DecisionHosts::table);
    for (auto* n : {&decisions, &assets, &marks, &observations, &hosts}) {
        if (!n->has_value()) return read_failure(n->error());
    }
    if (*assets - *marks != *decisions || *observations != *decisions || *hosts != 2 * *decisions) {
        return fmt::format("{} decisions with {} assets (besides {} marked), {} observations and {} hosts",
                           *decisions, *assets - *marks, *marks, *observations, *hosts);
    }
    return {};
}

// Every safe mark comes with its URL link and, when `other_undecided_steps` says how many steps of the
// undecided generation came from elsewhere, the one step it took.
inline std::string mark_rows_problem(Connection& c, std::optional<std::int64_t> other_undecided_steps = 0) {
    auto count = [&](Statement statement) -> Result<std::int64_t, StoreError> {
        auto n = TAMSEL_TRY(c.first<std::int64_t>(statement, [](const Row& row) { return row.int64(0); }));
        return n.value_or(0);
    };
    auto marks = count(Select::count().from(db::SafeMarks::table).build());
    auto links = count(Select::count().from(db::SafeMarkUrls::table).build());
    auto generation =
        count(Select({db::DecisionEpoch::undecided_counter}).from(db::DecisionEpoch::table).build());
    for (auto* n : {&marks, &links, &generation}) {
        if (!n->has_value()) return read_failure(n->error());
    }
    if (*links != *marks || (other_undecided_steps && *generation != 1 + *other_undecided_steps + *marks)) {
        return fmt::format("{} marks with {} links at undecided generation {}", *marks, *links, *generation);
    }
    return {};
}

// Every block that feedback set and no undo took back stands with its five subjects and its count in
// the preference counters; manual blocks of no feedback event are left out.
inline std::string feedback_rows_problem(Connection& c) {
    auto count = [&](Statement statement) -> Result<std::int64_t, StoreError> {
        auto n = TAMSEL_TRY(c.first<std::int64_t>(statement, [](const Row& row) { return row.int64(0); }));
        return n.value_or(0);
    };
    using C = db::PreferenceFeatureCounters;
    using F = db::FeedbackEvents;
    auto events = count(Select::count().from(F::table).build());
    auto undos = count(Select::count()
                           .from(F::table)
                           .where(eq(F::kind, SqlValue::text(core::word(FeedbackKind::Undo))))
                           .build());
    auto all_blocks = count(Select::count().from(db::ManualOverrides::table).build());
    auto sourceless_blocks = count(Select::count()
                                       .from(db::ManualOverrides::table)
                                       .where(is_null(db::ManualOverrides::source_event_id))
                                       .build());
    auto rejected =
        count(Select({C::rejected})
                  .from(C::table)
                  .where(eq(C::profile_id, SqlValue::text(k_feedback_profile)) &&
                         eq(C::feature, SqlValue::text(core::word(domain::Feature::BroadNsfw))))
                  .build());
    // A standing block confirms the feature of its reason, whichever reason it has now.
    std::map<std::string, std::string> reason_of;  // event id -> reason word, of every block
    std::set<std::string> undone;
    auto take_event = [&](const Row& row) -> Result<void, StoreError> {
        std::string id = TAMSEL_TRY(row.text(0));
        if (TAMSEL_TRY(row.text(1)) == core::word(FeedbackKind::Undo)) {
            undone.insert(TAMSEL_TRY(row.text(2)));
        } else {
            reason_of.emplace(std::move(id), TAMSEL_TRY(row.text(3)));
        }
        return {};
    };
    auto read_events = c.for_each_row(
        Select({F::event_id, F::kind, F::undoes_event_id, F::reason}).from(F::table).build(), take_event);
    if (!read_events.has_value()) return read_failure(read_events.error());
    std::map<std::string, std::int64_t> expected_confirmed;  // feature word -> count
    for (const auto& [id, word] : reason_of) {
        if (undone.contains(id)) continue;
        for (FeedbackReason reason :
             {FeedbackReason::Pornography, FeedbackReason::PornographyPromotion,
              FeedbackReason::SexualizedClothing, FeedbackReason::SexualizedBehavior}) {
            if (core::word(reason) == word)
                ++expected_confirmed[std::string(core::word(feature_of_reason(reason)))];
        }
    }
    std::map<std::string, std::int64_t> confirmed;
    auto take_count = [&](const Row& row) -> Result<void, StoreError> {
        std::string feature = TAMSEL_TRY(row.text(0));
        if (std::int64_t n = TAMSEL_TRY(row.int64(1)); n != 0) confirmed[feature] = n;
        return {};
    };
    auto read_counts = c.for_each_row(Select({C::feature, C::confirmed})
                                          .from(C::table)
                                          .where(eq(C::profile_id, SqlValue::text(k_feedback_profile)))
                                          .build(),
                                      take_count);
    if (!read_counts.has_value()) return read_failure(read_counts.error());
    if (confirmed != expected_confirmed) {
        return fmt::format(
            "the confirmed counts of {} features disagree with the reasons of the standing blocks",
            confirmed.size());
    }
    for (auto* n : {&events, &undos, &all_blocks, &sourceless_blocks, &rejected}) {
        if (!n->has_value()) return read_failure(n->error());
    }
    // Each undo takes back one block event: the others stand.
    const std::int64_t standing = *events - 2 * *undos;
    const std::int64_t blocks = *all_blocks - *sourceless_blocks;
    if (blocks != 5 * standing || *rejected != standing) {
        return fmt::format("{} feedback events ({} undone) with {} blocks and {} counted", *events, *undos,
                           blocks, *rejected);
    }
    return {};
}

// Whether decision i is stored; a stored one must read back exactly as it was recorded.
inline Result<bool, std::string> decision_stored_whole(const Store& store, std::uint64_t i) {
    auto latest = latest_decision_for_media(store, asset_for(i).sha256);
    if (!latest.has_value()) return fail(read_failure(latest.error()));
    if (!latest->has_value()) return false;
    if ((*latest)->decision != decision_for(i)) return fail(fmt::format("decision {} reads back changed", i));
    auto hosts = decision_hosts_for_decision(store, (*latest)->decision_id);
    if (!hosts.has_value()) return fail(read_failure(hosts.error()));
    if (hosts->size() != 2) return fail(fmt::format("decision {} has {} hosts", i, hosts->size()));
    return true;
}

using FeedbackByKey = std::map<std::string, FeedbackEvent>;

inline Result<FeedbackByKey, std::string> stored_feedback(Store& store) {
    auto events = feedback_events_for_profile(store, k_feedback_profile);
    if (!events.has_value()) return fail(read_failure(events.error()));
    FeedbackByKey by_key;
    for (FeedbackEvent& e : *events) by_key.emplace(e.idempotency_key, std::move(e));
    return by_key;
}

// Whether feedback i is stored (among `stored`, read before); a stored one must carry its event and
// every block it set, one that is not stored none of them.
inline Result<bool, std::string> feedback_stored_whole(Store& store, const FeedbackByKey& stored,
                                                       std::uint64_t i) {
    auto found = stored.find(feedback_key_for(i));
    const FeedbackEvent* event = found == stored.end() ? nullptr : &found->second;
    if (event && (event->kind != FeedbackKind::Block ||
                  (event->reason != FeedbackReason::Pornography && event->reason != revised_reason_for(i)) ||
                  event->subject.media_sha256 != asset_for(i).sha256)) {
        return fail(fmt::format("feedback {} reads back changed", i));
    }
    bool undone = false;
    if (event) {
        for (const auto& [key, other] : stored) undone = undone || other.undoes_event_id == event->event_id;
    }
    const bool blocked = event != nullptr && !undone;
    auto connection = store.checkout_connection();
    if (!connection.has_value()) return fail(read_failure(connection.error()));
    std::vector<OverrideSubject> subjects =
        override_subjects_of_event(FeedbackKind::Block, feedback_subject_for(i));
    if (subjects.size() != 5) return fail(fmt::format("feedback {} names {} subjects", i, subjects.size()));
    for (const OverrideSubject& subject : subjects) {
        auto id = find_override_id(**connection, subject);
        if (!id.has_value()) return fail(read_failure(id.error()));
        if (id->has_value() != blocked) {
            return fail(fmt::format("feedback {} is {} but a block of it is {}", i,
                                    !event   ? "missing"
                                    : undone ? "undone"
                                             : "standing",
                                    id->has_value() ? "stored" : "missing"));
        }
    }
    return event != nullptr;
}

}  // namespace tamsel::store::reliability
