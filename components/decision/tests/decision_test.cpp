#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "decision_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/sql/sql.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/dns_verdicts.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/media.hpp"

namespace tamsel::decision {
namespace {

using namespace std::chrono_literals;
using protocol::ApiErrorCode;
using protocol::Reason;
using protocol::Verdict;
using testing::classify_request;
using testing::DecisionFixture;
using testing::picture;

constexpr std::string_view k_media = "https://cdn.example.net/pics/a.png";
constexpr std::string_view k_media_host = "cdn.example.net";

std::string key_of(int n) {
    std::string key = "0123456789abcdef0123456789abcdef";
    key.back() = "0123456789abcdef"[n & 0xf];
    return key;
}

protocol::FeedbackRequest hide(const std::string& image, std::string_view media_url, int key) {
    protocol::FeedbackRequest request;
    request.protocol_version = 1;
    request.idempotency_key = key_of(key);
    request.action = protocol::FeedbackAction::Block;
    request.image_sha256 = protocol::protocol_sha256_hex(image);
    request.media_url = std::string(media_url);
    request.page_url = "https://pages.example.org/post/1";
    return request;
}

MarkRequest mark_of(const std::string& image, std::string_view media_url, int key) {
    MarkRequest request;
    request.metadata.protocol_version = 1;
    request.metadata.idempotency_key = key_of(key);
    request.metadata.image_sha256 = protocol::protocol_sha256_hex(image);
    request.metadata.media_url = std::string(media_url);
    request.metadata.page_url = "https://pages.example.org/post/1";
    request.image = image;
    return request;
}

protocol::ClassifyResponse classify(DecisionFixture& f, const std::string& image,
                                    std::string_view media_url = k_media) {
    auto outcome = decide(*f.service, classify_request(image, std::string(media_url)));
    EXPECT_TRUE(outcome.has_value());
    return outcome ? *outcome : protocol::ClassifyResponse{};
}

// How many rows each table the bodies write holds.
std::vector<std::int64_t> table_rows(store::Store& store) {
    auto connection = store.checkout_connection();
    std::vector<std::int64_t> counts;
    const auto count = [&](sql::Statement statement) {
        auto rows = connection->get().first<std::int64_t>(statement,
                                                          [](const sql::Row& row) { return row.int64(0); });
        counts.push_back(rows && *rows ? **rows : -1);
    };
    count(sql::Statement().sql("SELECT COUNT(*) FROM media_assets"));
    count(sql::Statement().sql("SELECT COUNT(*) FROM image_decisions"));
    count(sql::Statement().sql("SELECT COUNT(*) FROM url_observations"));
    count(sql::Statement().sql("SELECT COUNT(*) FROM feedback_events"));
    count(sql::Statement().sql("SELECT COUNT(*) FROM manual_overrides"));
    count(sql::Statement().sql("SELECT COUNT(*) FROM safe_marks"));
    return counts;
}

TEST(DecisionBody, FirstClassifyRecordsTheDecisionAndARepeatReusesIt) {
    DecisionFixture f;
    const std::string image = picture(1);
    const protocol::ClassifyResponse first = classify(f, image);
    EXPECT_EQ(first.verdict, Verdict::Allow);
    EXPECT_EQ(first.reason, Reason::MarqoClearlySfw);
    ASSERT_TRUE(first.ticket.has_value());
    EXPECT_EQ(first.ticket->ttl_seconds, k_max_ticket_seconds);
    EXPECT_FALSE(first.ticket->scrutiny_bound);
    EXPECT_EQ(first.ticket->url_tag.size(), 10U);
    ASSERT_TRUE(first.ticket->phash.has_value());
    EXPECT_EQ(first.ticket->phash->size(), 16U);

    auto stored = store::latest_decision_for_media(*f.store, domain::sha256_of(image));
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->decision.reason(), Reason::MarqoClearlySfw);

    const protocol::ClassifyResponse repeat = classify(f, image);
    EXPECT_EQ(repeat, first);
    EXPECT_EQ(f.models->marqo_runs.load(), 1);
}

TEST(DecisionBody, ACleanDecisionIsReusedOnlyInItsOwnPageContext) {
    DecisionFixture f;
    f.models->marqo_score = 0.3F;  // past the clear allow: the full cascade runs
    const std::string image = picture(2);
    const auto titled = [&](std::string title) {
        protocol::ClassifyMetadata metadata = testing::metadata_for(image, std::string(k_media));
        metadata.context.title = std::move(title);
        return check_classify(std::move(metadata), image);
    };
    ClassifyRequest request = titled("holiday");
    auto first = decide(*f.service, request, 6);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, Reason::CleanAfterFullCascade);
    // The models ran for a request of priority 6.
    EXPECT_EQ(f.models->last_priority.load(), 6);
    ASSERT_TRUE(first->ticket);
    EXPECT_TRUE(first->ticket->scrutiny_bound);

    auto same = decide(*f.service, request);
    ASSERT_TRUE(same);
    EXPECT_EQ(f.models->nudenet_runs.load(), 1);

    request = titled("another page");
    auto other = decide(*f.service, request);
    ASSERT_TRUE(other);
    EXPECT_EQ(f.models->nudenet_runs.load(), 2);
}

TEST(DecisionBody, ReuseIsRefusedOnceWhatTheDecisionRestsOnChanged) {
    struct Row {
        const char* name;
        std::function<void(DecisionFixture&, const std::string&)> change;
        Reason expected;
    };
    const std::vector<Row> rows{
        {"a manual block of the image",
         [](DecisionFixture& f, const std::string& image) {
             ASSERT_TRUE(record_feedback_request(*f.service, hide(image, k_media, 1)));
         },
         Reason::ManualBlock},
        {"a new epoch",
         [](DecisionFixture& f, const std::string&) {
             f.service->dns().set_resolver(domain::ResolverChoice::CloudflareFamily);
         },
         Reason::MarqoClearlySfw},
        {"a host now blocked",
         [](DecisionFixture& f, const std::string&) {
             store::put_verdict(*f.store, k_media_host, domain::ResolverChoice::AdguardFamily,
                                static_cast<std::uint64_t>(testing::k_start_time.count() / 1000), true);
         },
         Reason::DnsBlockedDomain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecisionFixture f;
        const std::string image = picture(3);
        ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
        row.change(f, image);
        const protocol::ClassifyResponse after = classify(f, image);
        EXPECT_EQ(after.reason, row.expected);
        // Only the new epoch runs the models again: a block answers before them.
        EXPECT_EQ(f.models->marqo_runs.load(), row.expected == Reason::MarqoClearlySfw ? 2 : 1);
    }
}

TEST(DecisionBody, AHideBlocksTheImageAndItsNearDuplicatesAndAnUndoRestoresTheAnswer) {
    DecisionFixture f;
    const std::string image = picture(4);
    const std::string near = picture(4, 3);
    ASSERT_NE(image, near);
    const auto hash_of = [](const std::string& bytes) {
        auto decoded = imaging::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            decision_decode_limits());
        return imaging::perceptual_hash_of_image(*decoded)->value;
    };
    ASSERT_LE(std::popcount(hash_of(image) ^ hash_of(near)), 4);
    ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    auto hidden = record_feedback_request(*f.service, hide(image, k_media, 2));
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->evict.has_value());

    const protocol::ClassifyResponse blocked = classify(f, image);
    EXPECT_EQ(blocked.reason, Reason::ManualBlock);
    ASSERT_TRUE(blocked.ticket);
    EXPECT_EQ(blocked.ticket->ttl_seconds, k_max_ticket_seconds);
    EXPECT_EQ(classify(f, near, "https://other.example.net/copy.png").reason, Reason::ManualBlock);

    protocol::FeedbackUndoRequest undo{.protocol_version = 1, .idempotency_key = key_of(2)};
    auto undone = undo_feedback_request(*f.service, undo);
    ASSERT_TRUE(undone);
    ASSERT_TRUE(undone->epoch);
    EXPECT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);

    // The undo counted one block; its repeat counts none.
    auto again = undo_feedback_request(*f.service, undo);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->duplicate);
    EXPECT_EQ(again->epoch->blocks, undone->epoch->blocks);
}

// The picture of `seed` with its top-left cell shifted in brightness until its perceptual hash is
// exactly `bits` away from the plain picture's; empty when no shift gives that distance.
// A picture with enough texture that a small patch moves its perceptual hash by only a few bits;
// the patch at (x0, y0) is shifted in brightness by `shift`.
std::string textured(std::uint32_t x0 = 0, std::uint32_t y0 = 0, int shift = 0) {
    return testing::grey_png(64, 64, [&](std::uint32_t x, std::uint32_t y) {
        int value =
            static_cast<int>((x * 37 + y * 11 + (x * y) % 23) % 200) / 2 + static_cast<int>(x * 2 + y);
        if (x >= x0 && x < x0 + 2 && y >= y0 && y < y0 + 2) value += shift;
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    });
}

// A patched textured picture whose hash is exactly `bits` from the plain one's; empty if none is.
std::string textured_at_distance(int bits) {
    const auto hash_of = [](const std::string& bytes) {
        auto decoded = imaging::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            decision_decode_limits());
        return imaging::perceptual_hash_of_image(*decoded)->value;
    };
    const std::uint64_t plain = hash_of(textured());
    for (std::uint32_t cell = 0; cell < 64; ++cell) {
        for (int shift = -60; shift <= 60; shift += 15) {
            std::string candidate = textured((cell % 8) * 8, (cell / 8) * 8, shift);
            if (std::popcount(hash_of(candidate) ^ plain) == bits) return candidate;
        }
    }
    return {};
}

// A hide covers the image wherever its bytes come from: an earlier allow of the same bytes, or of a
// near duplicate within four bits, is never handed back once the image is hidden. (The median
// threshold of the hash moves bits in pairs, so the nearest picture past four bits is six away.)
TEST(DecisionBody, AHiddenImageStaysHiddenWhenItsBytesComeFromAnotherAddress) {
    constexpr std::string_view k_other_media = "https://mirror.example.com/copies/b.png";
    constexpr std::string_view k_other_page = "https://elsewhere.example.com/thread/9";
    struct Row {
        const char* name;
        std::string bytes;
        std::string_view media_url;
        Reason expected;
    };
    const std::string image = textured();
    const std::vector<Row> rows{
        {"the same bytes from another address", image, k_other_media, Reason::ManualBlock},
        {"other bytes four bits away at the same address", textured_at_distance(4), k_media,
         Reason::ManualBlock},
        {"other bytes four bits away from another address", textured_at_distance(4), k_other_media,
         Reason::ManualBlock},
        {"other bytes six bits away from another address", textured_at_distance(6), k_other_media,
         Reason::MarqoClearlySfw},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty()) << "no picture at the distance this row needs";
        ASSERT_FALSE(row.media_url == k_media && row.bytes == image);
        DecisionFixture f;
        // Both are decided and stored while nothing is hidden, so either could be reused.
        ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
        auto earlier = decide(
            *f.service, classify_request(row.bytes, std::string(row.media_url), std::string(k_other_page)));
        ASSERT_TRUE(earlier);
        ASSERT_EQ(earlier->verdict, Verdict::Allow);
        ASSERT_TRUE(record_feedback_request(*f.service, hide(image, k_media, 12)));
        const int runs_before = f.models->marqo_runs.load();

        auto after = decide(
            *f.service, classify_request(row.bytes, std::string(row.media_url), std::string(k_other_page)));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->reason, row.expected);
        if (row.expected == Reason::MarqoClearlySfw) {
            // Not covered by the hide: the earlier allow is reused without running the models.
            EXPECT_EQ(f.models->marqo_runs.load(), runs_before);
            continue;
        }
        EXPECT_EQ(after->verdict, Verdict::Block);
        const protocol::DecisionLookupResponse lookup = lookup_decisions(
            *f.service, {.protocol_version = 1, .entries = {{"e1", std::string(row.media_url)}}});
        ASSERT_EQ(lookup.results.size(), 1U);
        EXPECT_FALSE(lookup.results[0].ticket.has_value());
    }
}

TEST(DecisionBody, AHideAsksTheAddOnToEvictWithinFourBits) {
    DecisionFixture f;
    const std::string image = picture(13);
    ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    auto hidden = record_feedback_request(*f.service, hide(image, k_media, 13));
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->evict.has_value());
    EXPECT_EQ(hidden->evict->max_distance, 4U);
}

TEST(DecisionBody, ASafeMarkLiftsTheBlockAndAnswersWithAMarkTicket) {
    DecisionFixture f;
    const std::string image = picture(5);
    ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    ASSERT_TRUE(record_feedback_request(*f.service, hide(image, k_media, 3)));
    ASSERT_EQ(classify(f, image).reason, Reason::ManualBlock);

    auto marked = add_mark(*f.service, mark_of(image, k_media, 4));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->outcome, protocol::MarkOutcome::Added);
    const protocol::ClassifyResponse after = classify(f, image);
    EXPECT_EQ(after.verdict, Verdict::Allow);
    EXPECT_EQ(after.reason, Reason::UserMarkedSafe);
    ASSERT_TRUE(after.ticket);
    EXPECT_TRUE(after.ticket->mark_bound);
    EXPECT_LE(after.ticket->ttl_seconds, k_mark_ticket_cap_seconds);
    EXPECT_FALSE(after.ticket->phash.has_value());

    // The same mark again: already there, and the learner hears of it once.
    observe::CaptureSink events;
    auto repeat = add_mark(*f.service, mark_of(image, k_media, 4));
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->outcome, protocol::MarkOutcome::AlreadyMarked);
    auto feedback = store::feedback_events_for_profile(*f.store, k_profile_id);
    ASSERT_TRUE(feedback);
    EXPECT_EQ(
        std::count_if(feedback->begin(), feedback->end(),
                      [](const store::FeedbackEvent& e) { return e.idempotency_key == "mark:" + key_of(4); }),
        1);
}

TEST(DecisionBody, AMarkedUrlIsFoundByLookupUntilItsLinkIsADayOld) {
    DecisionFixture f;
    const std::string image = picture(6);
    ASSERT_TRUE(add_mark(*f.service, mark_of(image, k_media, 5)));
    protocol::DecisionLookupRequest lookup{.protocol_version = 1, .entries = {{"e1", std::string(k_media)}}};
    // The media host has to be known clean before anything answers for it.
    (void)f.service->dns().lookup_hosts(std::vector<std::string>{std::string(k_media_host)});

    struct Row {
        std::chrono::seconds after;
        std::optional<std::uint32_t> at_most;
    };
    for (const Row row : {Row{0s, 86'400}, Row{23h, 3'600}, Row{1h, std::nullopt}}) {
        SCOPED_TRACE(row.after.count());
        f.advance(row.after);
        const protocol::DecisionLookupResponse answer = lookup_decisions(*f.service, lookup);
        ASSERT_EQ(answer.results.size(), 1U);
        EXPECT_EQ(answer.results[0].id, "e1");
        if (!row.at_most) {
            EXPECT_FALSE(answer.results[0].ticket.has_value());
            continue;
        }
        ASSERT_TRUE(answer.results[0].ticket.has_value());
        EXPECT_TRUE(answer.results[0].ticket->mark_bound);
        EXPECT_LE(answer.results[0].ticket->ttl_seconds, *row.at_most);
        EXPECT_GT(answer.results[0].ticket->ttl_seconds, 0U);
    }

    const protocol::DecisionLookupResponse never = lookup_decisions(
        *f.service, {.protocol_version = 1, .entries = {{"e2", "https://cdn.example.net/never.png"}}});
    ASSERT_EQ(never.results.size(), 1U);
    EXPECT_FALSE(never.results[0].ticket.has_value());
}

TEST(DecisionBody, AnEarlierDecisionIsFoundByLookupWithinItsFreshness) {
    DecisionFixture f;
    const std::string image = picture(7);
    ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    protocol::DecisionLookupRequest lookup{.protocol_version = 1, .entries = {{"e1", std::string(k_media)}}};
    auto answer = lookup_decisions(*f.service, lookup);
    ASSERT_TRUE(answer.results[0].ticket.has_value());
    EXPECT_FALSE(answer.results[0].ticket->mark_bound);

    // Three days on, the verdicts the ticket rests on have four days left; after seven, none.
    f.advance(72h);
    answer = lookup_decisions(*f.service, lookup);
    ASSERT_TRUE(answer.results[0].ticket.has_value());
    EXPECT_EQ(answer.results[0].ticket->ttl_seconds, k_max_ticket_seconds - 3 * 86'400);
    f.advance(96h);
    answer = lookup_decisions(*f.service, lookup);
    EXPECT_FALSE(answer.results[0].ticket.has_value());
}

TEST(DecisionBody, BadInputGetsItsErrorAndWritesNothing) {
    DecisionFixture f;
    const std::string image = picture(8);
    ASSERT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    const std::vector<std::int64_t> before = table_rows(*f.store);

    struct Row {
        const char* name;
        ClassifyRequest request;
        ApiErrorCode code;
    };
    protocol::ClassifyMetadata other_digest = testing::metadata_for(image, std::string(k_media));
    other_digest.image_sha256 = protocol::protocol_sha256_hex("other bytes");
    ClassifyRequest wrong_digest = check_classify(std::move(other_digest), image);
    ClassifyRequest empty = classify_request("", std::string(k_media));
    const std::string oversized(k_image_limit + 1, 'x');
    ClassifyRequest too_large = classify_request(oversized, std::string(k_media));
    ClassifyRequest credentials =
        classify_request(image, std::string(k_media), "https://someone:secret@pages.example.org/post/1");
    for (const Row& row : {Row{"a digest of other bytes", wrong_digest, ApiErrorCode::InvalidRequest},
                           Row{"no image", empty, ApiErrorCode::InvalidRequest},
                           Row{"one byte past the limit", too_large, ApiErrorCode::PayloadTooLarge},
                           Row{"a page URL with user info", credentials, ApiErrorCode::InvalidRequest}}) {
        SCOPED_TRACE(row.name);
        auto outcome = decide(*f.service, row.request);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, row.code);
        EXPECT_FALSE(outcome.error().retryable);
    }
    MarkRequest bad_mark = mark_of(image, k_media, 6);
    bad_mark.metadata.image_sha256 = protocol::protocol_sha256_hex("other bytes");
    EXPECT_FALSE(add_mark(*f.service, bad_mark));
    EXPECT_FALSE(add_mark(*f.service, mark_of(image, "https://someone:secret@cdn.example.net/a.png", 6)));
    protocol::FeedbackRequest credentials_hide = hide(image, k_media, 8);
    credentials_hide.page_url = "https://someone@pages.example.org/";
    EXPECT_FALSE(record_feedback_request(*f.service, credentials_hide));
    auto unknown = undo_feedback_request(*f.service, {.protocol_version = 1, .idempotency_key = key_of(9)});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, ApiErrorCode::InvalidRequest);
    auto reason = set_feedback_reason_request(
        *f.service,
        {.protocol_version = 1, .idempotency_key = key_of(9), .reason = domain::FeedbackReason::Pornography});
    EXPECT_FALSE(reason);

    EXPECT_EQ(table_rows(*f.store), before);
}

TEST(DecisionBody, AnImageThatDoesNotDecodeConcealsAndIsRecordedAsUndecoded) {
    DecisionFixture f;
    const std::string junk = "not an image at all";
    const protocol::ClassifyResponse answer = classify(f, junk);
    EXPECT_EQ(answer.verdict, Verdict::Conceal);
    EXPECT_EQ(answer.reason, Reason::EvidenceUnavailable);
    EXPECT_FALSE(answer.ticket.has_value());
    EXPECT_EQ(f.models->marqo_runs.load(), 0);
    // The image port fails with why the bytes were not decoded, which the stored trace keeps.
    auto recorded = store::latest_decision_for_media(*f.store, domain::sha256_of(junk));
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(recorded->has_value());
    const domain::StageRecord* marqo = domain::stage_record_of((*recorded)->decision, domain::Stage::Marqo);
    ASSERT_NE(marqo, nullptr);
    const auto undecodable = imaging::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), decision_decode_limits());
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(marqo->outcome,
              (domain::StageOutcome{domain::Failed{{imaging::to_string(undecodable.error())}}}));

    // While the models cannot run, the same answer is a retryable failure and nothing is recorded.
    f.models->runnable = false;
    const std::string other = junk + "!";
    auto refused = decide(*f.service, classify_request(other, std::string(k_media)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (protocol::ApiError{ApiErrorCode::Internal, true}));
    auto stored = store::latest_decision_for_media(*f.store, domain::sha256_of(other));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->has_value());
}

TEST(DecisionBody, ADecisionWriteThatFailsOnceIsRetriedAndLands) {
    DecisionFixture f;
    ASSERT_TRUE(read_epoch(*f.service));
    const std::string image = picture(9);
    {
        // Another writer holds the database while the decision is recorded.
        auto holder = f.store->checkout_connection();
        ASSERT_TRUE(holder);
        ASSERT_TRUE(holder->get().execute_script("BEGIN IMMEDIATE"));
        observe::CaptureSink events;
        EXPECT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
        EXPECT_EQ(events.count("db.write_failed"), 1U);
        // The health record gets the decision write's own fault.
        const auto failed = events.last("db.write_failed");
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->fields.at("cause").as_text().rfind("database/DECISION_WRITE_FAILED: ", 0), 0U)
            << failed->fields.at("cause").as_text();
        ASSERT_TRUE(holder->get().execute_script("COMMIT"));
    }
    f.spawner.join();
    EXPECT_EQ(f.spawner.names, std::vector<std::string>{std::string(k_retry_thread_name)});
    EXPECT_EQ(f.service->pending_retries->load(), 0U);
    auto stored = store::latest_decision_for_media(*f.store, domain::sha256_of(image));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->has_value());
}

TEST(DecisionBody, EachFailingWritePathLeavesItsCauseOncePerEpisode) {
    DecisionFixture f;
    ASSERT_TRUE(read_epoch(*f.service));
    const std::string image = picture(12);
    observe::CaptureSink events;
    const auto write_causes = [&] {
        std::vector<std::string> causes;
        for (const auto& record : events.records())
            if (record.event == "db.write_failed") causes.emplace_back(record.fields.at("cause").as_text());
        return causes;
    };
    const std::string locked = "database/QUERY: database query failed: database is locked";
    {
        // Another writer holds the database: every write fails as on a full disk.
        auto holder = f.store->checkout_connection();
        ASSERT_TRUE(holder);
        ASSERT_TRUE(holder->get().execute_script("BEGIN IMMEDIATE"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            auto hidden = record_feedback_request(*f.service, hide(image, k_media, 20 + attempt));
            ASSERT_FALSE(hidden);
            EXPECT_EQ(hidden.error(), (protocol::ApiError{ApiErrorCode::Internal, true}));
            auto marked = add_mark(*f.service, mark_of(image, k_media, 22 + attempt));
            ASSERT_FALSE(marked);
            EXPECT_EQ(marked.error(), (protocol::ApiError{ApiErrorCode::Internal, true}));
        }
        EXPECT_EQ(write_causes(), (std::vector<std::string>{locked, locked}));
        EXPECT_TRUE(f.faults->write_failing());
        ASSERT_TRUE(holder->get().execute_script("COMMIT"));
    }
    // A write that lands ends the episode.
    ASSERT_TRUE(record_feedback_request(*f.service, hide(image, k_media, 24)));
    EXPECT_FALSE(f.faults->write_failing());
}

TEST(DecisionBody, APermanentWriteFailureIsReportedAndNotRetried) {
    DecisionFixture f;
    const std::string image = picture(10);
    // The image is on record with another length: recording it again contradicts the store.
    store::MediaAsset wrong;
    wrong.sha256 = domain::sha256_of(image);
    wrong.byte_len = image.size() + 1;
    ASSERT_TRUE(store::record_media_asset(*f.store, wrong));

    observe::CaptureSink events;
    EXPECT_EQ(classify(f, image).reason, Reason::MarqoClearlySfw);
    EXPECT_EQ(events.count("db.write_failed"), 1U);
    EXPECT_EQ(f.spawner.spawned(), 0U);
    EXPECT_EQ(f.service->pending_retries->load(), 0U);
}

TEST(DecisionBody, RetriesBeyondTheBoundAreDropped) {
    DecisionFixture f;
    *f.service->pending_retries = k_max_pending_retries;
    observe::CaptureSink events;
    retry_decision_write(*f.service, store::MediaAsset{}, domain::Decision{}, std::nullopt);
    EXPECT_EQ(f.spawner.spawned(), 0U);
    EXPECT_EQ(f.service->pending_retries->load(), k_max_pending_retries);
    // Dropped as such: the failure is already on the health record, and no swallow is reported.
    EXPECT_EQ(events.count("observe.swallowed"), 0U);
}

TEST(DecisionBody, ARetryThatNeverStartsGivesItsPlaceBack) {
    DecisionFixture f;
    DecisionServiceParts parts = f.service->parts();
    parts.spawn = [](const std::string&, std::function<void()>) {};  // the job is dropped unrun
    DecisionService refusing(std::move(parts));
    refusing.pending_retries->store(3);
    retry_decision_write(refusing, store::MediaAsset{}, domain::Decision{}, std::nullopt);
    EXPECT_EQ(refusing.pending_retries->load(), 3U);
}

TEST(DecisionBody, OnlyPassingTroubleIsRetriedAndAFullDiskIsPassing) {
    using store::StoreErrorCode;
    const struct Row {
        StoreErrorCode code;
        const char* message;
        bool transient;
    } rows[] = {
        {StoreErrorCode::Query, "database is locked", true},
        {StoreErrorCode::Query, "database table is locked", true},
        {StoreErrorCode::Query, "disk I/O error", true},
        {StoreErrorCode::Query, "database or disk is full", true},
        {StoreErrorCode::Pool, "timed out waiting for a connection", true},
        {StoreErrorCode::Connection, "unable to open database file", true},
        {StoreErrorCode::Query, "UNIQUE constraint failed: decisions.decision_id", false},
        {StoreErrorCode::Conflict, "the image is on record with another length", false},
        {StoreErrorCode::Invalid, "database or disk is full", false},
        {StoreErrorCode::Corrupt, "a stored value failed its check", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(
            is_transient(store::StoreError{.code = row.code, .message = row.message, .known_version = {}}),
            row.transient);
    }
}

}  // namespace
}  // namespace tamsel::decision

namespace tamsel::decision {
namespace {

TEST(SafeMarks, AMarkIsStoredWhateverTheBytesAndTeachesTheLearnerFromAFreshCascade) {
    struct Row {
        const char* name;
        std::string image;
        bool decodes;
    };
    for (const Row& row : {Row{"a picture never classified", picture(11), true},
                           Row{"bytes that do not decode", "no picture here", false}}) {
        SCOPED_TRACE(row.name);
        DecisionFixture f;
        f.models->marqo_score = 0.6F;  // broad NSFW: the feature the learner should hear of
        auto marked = add_mark(*f.service, mark_of(row.image, k_media, 7));
        ASSERT_TRUE(marked);
        EXPECT_EQ(marked->outcome, protocol::MarkOutcome::Added);
        ASSERT_TRUE(marked->epoch);
        auto events = store::feedback_events_for_profile(*f.store, k_profile_id);
        ASSERT_TRUE(events);
        ASSERT_EQ(events->size(), 1U);
        EXPECT_EQ(events->front().idempotency_key, "mark:" + key_of(7));
        EXPECT_EQ(events->front().subject.features.contains(domain::Feature::BroadNsfw), row.decodes);
        EXPECT_EQ(f.models->marqo_runs.load(), row.decodes ? 1 : 0);
    }
}

}  // namespace
}  // namespace tamsel::decision
