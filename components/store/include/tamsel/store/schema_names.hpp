/*
 * Lets statements refer to schema objects through C++ constants instead of loose strings. Each
 * struct stands for one table: `table` holds its name and the Column members pair that same name
 * with a column's. The structs hold no data, and no object of them is needed, since the members
 * are static and constexpr, hence implicitly inline and fit for a header included in many places.
 * A misspelt member fails to compile, but the compiler cannot compare the quoted names with the
 * migrations, so a renamed table or column must change in both places together.
 */
#pragma once
// The names of the tables and columns of the store's schema, as compile-time SQL identifiers. Every
// statement names its tables and columns through these; the schema itself lives in the migrations.

#include "tamsel/sql/sql.hpp"

namespace tamsel::store::db {

using sql::Column;
using sql::Table;

// The column name `profile_id` recurs in the feedback, preference, dataset, model and activation
// tables. The Column constants therefore carry their table's name too, and a join should take each
// side from its own struct.
struct Profiles {
    static constexpr Table table{"profiles"};
    static constexpr Column profile_id{"profiles", "profile_id"};
};

// A picture's digest is called `sha256` here and in `safe_marks`, but `media_sha256` in
// classifications, observations, decisions and feedback. A join from one of those has to pair two
// different column names.
struct MediaAssets {
    static constexpr Table table{"media_assets"};
    static constexpr Column sha256{"media_assets", "sha256"};
    static constexpr Column byte_len{"media_assets", "byte_len"};
    static constexpr Column format{"media_assets", "format"};
    static constexpr Column width{"media_assets", "width"};
    static constexpr Column height{"media_assets", "height"};
    static constexpr Column first_seen_at{"media_assets", "first_seen_at"};
};

// `model_id` is also a column of `preference_models` and `model_activations`. Here it stands
// beside a model revision, an artifact digest and the preprocessing and mapping versions, so
// results from different setups can be told apart; a lookup by picture and `model_id` alone would
// mix them.
struct Classifications {
    static constexpr Table table{"classifications"};
    static constexpr Column classification_id{"classifications", "classification_id"};
    static constexpr Column media_sha256{"classifications", "media_sha256"};
    static constexpr Column model_id{"classifications", "model_id"};
    static constexpr Column model_revision{"classifications", "model_revision"};
    static constexpr Column artifact_sha256{"classifications", "artifact_sha256"};
    static constexpr Column preprocessing_version{"classifications", "preprocessing_version"};
    static constexpr Column mapping_version{"classifications", "mapping_version"};
    static constexpr Column nsfw_score{"classifications", "nsfw_score"};
    static constexpr Column features_json{"classifications", "features_json"};
    static constexpr Column detail_json{"classifications", "detail_json"};
    static constexpr Column classified_at{"classifications", "classified_at"};
};

struct ContentItems {
    static constexpr Table table{"content_items"};
    static constexpr Column content_item_id{"content_items", "content_item_id"};
    static constexpr Column page_url{"content_items", "page_url"};
    static constexpr Column first_seen_at{"content_items", "first_seen_at"};
    static constexpr Column last_seen_at{"content_items", "last_seen_at"};
};

// `host` and `role` appear again in DecisionHosts. These rows hang on a content item, those on a
// single decision, and only those carry `dns_blocked`.
struct ContentItemHosts {
    static constexpr Table table{"content_item_hosts"};
    static constexpr Column content_item_id{"content_item_hosts", "content_item_id"};
    static constexpr Column host{"content_item_hosts", "host"};
    static constexpr Column role{"content_item_hosts", "role"};
};

// With a first time, a last time and a count, a row has room for repeated sightings of a picture
// at an address, so the number of rows is not the number of sightings.
struct UrlObservations {
    static constexpr Table table{"url_observations"};
    static constexpr Column observation_id{"url_observations", "observation_id"};
    static constexpr Column media_sha256{"url_observations", "media_sha256"};
    static constexpr Column media_url{"url_observations", "media_url"};
    static constexpr Column page_url{"url_observations", "page_url"};
    static constexpr Column first_observed_at{"url_observations", "first_observed_at"};
    static constexpr Column last_observed_at{"url_observations", "last_observed_at"};
    static constexpr Column observation_count{"url_observations", "observation_count"};
};

// Carries two identifiers, `seq` and `decision_id`. DecisionHosts and DecisionReuse refer to a
// decision by `decision_id`, so joins to them must not use `seq`.
struct ImageDecisions {
    static constexpr Table table{"image_decisions"};
    static constexpr Column seq{"image_decisions", "seq"};
    static constexpr Column decision_id{"image_decisions", "decision_id"};
    static constexpr Column media_sha256{"image_decisions", "media_sha256"};
    static constexpr Column verdict{"image_decisions", "verdict"};
    static constexpr Column reason{"image_decisions", "reason"};
    static constexpr Column media_url{"image_decisions", "media_url"};
    static constexpr Column page_url{"image_decisions", "page_url"};
    static constexpr Column content_item_id{"image_decisions", "content_item_id"};
    static constexpr Column decision_json{"image_decisions", "decision_json"};
    static constexpr Column decided_at{"image_decisions", "decided_at"};
    // `epoch_lineage` and `epoch_counter` have namesakes in DecisionEpoch, `lineage` and
    // `counter`. A counter is best compared together with its lineage, since equal numbers under
    // two lineages need not mean the same epoch.
    static constexpr Column epoch_lineage{"image_decisions", "epoch_lineage"};
    static constexpr Column epoch_counter{"image_decisions", "epoch_counter"};
    static constexpr Column epoch_scrutiny{"image_decisions", "epoch_scrutiny"};
    static constexpr Column context_key{"image_decisions", "context_key"};
};

struct DecisionHosts {
    static constexpr Table table{"decision_hosts"};
    static constexpr Column decision_id{"decision_hosts", "decision_id"};
    static constexpr Column host{"decision_hosts", "host"};
    static constexpr Column role{"decision_hosts", "role"};
    static constexpr Column dns_blocked{"decision_hosts", "dns_blocked"};
};

struct DecisionReuse {
    static constexpr Table table{"decision_reuse"};
    static constexpr Column decision_id{"decision_reuse", "decision_id"};
    static constexpr Column hits{"decision_reuse", "hits"};
    static constexpr Column last_reused_at{"decision_reuse", "last_reused_at"};
};

// Shares its name with the DecisionEpoch value that SafeMarkOutcome returns, yet is a different
// type: this one only names columns. Keep the `db::` qualifier where both are in reach.
struct DecisionEpoch {
    static constexpr Table table{"decision_epoch"};
    static constexpr Column singleton{"decision_epoch", "singleton"};
    static constexpr Column lineage{"decision_epoch", "lineage"};
    static constexpr Column counter{"decision_epoch", "counter"};
    static constexpr Column regime{"decision_epoch", "regime"};
    static constexpr Column blocks_counter{"decision_epoch", "blocks_counter"};
    static constexpr Column undecided_counter{"decision_epoch", "undecided_counter"};
    static constexpr Column undecided_shown{"decision_epoch", "undecided_shown"};
    static constexpr Column marks_counter{"decision_epoch", "marks_counter"};
};

struct DnsVerdicts {
    static constexpr Table table{"dns_verdicts"};
    static constexpr Column resolver_key{"dns_verdicts", "resolver_key"};
    static constexpr Column host{"dns_verdicts", "host"};
    static constexpr Column blocked{"dns_verdicts", "blocked"};
    static constexpr Column checked_at{"dns_verdicts", "checked_at"};
};

// Stores the manual blocks that the functions in overrides.hpp add, find, repoint and remove. It
// is separate from SiteOverrides, which is kept per installation and site.
struct ManualOverrides {
    static constexpr Table table{"manual_overrides"};
    static constexpr Column override_id{"manual_overrides", "override_id"};
    // This and the next two columns take OverrideKey's `kind`, `value` and `page`. A lookup needs
    // all three: one media URL blocked on pages P and Q gives two `image_on_page` keys with equal
    // kind and value, so leaving out the page could find or delete the wrong block.
    static constexpr Column subject_kind{"manual_overrides", "subject_kind"};
    static constexpr Column subject_value{"manual_overrides", "subject_value"};
    static constexpr Column subject_page{"manual_overrides", "subject_page"};
    static constexpr Column set_at{"manual_overrides", "set_at"};
    static constexpr Column revision{"manual_overrides", "revision"};
    // May have no value, because add_manual_override takes the event as optional.
    // repoint_manual_override later replaces it with the id of another feedback event.
    static constexpr Column source_event_id{"manual_overrides", "source_event_id"};
};

// Holds the index entries of near-duplicate blocks, tied to their block by `override_id`. They
// must be removed with it, or a probe could lead to a block that no longer exists.
struct ManualOverrideBands {
    static constexpr Table table{"manual_override_bands"};
    static constexpr Column override_id{"manual_override_bands", "override_id"};
    // A probe must match `band` and `band_value` together, as the same byte in another position
    // says nothing. Seven differing bits touch at most seven of the eight bands, so one still
    // matches; eight bits, one in each band, would leave none. A match only yields a candidate:
    // two hashes that share one byte can still differ in the other 56 bits, so the full distance
    // has to be checked.
    static constexpr Column band{"manual_override_bands", "band"};
    static constexpr Column band_value{"manual_override_bands", "band_value"};
};

struct PolicyState {
    static constexpr Table table{"policy_state"};
    static constexpr Column singleton{"policy_state", "singleton"};
    static constexpr Column revision{"policy_state", "revision"};
};

// Repeats the subject's kind, value and page rather than pointing to an override row. Removing a
// block deletes that row, and the logged removal must still say what it was about.
struct PolicyChanges {
    static constexpr Table table{"policy_changes"};
    static constexpr Column revision{"policy_changes", "revision"};
    static constexpr Column kind{"policy_changes", "kind"};
    static constexpr Column subject_kind{"policy_changes", "subject_kind"};
    static constexpr Column subject_value{"policy_changes", "subject_value"};
    static constexpr Column subject_page{"policy_changes", "subject_page"};
    static constexpr Column changed_at{"policy_changes", "changed_at"};
    static constexpr Column source_event_id{"policy_changes", "source_event_id"};
};

// Like ImageDecisions, has both a `seq` and a textual id. The `source_event_id` columns of the
// overrides and policy changes, and `undoes_event_id` here, refer to events by id, not by `seq`.
struct FeedbackEvents {
    static constexpr Table table{"feedback_events"};
    static constexpr Column seq{"feedback_events", "seq"};
    static constexpr Column event_id{"feedback_events", "event_id"};
    static constexpr Column profile_id{"feedback_events", "profile_id"};
    static constexpr Column idempotency_key{"feedback_events", "idempotency_key"};
    static constexpr Column kind{"feedback_events", "kind"};
    static constexpr Column media_sha256{"feedback_events", "media_sha256"};
    static constexpr Column media_url{"feedback_events", "media_url"};
    static constexpr Column page_url{"feedback_events", "page_url"};
    static constexpr Column content_item_id{"feedback_events", "content_item_id"};
    static constexpr Column perceptual_hash{"feedback_events", "perceptual_hash"};
    static constexpr Column context_json{"feedback_events", "context_json"};
    static constexpr Column hosts_json{"feedback_events", "hosts_json"};
    static constexpr Column trace_json{"feedback_events", "trace_json"};
    // Together with `kind` and `features_json`, this is the input that feature_counter_deltas
    // needs. A block with features A and B whose reason confirms C counts rejected +1 for A and B
    // and confirmed +1 for C; taking it back with sign -1 needs the same stored values to cancel
    // exactly.
    static constexpr Column reason{"feedback_events", "reason"};
    static constexpr Column features_json{"feedback_events", "features_json"};
    static constexpr Column undoes_event_id{"feedback_events", "undoes_event_id"};
    static constexpr Column created_at{"feedback_events", "created_at"};
};

// The revision lives apart from the counters because it belongs to the whole profile. One batch of
// deltas that moves three features changes three counter rows but advances the revision by one.
struct PreferenceState {
    static constexpr Table table{"preference_state"};
    static constexpr Column profile_id{"preference_state", "profile_id"};
    static constexpr Column revision{"preference_state", "revision"};
};

struct PreferenceFeatureCounters {
    static constexpr Table table{"preference_feature_counters"};
    static constexpr Column profile_id{"preference_feature_counters", "profile_id"};
    static constexpr Column feature{"preference_feature_counters", "feature"};
    static constexpr Column rejected{"preference_feature_counters", "rejected"};
    static constexpr Column accepted{"preference_feature_counters", "accepted"};
    static constexpr Column confirmed{"preference_feature_counters", "confirmed"};
};

// Keeps the examples as JSON, with counts beside them that can be read without parsing it. Since
// an example has one of two labels, the counts are tied: 5 examples with 3 rejected leave 2
// accepted.
struct TrainingDatasets {
    static constexpr Table table{"training_datasets"};
    static constexpr Column dataset_id{"training_datasets", "dataset_id"};
    static constexpr Column profile_id{"training_datasets", "profile_id"};
    static constexpr Column format_version{"training_datasets", "format_version"};
    static constexpr Column preference_revision{"training_datasets", "preference_revision"};
    static constexpr Column example_count{"training_datasets", "example_count"};
    static constexpr Column rejected_count{"training_datasets", "rejected_count"};
    static constexpr Column accepted_count{"training_datasets", "accepted_count"};
    static constexpr Column examples_json{"training_datasets", "examples_json"};
    static constexpr Column created_at{"training_datasets", "created_at"};
};

// `parameters_json` and `metrics_json` take the json::Value members of NewPreferenceModel. Which
// model is active is not recorded here but in ModelActivations, so a newly inserted model is not
// in use until it is activated.
struct PreferenceModels {
    static constexpr Table table{"preference_models"};
    static constexpr Column model_id{"preference_models", "model_id"};
    static constexpr Column profile_id{"preference_models", "profile_id"};
    static constexpr Column dataset_id{"preference_models", "dataset_id"};
    static constexpr Column trainer{"preference_models", "trainer"};
    static constexpr Column model_format{"preference_models", "model_format"};
    static constexpr Column parameters_json{"preference_models", "parameters_json"};
    static constexpr Column metrics_json{"preference_models", "metrics_json"};
    static constexpr Column created_at{"preference_models", "created_at"};
};

struct ModelActivations {
    static constexpr Table table{"model_activations"};
    static constexpr Column activation_id{"model_activations", "activation_id"};
    static constexpr Column profile_id{"model_activations", "profile_id"};
    // An absent value is meaningful: it records a switch to no model. If the history is M and then
    // none, nothing is active; a query that skipped empty values would wrongly bring M back.
    static constexpr Column model_id{"model_activations", "model_id"};
    static constexpr Column reason{"model_activations", "reason"};
    static constexpr Column activated_at{"model_activations", "activated_at"};
};

// The site tables below carry `installation_id`, not `session_id` or `browser_id`, so that column
// is the way from a session to its site settings.
struct ExtensionSessions {
    static constexpr Table table{"extension_sessions"};
    static constexpr Column session_id{"extension_sessions", "session_id"};
    static constexpr Column token_sha256{"extension_sessions", "token_sha256"};
    static constexpr Column installation_id{"extension_sessions", "installation_id"};
    static constexpr Column browser_family{"extension_sessions", "browser_family"};
    static constexpr Column browser_name{"extension_sessions", "browser_name"};
    static constexpr Column extension_version{"extension_sessions", "extension_version"};
    static constexpr Column protocol_version{"extension_sessions", "protocol_version"};
    static constexpr Column capabilities_json{"extension_sessions", "capabilities_json"};
    static constexpr Column paired_at{"extension_sessions", "paired_at"};
    static constexpr Column last_heartbeat_at{"extension_sessions", "last_heartbeat_at"};
    static constexpr Column enforcing{"extension_sessions", "enforcing"};
    static constexpr Column revoked_at{"extension_sessions", "revoked_at"};
    static constexpr Column browser_id{"extension_sessions", "browser_id"};
};

struct SiteOverrides {
    static constexpr Table table{"site_overrides"};
    static constexpr Column installation_id{"site_overrides", "installation_id"};
    static constexpr Column site_key{"site_overrides", "site_key"};
    static constexpr Column scope{"site_overrides", "scope"};
    static constexpr Column since{"site_overrides", "since"};
};

// Kept apart from SiteOverrides, so an installation can have a revision even while it has no
// override rows.
struct SiteOverrideRevisions {
    static constexpr Table table{"site_override_revisions"};
    static constexpr Column installation_id{"site_override_revisions", "installation_id"};
    static constexpr Column revision{"site_override_revisions", "revision"};
    static constexpr Column received_at{"site_override_revisions", "received_at"};
};

// Uses the same installation, site key and scope columns as SiteOverrides, which lets a request be
// matched with the override it concerns. `state` belongs to the request, not to the override.
struct SiteTurnOnRequests {
    static constexpr Table table{"site_turn_on_requests"};
    static constexpr Column installation_id{"site_turn_on_requests", "installation_id"};
    static constexpr Column site_key{"site_turn_on_requests", "site_key"};
    static constexpr Column scope{"site_turn_on_requests", "scope"};
    static constexpr Column requested_at{"site_turn_on_requests", "requested_at"};
    static constexpr Column state{"site_turn_on_requests", "state"};
};

// `event_id` here is unrelated to the feedback events' column of that name. There is no `scope`
// column, unlike in the two tables that hold overrides and requests.
struct SiteOffEvents {
    static constexpr Table table{"site_off_events"};
    static constexpr Column event_id{"site_off_events", "event_id"};
    static constexpr Column installation_id{"site_off_events", "installation_id"};
    static constexpr Column site_key{"site_off_events", "site_key"};
    static constexpr Column kind{"site_off_events", "kind"};
    static constexpr Column at{"site_off_events", "at"};
    static constexpr Column utc_offset_minutes{"site_off_events", "utc_offset_minutes"};
};

struct SafeMarks {
    static constexpr Table table{"safe_marks"};
    static constexpr Column mark_id{"safe_marks", "mark_id"};
    static constexpr Column sha256{"safe_marks", "sha256"};
    // The same kind of hash is called `perceptual_hash` in `feedback_events`. SafeMarkInput makes
    // it optional, so a mark may lack one and must be found by `sha256`.
    static constexpr Column phash{"safe_marks", "phash"};
    static constexpr Column set_at{"safe_marks", "set_at"};
};

// Links URL digests to marks. A UrlMark draws on both tables: the picture's digest comes from
// `safe_marks` through `mark_id`, the confirmation time from here.
struct SafeMarkUrls {
    static constexpr Table table{"safe_mark_urls"};
    static constexpr Column url_digest{"safe_mark_urls", "url_digest"};
    static constexpr Column mark_id{"safe_mark_urls", "mark_id"};
    static constexpr Column confirmed_at{"safe_mark_urls", "confirmed_at"};
    // Tells a live link from one whose trust was withdrawn. A superseded link keeps its row, so
    // finding a digest is not enough to trust it. After an add and a supersede, a second
    // add_safe_mark_url for that digest returns false, because the row still occupies it.
    static constexpr Column superseded_at{"safe_mark_urls", "superseded_at"};
};

}  // namespace tamsel::store::db
