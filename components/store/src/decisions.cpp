// Recording decisions and reading them back.

#include "tamsel/store/decisions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "stored_values.hpp"
#include "tamsel/domain/hostname.hpp"
#include "tamsel/store/context_json.hpp"
#include "tamsel/store/decision_json.hpp"
#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/stored_words.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using db::ContentItemHosts;
using db::ContentItems;
using db::DecisionHosts;
using db::ImageDecisions;

// What the destination check said of one host: the first DNS result naming it exactly, taken from
// the first record of the dns stage when that stage ran.
std::optional<bool> dns_answer(const domain::Decision& decision, std::string_view host) {
    const domain::StageRecord* record = domain::stage_record_of(decision, domain::Stage::Dns);
    // No answer comes back in four cases: there is no dns record, the stage did not run, its
    // evidence is another kind of reading, or no result names the host. Each get_if gives null for
    // a different alternative, so the checks must stay in this order.
    if (record == nullptr) return std::nullopt;
    const auto* ran = std::get_if<domain::Ran>(&record->outcome.value);
    if (ran == nullptr) return std::nullopt;
    const auto* reading = std::get_if<domain::DnsReading>(&ran->evidence.reading);
    if (reading == nullptr) return std::nullopt;
    for (const auto& result : reading->results) {
        if (result.host == host) return result.blocked;
    }
    // An absent answer differs from false: record_decision stores 0 for a host that was checked
    // and not blocked, and passes no value for a host without an answer.
    return std::nullopt;
}

// The order of this list is a contract with stored_decision_from_row, which reads by position from
// 0 (decision_id) to 5 (decided_at). A column added or moved here must be changed there too. Both
// decision queries share the list, which is built once, on first use.
const std::vector<Column>& decision_columns() {
    static const std::vector<Column> columns{ImageDecisions::decision_id, ImageDecisions::media_sha256,
                                             ImageDecisions::verdict,     ImageDecisions::reason,
                                             ImageDecisions::decision_json, ImageDecisions::decided_at};
    return columns;
}

Result<StoredDecision, StoreError> stored_decision_from_row(const Row& row) {
    StoredDecision stored;
    stored.decision_id = TAMSEL_TRY(row.text(0));
    const std::string media_sha256 = TAMSEL_TRY(row.text(1));
    const std::string verdict = TAMSEL_TRY(row.text(2));
    const std::string reason = TAMSEL_TRY(row.text(3));
    const std::string text = TAMSEL_TRY(row.text(4));
    const std::int64_t decided_at = TAMSEL_TRY(row.int64(5));

    // The document is parsed in full on every read, so a row whose JSON no longer parses fails the
    // whole query as CORRUPT instead of being skipped.
    auto decision = parse_decision_json(text);
    if (!decision) {
        return fail(StoreError::corrupt(fmt::format("unreadable stored JSON: {}", document_error_text(decision.error()))));
    }
    // Verdict and reason are stored twice, as columns that queries can filter on and inside the
    // document. The document supplies the returned decision; the columns only have to agree with
    // it, word for word. Code that rewrites one copy must rewrite the other, or the row becomes
    // unreadable.
    if (core::word(decision->verdict()) != verdict || core::word(decision->reason()) != reason) {
        return fail(StoreError::corrupt(
            fmt::format("decision {} disagrees with its stored verdict or reason", stored.decision_id)));
    }
    stored.media_sha256 = TAMSEL_TRY(digest_from_column(media_sha256, "stored media hash is invalid"));
    stored.decision = std::move(*decision);
    stored.decided_at = time_from_column(decided_at);
    return stored;
}

Result<DecisionHost, StoreError> decision_host_from_row(const Row& row) {
    DecisionHost host;
    // The stored name goes through the hostname parser again, and the parser's text is what is
    // returned. A name it rejects makes the row CORRUPT.
    auto name = domain::parse_hostname(TAMSEL_TRY(row.text(0)));
    if (!name) return fail(StoreError::corrupt(domain::to_string(name.error())));
    host.host = name->text();
    host.role = TAMSEL_TRY(word_from_column<HostRole>(TAMSEL_TRY(row.text(1))));
    if (const auto blocked = row.optional_int64(2)) host.dns_blocked = *blocked != 0;
    return host;
}

// Gives the three states a fixed order for sorting: no answer is 0, not blocked is 1, blocked is
// 2.
int dns_rank(const std::optional<bool>& blocked) { return blocked ? (*blocked ? 2 : 1) : 0; }

}  // namespace

Result<StoredDecision, StoreError> record_decision(const Store& store, const MediaAsset& asset,
                                                   const domain::Decision& decision,
                                                   const std::optional<DecisionStamp>& stamp) {
    const domain::SubjectSnapshot& subject = decision.trace().subject;
    // The converted values are dropped; these two calls only make sure that both sizes fit a
    // database integer. They run before the comparison, so an oversized length is reported as such
    // and not as a mismatch.
    TAMSEL_TRY(to_db_integer(asset.byte_len));
    TAMSEL_TRY(to_db_integer(subject.image_bytes));
    // The asset and the decision must describe the same image. An asset of 1000 bytes with a
    // decision made for 999 is INVALID, and nothing has been written or even checked out by then.
    if (asset.byte_len != subject.image_bytes) {
        return fail(StoreError::invalid(fmt::format("media is {} bytes but the decision was made for {} bytes",
                                                    asset.byte_len, subject.image_bytes)));
    }
    if (asset.sha256 != subject.image_sha256) {
        return fail(StoreError::invalid("the media hash is not the hash of the image the decision was made for"));
    }
    const std::string media_sha256 = domain::sha256_to_hex(asset.sha256);

    const std::string decision_id = store.next_id();
    // The clock is read once, so the asset, the observation, the content item and the decision row
    // all carry the same time.
    const std::int64_t now = store.now();
    const std::string media_url = TAMSEL_TRY(storable_url(subject.media_url));
    const std::string page_url = TAMSEL_TRY(storable_url(subject.page_url));
    const std::optional<std::string>& content_item_id = subject.context.content_item_id;
    // The document is written once, before the write lock is taken.
    std::string document;
    TAMSEL_TRY(serialize_decision_wire(decision, document));
    std::optional<std::int64_t> counter;
    std::optional<std::int64_t> scrutiny;
    // Without a stamp, the lineage, counter, scrutiny and context key are all passed as absent.
    // Such a decision can still be found by latest_decision_for_media, but not by
    // reusable_decision_for_media, which compares lineage and counter for equality.
    if (stamp) {
        counter = TAMSEL_TRY(to_db_integer(stamp->counter));
        scrutiny = TAMSEL_TRY(to_db_integer(stamp->scrutiny));
    }

    // The connection is taken only after the checks, URL conversion and serialization have
    // succeeded, so bad input never occupies one of the pool's few connections.
    auto connection = TAMSEL_TRY(store.checkout_connection());
    // All the rows of one decision are written in this one transaction. The first statement that
    // fails returns its error from the lambda, and the statements after it do not run.
    TAMSEL_TRY(immediate_transaction(*connection, [&](Connection& c) -> Result<void, StoreError> {
        TAMSEL_TRY(upsert_media_asset(c, asset, now));
        TAMSEL_TRY(upsert_url_observation(c, asset.sha256, subject.media_url, subject.page_url, now));
        if (content_item_id) {
            // A content item seen before keeps its row, and only last_seen_at moves. If it is
            // first recorded at 100 and again at 250, last_seen_at becomes 250 while the page URL
            // and the other time stay as first written.
            const Statement item = Insert(ContentItems::table)
                                       .values(insert_record(ContentItemInsert{*content_item_id, page_url, now, now}))
                                       .on_conflict({ContentItems::content_item_id})
                                       .do_update({assign(ContentItems::last_seen_at, SqlValue::big_int(now))})
                                       .build();
            TAMSEL_TRY(c.execute(item));
            // Host links belong to the content item, not to the decision, so they build up over
            // its decisions; a link that is already stored is left alone.
            for (const auto& host : subject.hosts) {
                const ContentItemHostInsert link{*content_item_id, host.host, std::string(core::word(host.role))};
                TAMSEL_TRY(c.execute(Insert(ContentItemHosts::table).values(insert_record(link)).on_conflict().do_nothing().build()));
            }
        }
        // The fields are filled by position, and several neighbours are strings, such as the media
        // URL and the page URL. Swapping two of them would still compile and would store them in
        // the wrong columns.
        const ImageDecisionInsert row{decision_id,
                                      media_sha256,
                                      std::string(core::word(decision.verdict())),
                                      std::string(core::word(decision.reason())),
                                      media_url,
                                      page_url,
                                      content_item_id,
                                      document,
                                      now,
                                      stamp ? std::optional(stamp->lineage) : std::nullopt,
                                      counter,
                                      scrutiny,
                                      stamp ? stamp->context_key : std::nullopt};
        TAMSEL_TRY(c.execute(Insert(ImageDecisions::table).values(insert_record(row)).build()));
        // These links repeat the subject's hosts for this decision, with or without a content
        // item, and add the DNS answer as 1, 0 or no value. When a host entry conflicts with a row
        // already inserted, the earlier row stays.
        for (const auto& host : subject.hosts) {
            const auto blocked = dns_answer(decision, host.host);
            const DecisionHostInsert link{decision_id, host.host, std::string(core::word(host.role)),
                                          blocked ? std::optional<std::int32_t>(*blocked ? 1 : 0) : std::nullopt};
            TAMSEL_TRY(c.execute(Insert(DecisionHosts::table).values(insert_record(link)).on_conflict().do_nothing().build()));
        }
        return {};
    }));
    // The result is put together from the values just written, without reading the row back. The
    // cast cannot wrap, because the store's clock gives 0 for any time before 1970.
    return StoredDecision{decision, decision_id, asset.sha256, static_cast<std::uint64_t>(now)};
}

Result<std::optional<StoredDecision>, StoreError> latest_decision_for_media(
    const Store& store, const domain::Sha256Digest& media_sha256) {
    const std::string sha256 = domain::sha256_to_hex(media_sha256);
    auto connection = TAMSEL_TRY(store.checkout_connection());
    // The newest row is chosen by seq because decided_at holds whole seconds: two decisions in the
    // same second would tie, and a clock set back would put a later one first. Media without a
    // decision gives an empty optional, not an error.
    const Statement select = Select(decision_columns())
                                 .from(ImageDecisions::table)
                                 .where(eq(ImageDecisions::media_sha256, SqlValue::text(sha256)))
                                 .order_by(ImageDecisions::seq, Order::Desc)
                                 .limit(1)
                                 .build();
    return connection->first<StoredDecision>(select, stored_decision_from_row);
}

Result<std::optional<StoredDecision>, StoreError> reusable_decision_for_media(const Store& store,
                                                                              const domain::Sha256Digest& media_sha256,
                                                                              const DecisionStamp& stamp,
                                                                              domain::Reason reason) {
    const std::string sha256 = domain::sha256_to_hex(media_sha256);
    auto connection = TAMSEL_TRY(store.checkout_connection());
    const std::int64_t counter = TAMSEL_TRY(to_db_integer(stamp.counter));
    // A decision is reusable only if the image, the reason, the lineage and the counter all match
    // exactly; a row with counter 4 does not serve a stamp with counter 5, nor the other way
    // round.
    Predicate where = eq(ImageDecisions::media_sha256, SqlValue::text(sha256)) &&
                      eq(ImageDecisions::reason, SqlValue::text(core::word(reason))) &&
                      eq(ImageDecisions::epoch_lineage, SqlValue::text(stamp.lineage)) &&
                      eq(ImageDecisions::epoch_counter, SqlValue::big_int(counter));
    // Scrutiny counts only together with a context key. With a key, both must equal the stored
    // values; without one, neither is compared, so a stamp with scrutiny 2 also matches a row
    // stored with scrutiny 5 under some key.
    if (stamp.context_key) {
        const std::int64_t scrutiny = TAMSEL_TRY(to_db_integer(stamp.scrutiny));
        where = where && eq(ImageDecisions::context_key, SqlValue::text(*stamp.context_key));
        where = where && eq(ImageDecisions::epoch_scrutiny, SqlValue::big_int(scrutiny));
    }
    const Statement select = Select(decision_columns())
                                 .from(ImageDecisions::table)
                                 .where(std::move(where))
                                 .order_by(ImageDecisions::seq, Order::Desc)
                                 .limit(1)
                                 .build();
    return connection->first<StoredDecision>(select, stored_decision_from_row);
}

Result<std::vector<DecisionHost>, StoreError> decision_hosts_for_decision(const Store& store,
                                                                          std::string_view decision_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    // The column order here is what decision_host_from_row reads by index. An id that matches no
    // rows gives an empty list.
    const Statement select = Select({DecisionHosts::host, DecisionHosts::role, DecisionHosts::dns_blocked})
                                 .from(DecisionHosts::table)
                                 .where(eq(DecisionHosts::decision_id, SqlValue::text(decision_id)))
                                 .build();
    auto hosts = TAMSEL_TRY(connection->collect<DecisionHost>(select, decision_host_from_row));
    // The query sets no order, so the rows are sorted here to give the same list on every call: by
    // host, then by the role's enumeration value rather than its stored word, then by DNS answer.
    std::stable_sort(hosts.begin(), hosts.end(), [](const DecisionHost& a, const DecisionHost& b) {
        if (a.host != b.host) return a.host < b.host;
        if (a.role != b.role) return a.role < b.role;
        return dns_rank(a.dns_blocked) < dns_rank(b.dns_blocked);
    });
    return hosts;
}

}  // namespace tamsel::store
