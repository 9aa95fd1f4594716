// The compiled-in migrations. Append only: a change to the schema is a new migration at the end,
// never an edit of one below, so that every file that ran migration N reaches the same schema.

#include "tamsel/store/migrations.hpp"

namespace tamsel::store {

using sql::Migration;

namespace {

// Each entry holds a name, the script that applies it and the script that reverts it. Reverting
// drops triggers and indexes before their table, and referring tables before those they refer to.
// In the rebuild of `image_decisions`, copying rows sets the new counter only to the highest
// copied seq: with an old counter of 50 and a last row of 48, the UPDATE lifts 48 to 50, and the
// following INSERT covers a new table that has no counter row yet. The near-duplicate bands work
// because 7 changed bits can touch at most 7 of the 8 bytes.
constexpr Migration k_migrations[] = {
    {"00000000000001_profiles",
     R"sql(
-- Who feedback and personalisation belong to: one local profile.
CREATE TABLE profiles (
    profile_id TEXT NOT NULL PRIMARY KEY
) WITHOUT ROWID;
INSERT INTO profiles (profile_id) VALUES ('local-default');
)sql",
     R"sql(
DROP TABLE profiles;
)sql",
     true},

    {"00000000000002_media_assets",
     R"sql(
-- One row per distinct image, keyed by the SHA-256 of its bytes; never the bytes themselves.
CREATE TABLE media_assets (
    sha256 TEXT NOT NULL PRIMARY KEY CHECK (length(sha256) = 64),
    byte_len INTEGER NOT NULL CHECK (byte_len >= 0),
    format TEXT,
    width INTEGER CHECK (width IS NULL OR width > 0),
    height INTEGER CHECK (height IS NULL OR height > 0),
    first_seen_at INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE media_assets;
)sql",
     true},

    {"00000000000003_classifications",
     R"sql(
-- What one model concluded about one image, unique on its full provenance.
CREATE TABLE classifications (
    classification_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    model_id TEXT NOT NULL,
    model_revision TEXT NOT NULL,
    artifact_sha256 TEXT NOT NULL CHECK (length(artifact_sha256) = 64),
    preprocessing_version TEXT NOT NULL,
    mapping_version TEXT NOT NULL,
    nsfw_score REAL CHECK (nsfw_score IS NULL OR (nsfw_score >= 0.0 AND nsfw_score <= 1.0)),
    features_json TEXT NOT NULL,
    detail_json TEXT,
    classified_at INTEGER NOT NULL,
    UNIQUE (media_sha256, model_id, model_revision, artifact_sha256, preprocessing_version, mapping_version)
);
CREATE INDEX classifications_by_media ON classifications (media_sha256);
)sql",
     R"sql(
DROP INDEX classifications_by_media;
DROP TABLE classifications;
)sql",
     true},

    {"00000000000004_content_and_observations",
     R"sql(
-- The thing an image belongs to (a post, a tile), with the hosts it links to or is embedded from.
CREATE TABLE content_items (
    content_item_id TEXT NOT NULL PRIMARY KEY,
    page_url TEXT NOT NULL,
    first_seen_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE content_item_hosts (
    content_item_id TEXT NOT NULL REFERENCES content_items (content_item_id),
    host TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('linked', 'contextual')),
    PRIMARY KEY (content_item_id, host, role)
) WITHOUT ROWID;
-- An image seen at a media URL on a page: a local-only browsing history.
CREATE TABLE url_observations (
    observation_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    media_url TEXT NOT NULL,
    page_url TEXT NOT NULL,
    first_observed_at INTEGER NOT NULL,
    last_observed_at INTEGER NOT NULL,
    observation_count INTEGER NOT NULL CHECK (observation_count >= 1),
    UNIQUE (media_sha256, media_url, page_url)
);
CREATE INDEX url_observations_by_media_url ON url_observations (media_url);
)sql",
     R"sql(
DROP INDEX url_observations_by_media_url;
DROP TABLE url_observations;
DROP TABLE content_item_hosts;
DROP TABLE content_items;
)sql",
     true},

    {"00000000000005_image_decisions",
     R"sql(
-- One row per cascade run on one image, with the whole serialised decision. Never updated.
CREATE TABLE image_decisions (
    seq INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    decision_id TEXT NOT NULL UNIQUE,
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    verdict TEXT NOT NULL,
    reason TEXT NOT NULL,
    media_url TEXT NOT NULL,
    page_url TEXT NOT NULL,
    content_item_id TEXT REFERENCES content_items (content_item_id),
    decision_json TEXT NOT NULL,
    decided_at INTEGER NOT NULL,
    CHECK (
        (verdict = 'allow' AND reason IN ('marqo_clearly_sfw'))
        OR (verdict = 'block' AND reason IN ('dns_blocked_domain', 'manual_block', 'nudenet_exposed_anatomy',
                                             'marqo_nsfw_with_text_signal'))
        OR (verdict = 'conceal' AND reason IN ('personalized_scrutiny', 'undecided', 'evidence_unavailable'))
    )
);
CREATE INDEX image_decisions_by_media ON image_decisions (media_sha256, seq);
CREATE TRIGGER image_decisions_are_immutable BEFORE UPDATE ON image_decisions
BEGIN
    SELECT RAISE(ABORT, 'image_decisions rows are immutable');
END;
CREATE TABLE decision_hosts (
    decision_id TEXT NOT NULL REFERENCES image_decisions (decision_id),
    host TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('linked', 'contextual')),
    dns_blocked INTEGER CHECK (dns_blocked IS NULL OR dns_blocked IN (0, 1)),
    PRIMARY KEY (decision_id, host, role)
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE decision_hosts;
DROP TRIGGER image_decisions_are_immutable;
DROP INDEX image_decisions_by_media;
DROP TABLE image_decisions;
)sql",
     true},

    {"00000000000006_dns_verdicts",
     R"sql(
-- What the chosen resolver said about a destination host; keyed by resolver so that a switch never
-- reuses another resolver's answer.
CREATE TABLE dns_verdicts (
    resolver_key TEXT NOT NULL,
    host TEXT NOT NULL,
    blocked INTEGER NOT NULL CHECK (blocked IN (0, 1)),
    checked_at INTEGER NOT NULL,
    PRIMARY KEY (resolver_key, host)
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE dns_verdicts;
)sql",
     true},

    {"00000000000007_manual_overrides",
     R"sql(
-- What the user has hidden, one row per subject. Blocks only: there is no manual allow.
CREATE TABLE manual_overrides (
    override_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    subject_kind TEXT NOT NULL
        CHECK (subject_kind IN ('exact_media', 'media_url', 'content_item', 'image_on_page', 'near_duplicate')),
    subject_value TEXT NOT NULL,
    subject_page TEXT NOT NULL DEFAULT '',
    set_at INTEGER NOT NULL,
    revision INTEGER NOT NULL DEFAULT 0,
    source_event_id TEXT,
    CHECK (subject_kind = 'image_on_page' OR subject_page = ''),
    CHECK (subject_kind != 'near_duplicate'
           OR (length(subject_value) = 16 AND subject_value NOT GLOB '*[^0-9a-f]*')),
    UNIQUE (subject_kind, subject_value, subject_page)
);
-- The near-duplicate index: the 64-bit hash cut into 8 one-byte bands; two hashes within 7 bits of
-- each other agree on at least one band.
CREATE TABLE manual_override_bands (
    override_id INTEGER NOT NULL REFERENCES manual_overrides (override_id) ON DELETE CASCADE,
    band INTEGER NOT NULL CHECK (band BETWEEN 0 AND 7),
    band_value INTEGER NOT NULL CHECK (band_value BETWEEN 0 AND 255),
    PRIMARY KEY (band, band_value, override_id)
) WITHOUT ROWID;
CREATE INDEX manual_override_bands_by_override ON manual_override_bands (override_id);
)sql",
     R"sql(
DROP INDEX manual_override_bands_by_override;
DROP TABLE manual_override_bands;
DROP TABLE manual_overrides;
)sql",
     true},

    {"00000000000008_policy_revisions",
     R"sql(
-- One monotonic revision of the manual blocks, and the append-only log of its changes.
CREATE TABLE policy_state (
    singleton INTEGER NOT NULL PRIMARY KEY CHECK (singleton = 1),
    revision INTEGER NOT NULL CHECK (revision >= 0)
);
INSERT INTO policy_state (singleton, revision) VALUES (1, 0);
CREATE TABLE policy_changes (
    revision INTEGER NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('block', 'remove')),
    subject_kind TEXT NOT NULL
        CHECK (subject_kind IN ('exact_media', 'media_url', 'content_item', 'image_on_page', 'near_duplicate')),
    subject_value TEXT NOT NULL,
    subject_page TEXT NOT NULL DEFAULT '',
    changed_at INTEGER NOT NULL,
    source_event_id TEXT
);
CREATE TRIGGER policy_changes_are_append_only_update BEFORE UPDATE ON policy_changes
BEGIN
    SELECT RAISE(ABORT, 'policy_changes is append-only');
END;
CREATE TRIGGER policy_changes_are_append_only_delete BEFORE DELETE ON policy_changes
BEGIN
    SELECT RAISE(ABORT, 'policy_changes is append-only');
END;
)sql",
     R"sql(
DROP TRIGGER policy_changes_are_append_only_delete;
DROP TRIGGER policy_changes_are_append_only_update;
DROP TABLE policy_changes;
DROP TABLE policy_state;
)sql",
     true},

    {"00000000000009_feedback_events",
     R"sql(
-- What the user told the system about an image. Append-only: an undo is a compensating event.
CREATE TABLE feedback_events (
    seq INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    event_id TEXT NOT NULL UNIQUE,
    profile_id TEXT NOT NULL REFERENCES profiles (profile_id),
    idempotency_key TEXT NOT NULL CHECK (length(idempotency_key) BETWEEN 1 AND 128),
    kind TEXT NOT NULL CHECK (kind IN ('block', 'fine', 'undo')),
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    media_url TEXT NOT NULL,
    page_url TEXT NOT NULL,
    content_item_id TEXT,
    perceptual_hash TEXT CHECK (perceptual_hash IS NULL OR length(perceptual_hash) = 16),
    context_json TEXT NOT NULL DEFAULT '{}',
    hosts_json TEXT NOT NULL DEFAULT '[]',
    trace_json TEXT,
    reason TEXT CHECK (reason IS NULL
                       OR reason IN ('pornography', 'pornography_promotion', 'sexualized_clothing',
                                     'sexualized_behavior')),
    features_json TEXT NOT NULL,
    undoes_event_id TEXT UNIQUE REFERENCES feedback_events (event_id),
    created_at INTEGER NOT NULL,
    UNIQUE (profile_id, idempotency_key),
    CHECK ((kind = 'undo') = (undoes_event_id IS NOT NULL)),
    CHECK (reason IS NULL OR kind = 'block')
);
CREATE INDEX feedback_events_by_profile ON feedback_events (profile_id, seq);
CREATE TRIGGER feedback_events_are_append_only_update BEFORE UPDATE ON feedback_events
BEGIN
    SELECT RAISE(ABORT, 'feedback_events is append-only');
END;
CREATE TRIGGER feedback_events_are_append_only_delete BEFORE DELETE ON feedback_events
BEGIN
    SELECT RAISE(ABORT, 'feedback_events is append-only');
END;
)sql",
     R"sql(
DROP TRIGGER feedback_events_are_append_only_delete;
DROP TRIGGER feedback_events_are_append_only_update;
DROP INDEX feedback_events_by_profile;
DROP TABLE feedback_events;
)sql",
     true},

    {"00000000000010_preference_counters",
     R"sql(
-- Aggregates of feedback_events per profile; they can always be rebuilt from the events.
CREATE TABLE preference_state (
    profile_id TEXT NOT NULL PRIMARY KEY REFERENCES profiles (profile_id),
    revision INTEGER NOT NULL CHECK (revision >= 0)
) WITHOUT ROWID;
CREATE TABLE preference_feature_counters (
    profile_id TEXT NOT NULL REFERENCES profiles (profile_id),
    feature TEXT NOT NULL
        CHECK (feature IN ('broad_nsfw', 'pornographic_content', 'explicit_anatomical_exposure',
                           'covered_intimate_anatomy', 'sexual_activity', 'sexualized_clothing', 'suggestive_acts',
                           'adult_content_promotion', 'subscription_solicitation', 'nonsexual_context')),
    rejected INTEGER NOT NULL DEFAULT 0 CHECK (rejected >= 0),
    accepted INTEGER NOT NULL DEFAULT 0 CHECK (accepted >= 0),
    confirmed INTEGER NOT NULL DEFAULT 0 CHECK (confirmed >= 0),
    PRIMARY KEY (profile_id, feature)
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE preference_feature_counters;
DROP TABLE preference_state;
)sql",
     true},

    {"00000000000011_training_store",
     R"sql(
-- The idle preference trainer's frozen datasets, its models, and which model is active.
CREATE TABLE training_datasets (
    dataset_id TEXT NOT NULL PRIMARY KEY,
    profile_id TEXT NOT NULL REFERENCES profiles (profile_id),
    format_version TEXT NOT NULL,
    preference_revision INTEGER NOT NULL CHECK (preference_revision >= 0),
    example_count INTEGER NOT NULL CHECK (example_count >= 0),
    rejected_count INTEGER NOT NULL CHECK (rejected_count >= 0),
    accepted_count INTEGER NOT NULL CHECK (accepted_count >= 0),
    examples_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    CHECK (example_count = rejected_count + accepted_count)
) WITHOUT ROWID;
CREATE TRIGGER training_datasets_are_immutable_update BEFORE UPDATE ON training_datasets
BEGIN
    SELECT RAISE(ABORT, 'training_datasets is immutable');
END;
CREATE TRIGGER training_datasets_are_immutable_delete BEFORE DELETE ON training_datasets
BEGIN
    SELECT RAISE(ABORT, 'training_datasets is immutable');
END;
CREATE TABLE preference_models (
    model_id TEXT NOT NULL PRIMARY KEY,
    profile_id TEXT NOT NULL REFERENCES profiles (profile_id),
    dataset_id TEXT NOT NULL REFERENCES training_datasets (dataset_id),
    trainer TEXT NOT NULL,
    model_format TEXT NOT NULL,
    parameters_json TEXT NOT NULL,
    metrics_json TEXT NOT NULL,
    created_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER preference_models_are_immutable_update BEFORE UPDATE ON preference_models
BEGIN
    SELECT RAISE(ABORT, 'preference_models is immutable');
END;
CREATE TRIGGER preference_models_are_immutable_delete BEFORE DELETE ON preference_models
BEGIN
    SELECT RAISE(ABORT, 'preference_models is immutable');
END;
CREATE TABLE model_activations (
    activation_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    profile_id TEXT NOT NULL REFERENCES profiles (profile_id),
    model_id TEXT REFERENCES preference_models (model_id),
    reason TEXT NOT NULL CHECK (reason IN ('promote', 'rollback')),
    activated_at INTEGER NOT NULL
);
CREATE INDEX model_activations_by_profile ON model_activations (profile_id, activation_id);
CREATE TRIGGER model_activations_are_append_only_update BEFORE UPDATE ON model_activations
BEGIN
    SELECT RAISE(ABORT, 'model_activations is append-only');
END;
CREATE TRIGGER model_activations_are_append_only_delete BEFORE DELETE ON model_activations
BEGIN
    SELECT RAISE(ABORT, 'model_activations is append-only');
END;
)sql",
     R"sql(
DROP TRIGGER model_activations_are_append_only_delete;
DROP TRIGGER model_activations_are_append_only_update;
DROP INDEX model_activations_by_profile;
DROP TABLE model_activations;
DROP TRIGGER preference_models_are_immutable_delete;
DROP TRIGGER preference_models_are_immutable_update;
DROP TABLE preference_models;
DROP TRIGGER training_datasets_are_immutable_delete;
DROP TRIGGER training_datasets_are_immutable_update;
DROP TABLE training_datasets;
)sql",
     true},

    {"00000000000012_extension_sessions",
     R"sql(
-- Paired browser add-ons. Only the SHA-256 of a session token is kept, so a copy of this file cannot
-- be replayed as a session.
CREATE TABLE extension_sessions (
    session_id TEXT NOT NULL PRIMARY KEY,
    token_sha256 TEXT NOT NULL UNIQUE CHECK (length(token_sha256) = 64),
    installation_id TEXT NOT NULL UNIQUE CHECK (length(installation_id) BETWEEN 1 AND 128),
    browser_family TEXT NOT NULL CHECK (browser_family IN ('firefox', 'chromium', 'safari')),
    browser_name TEXT NOT NULL,
    extension_version TEXT NOT NULL,
    protocol_version INTEGER NOT NULL CHECK (protocol_version >= 0),
    capabilities_json TEXT NOT NULL,
    paired_at INTEGER NOT NULL,
    last_heartbeat_at INTEGER NOT NULL,
    enforcing INTEGER NOT NULL CHECK (enforcing IN (0, 1)),
    revoked_at INTEGER
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE extension_sessions;
)sql",
     true},

    {"00000000000013_clean_after_full_cascade",
     R"sql(
-- SQLite cannot alter a CHECK constraint: image_decisions and decision_hosts are rebuilt so that
-- `allow` may also carry `clean_after_full_cascade`. Every row and every seq value is kept.
DROP INDEX image_decisions_by_media;
DROP TRIGGER image_decisions_are_immutable;
ALTER TABLE image_decisions RENAME TO image_decisions_old;
ALTER TABLE decision_hosts RENAME TO decision_hosts_old;
CREATE TABLE image_decisions (
    seq INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    decision_id TEXT NOT NULL UNIQUE,
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    verdict TEXT NOT NULL,
    reason TEXT NOT NULL,
    media_url TEXT NOT NULL,
    page_url TEXT NOT NULL,
    content_item_id TEXT REFERENCES content_items (content_item_id),
    decision_json TEXT NOT NULL,
    decided_at INTEGER NOT NULL,
    CHECK (
        (verdict = 'allow' AND reason IN ('marqo_clearly_sfw', 'clean_after_full_cascade'))
        OR (verdict = 'block' AND reason IN ('dns_blocked_domain', 'manual_block', 'nudenet_exposed_anatomy',
                                             'marqo_nsfw_with_text_signal'))
        OR (verdict = 'conceal' AND reason IN ('personalized_scrutiny', 'undecided', 'evidence_unavailable'))
    )
);
INSERT INTO image_decisions (seq, decision_id, media_sha256, verdict, reason, media_url, page_url, content_item_id,
                             decision_json, decided_at)
    SELECT seq, decision_id, media_sha256, verdict, reason, media_url, page_url, content_item_id, decision_json,
           decided_at
    FROM image_decisions_old;
-- Keep the AUTOINCREMENT counter where the old table left it, so that no seq is ever handed out twice.
UPDATE sqlite_sequence
    SET seq = max(seq, (SELECT seq FROM sqlite_sequence WHERE name = 'image_decisions_old'))
    WHERE name = 'image_decisions';
INSERT INTO sqlite_sequence (name, seq)
    SELECT 'image_decisions', seq FROM sqlite_sequence
    WHERE name = 'image_decisions_old'
      AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'image_decisions');
CREATE INDEX image_decisions_by_media ON image_decisions (media_sha256, seq);
CREATE TRIGGER image_decisions_are_immutable BEFORE UPDATE ON image_decisions
BEGIN
    SELECT RAISE(ABORT, 'image_decisions rows are immutable');
END;
CREATE TABLE decision_hosts (
    decision_id TEXT NOT NULL REFERENCES image_decisions (decision_id),
    host TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('linked', 'contextual')),
    dns_blocked INTEGER CHECK (dns_blocked IS NULL OR dns_blocked IN (0, 1)),
    PRIMARY KEY (decision_id, host, role)
) WITHOUT ROWID;
INSERT INTO decision_hosts (decision_id, host, role, dns_blocked)
    SELECT decision_id, host, role, dns_blocked FROM decision_hosts_old;
-- The child first: nothing may reference a table while it is dropped.
DROP TABLE decision_hosts_old;
DROP TABLE image_decisions_old;
)sql",
     R"sql(
-- Decisions the older check refuses cannot survive the rebuild.
DELETE FROM decision_hosts WHERE decision_id IN
    (SELECT decision_id FROM image_decisions WHERE reason = 'clean_after_full_cascade');
DELETE FROM image_decisions WHERE reason = 'clean_after_full_cascade';
DROP INDEX image_decisions_by_media;
DROP TRIGGER image_decisions_are_immutable;
ALTER TABLE image_decisions RENAME TO image_decisions_new;
ALTER TABLE decision_hosts RENAME TO decision_hosts_new;
CREATE TABLE image_decisions (
    seq INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    decision_id TEXT NOT NULL UNIQUE,
    media_sha256 TEXT NOT NULL REFERENCES media_assets (sha256),
    verdict TEXT NOT NULL,
    reason TEXT NOT NULL,
    media_url TEXT NOT NULL,
    page_url TEXT NOT NULL,
    content_item_id TEXT REFERENCES content_items (content_item_id),
    decision_json TEXT NOT NULL,
    decided_at INTEGER NOT NULL,
    CHECK (
        (verdict = 'allow' AND reason IN ('marqo_clearly_sfw'))
        OR (verdict = 'block' AND reason IN ('dns_blocked_domain', 'manual_block', 'nudenet_exposed_anatomy',
                                             'marqo_nsfw_with_text_signal'))
        OR (verdict = 'conceal' AND reason IN ('personalized_scrutiny', 'undecided', 'evidence_unavailable'))
    )
);
INSERT INTO image_decisions (seq, decision_id, media_sha256, verdict, reason, media_url, page_url, content_item_id,
                             decision_json, decided_at)
    SELECT seq, decision_id, media_sha256, verdict, reason, media_url, page_url, content_item_id, decision_json,
           decided_at
    FROM image_decisions_new;
CREATE INDEX image_decisions_by_media ON image_decisions (media_sha256, seq);
CREATE TRIGGER image_decisions_are_immutable BEFORE UPDATE ON image_decisions
BEGIN
    SELECT RAISE(ABORT, 'image_decisions rows are immutable');
END;
CREATE TABLE decision_hosts (
    decision_id TEXT NOT NULL REFERENCES image_decisions (decision_id),
    host TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('linked', 'contextual')),
    dns_blocked INTEGER CHECK (dns_blocked IS NULL OR dns_blocked IN (0, 1)),
    PRIMARY KEY (decision_id, host, role)
) WITHOUT ROWID;
INSERT INTO decision_hosts (decision_id, host, role, dns_blocked)
    SELECT decision_id, host, role, dns_blocked FROM decision_hosts_new;
DROP TABLE decision_hosts_new;
DROP TABLE image_decisions_new;
)sql",
     true},

    {"00000000000014_feedback_reason",
     R"sql(
-- A reason is now set on the block event itself (a second block event counted one rejection twice):
-- the one permitted change to a row is a block gaining or changing its reason.
DROP TRIGGER feedback_events_are_append_only_update;
CREATE TRIGGER feedback_events_only_a_block_gains_a_reason BEFORE UPDATE ON feedback_events
WHEN NOT (
    OLD.kind = 'block'
    AND NEW.reason IS NOT NULL
    AND NEW.seq = OLD.seq
    AND NEW.event_id = OLD.event_id
    AND NEW.profile_id = OLD.profile_id
    AND NEW.idempotency_key = OLD.idempotency_key
    AND NEW.kind = OLD.kind
    AND NEW.media_sha256 = OLD.media_sha256
    AND NEW.media_url = OLD.media_url
    AND NEW.page_url = OLD.page_url
    AND NEW.context_json = OLD.context_json
    AND NEW.hosts_json = OLD.hosts_json
    AND NEW.features_json = OLD.features_json
    AND NEW.created_at = OLD.created_at
    AND NEW.content_item_id IS OLD.content_item_id
    AND NEW.perceptual_hash IS OLD.perceptual_hash
    AND NEW.trace_json IS OLD.trace_json
    AND NEW.undoes_event_id IS OLD.undoes_event_id
)
BEGIN
    SELECT RAISE(ABORT, 'feedback_events is append-only (only a block may gain a reason)');
END;
)sql",
     R"sql(
-- Reasons already set stay in place.
DROP TRIGGER feedback_events_only_a_block_gains_a_reason;
CREATE TRIGGER feedback_events_are_append_only_update BEFORE UPDATE ON feedback_events
BEGIN
    SELECT RAISE(ABORT, 'feedback_events is append-only');
END;
)sql",
     true},

    {"00000000000015_session_browser_id",
     R"sql(
-- The browser the user chose in the desktop program when pairing; NULL for older or hand-made pairings.
ALTER TABLE extension_sessions ADD COLUMN browser_id TEXT
    CHECK (browser_id IS NULL OR length(browser_id) BETWEEN 1 AND 64);
)sql",
     R"sql(
ALTER TABLE extension_sessions DROP COLUMN browser_id;
)sql",
     true},

    {"00000000000016_decision_epoch",
     R"sql(
-- One row that changes whenever anything the cascade reads changes. The lineage is random per
-- database, so a reset never collides with an older browser cache.
CREATE TABLE decision_epoch (
    singleton INTEGER NOT NULL PRIMARY KEY CHECK (singleton = 1),
    lineage TEXT NOT NULL CHECK (length(lineage) = 32),
    counter INTEGER NOT NULL CHECK (counter >= 1),
    regime TEXT NOT NULL DEFAULT ''
);
INSERT INTO decision_epoch (singleton, lineage, counter, regime) VALUES (1, lower(hex(randomblob(16))), 1, '');
)sql",
     R"sql(
DROP TABLE decision_epoch;
)sql",
     true},

    {"00000000000017_decision_reuse",
     R"sql(
-- What a decision was made under, so that it can answer a repeat; older rows stay NULL and are never
-- reused, which fails closed.
ALTER TABLE image_decisions ADD COLUMN epoch_lineage TEXT;
ALTER TABLE image_decisions ADD COLUMN epoch_counter INTEGER;
ALTER TABLE image_decisions ADD COLUMN epoch_scrutiny INTEGER;
ALTER TABLE image_decisions ADD COLUMN context_key TEXT;
CREATE TABLE decision_reuse (
    decision_id TEXT NOT NULL PRIMARY KEY REFERENCES image_decisions (decision_id),
    hits INTEGER NOT NULL CHECK (hits >= 1),
    last_reused_at INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
     R"sql(
DROP TABLE decision_reuse;
ALTER TABLE image_decisions DROP COLUMN context_key;
ALTER TABLE image_decisions DROP COLUMN epoch_scrutiny;
ALTER TABLE image_decisions DROP COLUMN epoch_counter;
ALTER TABLE image_decisions DROP COLUMN epoch_lineage;
)sql",
     true},

    {"00000000000018_site_off",
     R"sql(
-- The service's mirror of each installation's sites turned off, the requests to turn one back on, and
-- the history of presses. Site names stay in this file on this computer.
CREATE TABLE site_overrides (
    installation_id TEXT NOT NULL CHECK (length(installation_id) BETWEEN 1 AND 128),
    site_key TEXT NOT NULL CHECK (length(site_key) BETWEEN 1 AND 253),
    scope TEXT NOT NULL CHECK (scope IN ('domain', 'host')),
    since INTEGER NOT NULL,
    PRIMARY KEY (installation_id, site_key, scope)
) WITHOUT ROWID;
CREATE TABLE site_override_revisions (
    installation_id TEXT NOT NULL PRIMARY KEY CHECK (length(installation_id) BETWEEN 1 AND 128),
    revision INTEGER NOT NULL CHECK (revision >= 0),
    received_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE site_turn_on_requests (
    installation_id TEXT NOT NULL CHECK (length(installation_id) BETWEEN 1 AND 128),
    site_key TEXT NOT NULL CHECK (length(site_key) BETWEEN 1 AND 253),
    scope TEXT NOT NULL CHECK (scope IN ('domain', 'host')),
    requested_at INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'conflict')),
    PRIMARY KEY (installation_id, site_key, scope)
) WITHOUT ROWID;
CREATE TABLE site_off_events (
    event_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    installation_id TEXT NOT NULL CHECK (length(installation_id) BETWEEN 1 AND 128),
    site_key TEXT NOT NULL CHECK (length(site_key) BETWEEN 1 AND 253),
    kind TEXT NOT NULL CHECK (kind IN ('off', 'on')),
    at INTEGER NOT NULL,
    utc_offset_minutes INTEGER NOT NULL CHECK (utc_offset_minutes BETWEEN -1440 AND 1440)
);
CREATE INDEX site_off_events_at ON site_off_events (at);
)sql",
     R"sql(
DROP INDEX site_off_events_at;
DROP TABLE site_off_events;
DROP TABLE site_turn_on_requests;
DROP TABLE site_override_revisions;
DROP TABLE site_overrides;
)sql",
     true},

    {"00000000000019_block_generations",
     R"sql(
-- Generations that let the browser drop remembered blocks without dropping a single allow.
ALTER TABLE decision_epoch ADD COLUMN blocks_counter INTEGER NOT NULL DEFAULT 1 CHECK (blocks_counter >= 1);
ALTER TABLE decision_epoch ADD COLUMN undecided_counter INTEGER NOT NULL DEFAULT 1 CHECK (undecided_counter >= 1);
ALTER TABLE decision_epoch ADD COLUMN undecided_shown INTEGER NOT NULL DEFAULT 0 CHECK (undecided_shown IN (0, 1));
)sql",
     R"sql(
ALTER TABLE decision_epoch DROP COLUMN undecided_shown;
ALTER TABLE decision_epoch DROP COLUMN undecided_counter;
ALTER TABLE decision_epoch DROP COLUMN blocks_counter;
)sql",
     true},

    {"00000000000020_safe_marks",
     R"sql(
-- Pictures marked safe on a site where filtering was off: hashes only, and for each stable URL the
-- SHA-256 of its key, never the URL.
CREATE TABLE safe_marks (
    mark_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    sha256 TEXT NOT NULL UNIQUE CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
    phash TEXT CHECK (phash IS NULL OR (length(phash) = 16 AND phash NOT GLOB '*[^0-9a-f]*')),
    set_at INTEGER NOT NULL
);
CREATE TABLE safe_mark_urls (
    url_digest BLOB NOT NULL PRIMARY KEY CHECK (length(url_digest) = 32),
    mark_id INTEGER NOT NULL REFERENCES safe_marks (mark_id) ON DELETE CASCADE,
    confirmed_at INTEGER NOT NULL,
    superseded_at INTEGER
) WITHOUT ROWID;
CREATE INDEX safe_mark_urls_by_mark ON safe_mark_urls (mark_id);
ALTER TABLE decision_epoch ADD COLUMN marks_counter INTEGER NOT NULL DEFAULT 1 CHECK (marks_counter >= 1);
)sql",
     R"sql(
ALTER TABLE decision_epoch DROP COLUMN marks_counter;
DROP INDEX safe_mark_urls_by_mark;
DROP TABLE safe_mark_urls;
DROP TABLE safe_marks;
)sql",
     true},
};

}  // namespace

// Returns a view and copies nothing. The array has static storage, so the span and the script
// texts stay valid for the whole run, and its length follows the array, so a migration added at
// the end is included without a change here. The entries come in array order, which is the order
// they must be applied in: later scripts alter or refer to tables that earlier ones create.
// Reverting has to go from the last applied one backwards for the same reason.
std::span<const Migration> embedded_migrations() { return k_migrations; }

}  // namespace tamsel::store
