/*
 * Runs the decision service's free functions for epochs, leases, feedback, site snapshots, link
 * checks and tickets against a DecisionFixture, and checks both their answers and the events they
 * emit. A test often writes to the fixture's store directly, to set up a state that the service
 * then has to find through its own reads. Time is moved by hand, so expiry can be checked at an
 * exact second. A CaptureSink is created just before the calls whose events are counted. Tests
 * that need a fixture build their own, some of them one per row, so that stored verdicts or
 * dropped tables do not leak into the next case. The small text parsers are tested from tables
 * without a fixture.
 */
#include "tamsel/store/epoch.hpp"

#include <gtest/gtest.h>

#include "decision_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/store/dns_verdicts.hpp"
#include "tamsel/store/feedback.hpp"

namespace tamsel::decision {
namespace {

using namespace std::chrono_literals;
using protocol::ApiErrorCode;
using testing::DecisionFixture;

TEST(DecisionEpoch, AFreshStoreAdoptsTheRegimeAndAResolverChangeAdvancesItOnce) {
    DecisionFixture f;
    // The counter is read from the store before the service reads it. Equality below then shows
    // that the service's first read took over the stored value and did not count an advance.
    auto stored = store::read_decision_epoch(*f.store);
    ASSERT_TRUE(stored);
    observe::CaptureSink events;
    auto first = read_epoch(*f.service);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->counter, stored->counter);
    EXPECT_EQ(events.count("daemon.epoch_advanced"), 0U);
    // A second read with nothing changed must equal the first as a whole, so reading alone never
    // moves an epoch.
    EXPECT_EQ(read_epoch(*f.service), first);

    // The resolver is one of the inputs that decisions depend on, so changing it has to move the
    // epoch.
    f.service->dns().set_resolver(domain::ResolverChoice::OpendnsFamilyshield);
    auto second = read_epoch(*f.service);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->counter, first->counter + 1);
    // The counter carries the change while the lineage stays as it was. The epoch's lineage field
    // is therefore not something that varies with the resolver, unlike the output of lineage_text
    // below.
    EXPECT_EQ(second->lineage, first->lineage);
    // The sink has been open since before the first read, so this one event covers the adoption,
    // the repeated read and the change together.
    EXPECT_EQ(events.count("daemon.epoch_advanced"), 1U);
    EXPECT_EQ(read_epoch(*f.service), second);
}

TEST(DecisionEpoch, TheLineageTextNamesEveryInput) {
    // The four short parts are easy to find again in the text: M, N and T stand behind marqo=,
    // nudenet= and minilm=, and F stands between the brackets of text=[F].
    const LineageParts parts{"M", "N", "T", "F"};
    const std::string text = lineage_text(parts, domain::ResolverChoice::CleanbrowsingFamily, std::nullopt);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The value after extraction= is left open. Field order, separators and number formats are all
    // fixed here: a change to any of them gives a different text for the same inputs.
    EXPECT_EQ(text.rfind("regime=1;protocol=1;resolver=CleanBrowsingFamily;marqo=M;nudenet=N;minilm=T;"
                         "bands=0.5,0.15,0.25,0.85,4;text=[F];counting=counting-v1,3,8,2,1;"
                         "marks=marks-v1-dns-first,86400;personalization_model=None;extraction=",
                         0),
              0U);
    // An absent model is written None and a present one Some(m1). The semicolons in the search
    // string make sure the whole field matches, not a longer id that begins with m1.
    EXPECT_NE(lineage_text(parts, domain::ResolverChoice::Off, std::string("m1"))
                  .find(";personalization_model=Some(m1);"),
              std::string::npos);
    // Only the first part differs, M2 against M, so the two texts can differ only through that
    // input.
    EXPECT_NE(lineage_text({"M2", "N", "T", "F"}, domain::ResolverChoice::Off, std::nullopt),
              lineage_text(parts, domain::ResolverChoice::Off, std::nullopt));
}

TEST(DecisionEpoch, TheShowUndecidedSettingMovesItsCounterOnlyWhenItChanges) {
    DecisionFixture f;
    auto hidden = read_epoch(*f.service);
    ASSERT_TRUE(hidden);
    // The fixture starts with the setting off, which is why switching it on counts as a change.
    f.service->set_show_undecided_images(true);
    auto shown = read_epoch(*f.service);
    ASSERT_TRUE(shown);
    // The setting has a counter of its own, undecided, next to the epoch's main counter.
    EXPECT_EQ(shown->undecided, hidden->undecided + 1);
    EXPECT_EQ(read_epoch(*f.service)->undecided, shown->undecided);
}

TEST(DecisionEpoch, TheLeaseAnswersFromItsCacheForFiveSeconds) {
    DecisionFixture f;
    // cached_lease never goes to the store for an epoch, so it has nothing to answer with until a
    // first lease has read one.
    EXPECT_FALSE(cached_lease(*f.service).has_value()) << "no epoch read yet";
    auto first = lease(*f.service);
    ASSERT_TRUE(first);
    // The span is given in milliseconds: 5000 is the 4 s and the 1 s that the test advances below.
    EXPECT_EQ(first->lease_ms, 5000U);
    ASSERT_TRUE(first->cache_policy);
    EXPECT_EQ(first->cache_policy->unpromised_trust_seconds, 86'400U);
    EXPECT_EQ(first->cache_policy->rotating_trust_seconds, 86'400U);
    EXPECT_FALSE(first->paused);

    // A change counted behind the service's back is seen once the lease's span is over.
    ASSERT_TRUE(store::count_undecided_in_epoch(*f.store, true));
    f.advance(4s);
    // At 4 s the cached epoch is still in use, so the change in the store stays unseen. This
    // answer must not restart the span either, or the cache would still be fresh one second later.
    EXPECT_EQ(lease(*f.service)->epoch, first->epoch);
    // Without the store, the same answer while the epoch is fresh, and none once it is not.
    EXPECT_EQ(cached_lease(*f.service), first.value());
    // This brings the total to exactly 5 s since the epoch was read. The end of the span is
    // exclusive: at 5 s the cached answer is already gone.
    f.advance(1s);
    EXPECT_FALSE(cached_lease(*f.service).has_value());
    // With the span over, lease reads the store again and finds the one change made there at the
    // start. The same read fills the cache for the two pause checks below.
    EXPECT_EQ(lease(*f.service)->epoch.undecided, first->epoch.undecided + 1);

    f.paused = true;
    EXPECT_TRUE(lease(*f.service)->paused);
    EXPECT_TRUE(cached_lease(*f.service)->paused) << "the pause is read at each answer";
}

TEST(DecisionEpoch, FreshnessIsRequiredOnlyByTheThreeWords) {
    struct Row {
        std::optional<std::string_view> value;
        bool expected;
    };
    // The value is trimmed and compared without regard to case, so " On " and "TRUE\t" count.
    // Anything outside true, on and 1 leaves the requirement off, and that includes yes, the empty
    // string and an unset value.
    for (const Row row : {Row{std::nullopt, false}, Row{"true", true}, Row{" On ", true}, Row{"1", true},
                          Row{"TRUE\t", true}, Row{"yes", false}, Row{"", false}, Row{"0", false}}) {
        SCOPED_TRACE(row.value ? std::string(*row.value) : "unset");
        EXPECT_EQ(freshness_required(row.value), row.expected);
    }
}

TEST(DecisionEpoch, UrlTagsAreTenHexDigitsOfTheNormalisedUrl) {
    DecisionFixture f;
    const auto tag = url_tag("https://cdn.example.net/a.png");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->size(), 10U);
    EXPECT_EQ(tag->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Scheme and host are folded to lower case before the tag is made, so both spellings of one
    // address share a tag. Text that does not parse as a URL gets no tag at all.
    EXPECT_EQ(url_tag("HTTPS://CDN.example.net/a.png"), tag);
    EXPECT_FALSE(url_tag("not a url").has_value());
}

TEST(Feedback, ARepeatedKeyRecordsOneEventAndAReasonNeedsAHide) {
    DecisionFixture f;
    protocol::FeedbackRequest fine;
    fine.protocol_version = 1;
    fine.idempotency_key = "00000000000000000000000000000001";
    fine.action = protocol::FeedbackAction::Fine;
    fine.media_url = "https://cdn.example.net/unseen.png";
    fine.page_url = "https://pages.example.org/";
    auto first = record_feedback_request(*f.service, fine);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->duplicate);
    ASSERT_TRUE(first->epoch);
    // The identical request is sent again under the same key. It succeeds and is flagged as a
    // duplicate, so a client that retries after a lost answer does not see an error.
    auto repeat = record_feedback_request(*f.service, fine);
    ASSERT_TRUE(repeat);
    EXPECT_TRUE(repeat->duplicate);
    // The store is asked directly, since the duplicate flag alone would not prove that no second
    // row was written.
    auto events = store::feedback_events_for_profile(*f.store, k_profile_id);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 1U);

    // The key exists, but its event has the action Fine. A reason is accepted for a Block event
    // and refused for this one as an invalid request.
    auto reason = set_feedback_reason_request(*f.service, {.protocol_version = 1,
                                                           .idempotency_key = fine.idempotency_key,
                                                           .reason = domain::FeedbackReason::Pornography});
    ASSERT_FALSE(reason);
    EXPECT_EQ(reason.error().code, ApiErrorCode::InvalidRequest);

    protocol::FeedbackRequest block = fine;
    // The copy needs a key of its own: under the old key the request would be taken for a repeat
    // and the Block action would not be recorded.
    block.idempotency_key = "00000000000000000000000000000002";
    block.action = protocol::FeedbackAction::Block;
    ASSERT_TRUE(record_feedback_request(*f.service, block));
    auto given =
        set_feedback_reason_request(*f.service, {.protocol_version = 1,
                                                 .idempotency_key = block.idempotency_key,
                                                 .reason = domain::FeedbackReason::SexualizedClothing});
    ASSERT_TRUE(given);
    // The event is read back by its key to show that the reason was stored with it, not just
    // accepted.
    auto found = find_feedback_event(*f.service, block.idempotency_key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, domain::FeedbackReason::SexualizedClothing);
}

TEST(Sites, ASnapshotOfAtMostTwoHundredEntriesIsTakenIn) {
    DecisionFixture f;
    // Each entry gets a different key, such as site0.example and site1.example, so the number of
    // entries is also the number of distinct sites.
    const auto snapshot_of = [](std::size_t entries) {
        protocol::SiteSnapshot snapshot{.protocol_version = 1, .revision = 7, .entries = {}};
        for (std::size_t i = 0; i < entries; ++i)
            snapshot.entries.push_back({.key = "site" + std::to_string(i) + ".example",
                                        .scope = domain::SiteScope::Domain,
                                        .since = 1'700'000'000});
        return snapshot;
    };
    auto refused = apply_site_snapshot(*f.service, "install-1", snapshot_of(201));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ApiErrorCode::InvalidRequest);
    // A snapshot over the limit is refused whole, not cut to 200 entries: the install still stands
    // at revision 0 and not at the 7 the snapshot carried.
    auto before = site_state(*f.service, "install-1");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->revision, 0U);

    auto taken = apply_site_snapshot(*f.service, "install-1", snapshot_of(200));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->revision, 7U);
    EXPECT_TRUE(taken->turn_on.empty());
}

TEST(Sites, AFailedReadIsReportedWithItsOwnFaultAndAnsweredAsInternal) {
    const struct Row {
        const char* table;
        const char* fault;
    } rows[] = {
        {"site_override_revisions", "SITE_REVISION_READ_FAILED"},
        {"site_turn_on_requests", "SITE_REQUESTS_READ_FAILED"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.table);
        // Each row needs a new fixture, because the table dropped for the first row would still be
        // missing in the second and could fail the read there first.
        DecisionFixture f;
        {
            // The inner block ends the connection's lifetime before site_state runs, so the
            // service does its read without this test still holding one.
            auto connection = f.store->checkout_connection();
            ASSERT_TRUE(connection);
            const bool revisions = std::string_view(row.table) == "site_override_revisions";
            ASSERT_TRUE(revisions ? connection->get().execute_script("DROP TABLE site_override_revisions")
                                  : connection->get().execute_script("DROP TABLE site_turn_on_requests"));
        }
        observe::CaptureSink events;
        auto answer = site_state(*f.service, "install-1");
        ASSERT_FALSE(answer);
        // The caller learns only that the failure was internal. Which read failed is told by the
        // event's cause, which begins, for example, with "database/SITE_REVISION_READ_FAILED: ".
        EXPECT_EQ(answer.error().code, ApiErrorCode::Internal);
        const auto failed = events.last("db.read_failed");
        ASSERT_TRUE(failed);
        const std::string cause = failed->fields.at("cause").as_text();
        EXPECT_EQ(cause.rfind(std::string("database/") + row.fault + ": ", 0), 0U) << cause;
    }
}

TEST(TextChecks, VersionTriples) {
    using Triple = std::array<std::uint64_t, 3>;
    struct Row {
        std::string_view text;
        std::optional<Triple> expected;
    };
    // One to three numbers separated by dots are accepted, missing ones become 0, and each may
    // carry a plus sign. An empty piece, a lone sign, a minus, a space or a fourth number refuses
    // the whole text. A number above the 64-bit maximum is refused too, not wrapped:
    // 18446744073709551615 passes and the next one does not.
    for (const Row& row :
         {Row{"1.2.3", Triple{1, 2, 3}}, Row{"1.2", Triple{1, 2, 0}}, Row{"7", Triple{7, 0, 0}},
          Row{"+1.+2.3", Triple{1, 2, 3}}, Row{"18446744073709551615", Triple{UINT64_MAX, 0, 0}},
          Row{"18446744073709551616", std::nullopt}, Row{"1.2.3.4", std::nullopt}, Row{"1..3", std::nullopt},
          Row{"+", std::nullopt}, Row{"-", std::nullopt}, Row{"", std::nullopt}, Row{"1.2.", std::nullopt},
          Row{"1.a", std::nullopt}, Row{"-1", std::nullopt}, Row{" 1.2", std::nullopt},
          Row{"1.+", std::nullopt}, Row{"1.-2", std::nullopt}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_version_triple(row.text), row.expected);
    }
}

TEST(LinkCheck, EveryHostIsReportedOnceWithItsDispositionAndOrigin) {
    DecisionFixture f;
    // The start time is in milliseconds and verdicts are stamped in seconds, hence the division by
    // 1000. Only the blocked host is stored here; fine.example.com is left for the link check to
    // find out.
    store::put_verdict(*f.store, "blocked.example.com", domain::ResolverChoice::AdguardFamily,
                       static_cast<std::uint64_t>(testing::k_start_time.count() / 1000), true);
    protocol::LinkCheckRequest request{
        .protocol_version = 1,
        .page_origin = "https://search.example.org",
        .surface = std::nullopt,
        .entries = {{.id = "a", .hrefs = {"https://blocked.example.com/x"}, .display_urls = {}},
                    {.id = "b",
                     .hrefs = {"https://fine.example.com/y", "https://fine.example.com/z"},
                     .display_urls = {}}}};
    observe::CaptureSink events;
    const protocol::LinkCheckResponse answer = link_check(*f.service, request, 1500ms);
    // Three links lead to two hosts, and the host named twice is reported once.
    EXPECT_EQ(events.count("daemon.links_host"), 2U);
    ASSERT_EQ(answer.results.size(), 2U);
    EXPECT_EQ(answer.results[0].verdict, protocol::LinkVerdict::Block);
    EXPECT_EQ(answer.results[1].verdict, protocol::LinkVerdict::Allow);
    EXPECT_TRUE(answer.results[1].host_found);

    const std::vector<std::string> hosts{"blocked.example.com", "fine.example.com"};
    const std::vector<LinkHostVerdict> verdicts = check_link_hosts(*f.service, hosts, 1500ms);
    // Both hosts now come from the cache, although the test stored just one of them. The other got
    // there through the link_check call above.
    EXPECT_EQ(verdicts, (std::vector<LinkHostVerdict>{
                            {"blocked.example.com", HostDisposition::Blocked, HostOrigin::Cache},
                            {"fine.example.com", HostDisposition::NotBlocked, HostOrigin::Cache}}));
}

// Each entry of a result page is judged by the hosts its links lead to: a redirect of the search
// engine or a proxy by its destination, what the page only shows as text when its links name
// nothing, and a mention of the page's own site not at all.
TEST(LinkCheck, AResultPageIsJudgedByTheDestinationsOfItsLinks) {
    DecisionFixture f;
    const auto at = static_cast<std::uint64_t>(testing::k_start_time.count() / 1000);
    // The search engine's and the web cache's own hosts are stored as blocked on purpose. If a
    // redirect were judged by the host that wraps it, the rows that expect Allow would come out as
    // Block.
    for (const char* host : {"blocked.example.net", "www.google.com", "webcache.googleusercontent.com"})
        store::put_verdict(*f.store, host, domain::ResolverChoice::AdguardFamily, at, true);
    for (const char* host : {"fine.example.org", "news.example.com"})
        store::put_verdict(*f.store, host, domain::ResolverChoice::AdguardFamily, at, false);

    struct Row {
        const char* id;
        std::vector<std::string> hrefs;
        std::vector<std::string> display_urls;
        protocol::LinkVerdict verdict;
        // False when no host is left to judge, which goes together with the verdict Unknown in the
        // last row.
        bool host_found;
    };
    using protocol::LinkVerdict;
    // Each wrapper hides its destination differently. The relative /url link is resolved against
    // the page's origin, the web cache puts the host after cache: and an id, the AMP cache puts it
    // in the path after /c/s/, and the tumblr link holds it percent-encoded in z. The translation
    // proxy writes dots as hyphens, so blocked-example-net stands for blocked.example.net. A
    // display URL is read up to its host, without the › and the words after it.
    const std::vector<Row> rows{
        {"plain link", {"https://news.example.com/story"}, {}, LinkVerdict::Allow, true},
        {"plain blocked link", {"https://blocked.example.net/"}, {}, LinkVerdict::Block, true},
        {"search redirect to a blocked host",
         {"/url?sa=t&url=https://blocked.example.net/page&ved=0"},
         {},
         LinkVerdict::Block,
         true},
        {"search redirect to a clean host",
         {"https://www.google.com/url?q=https://fine.example.org/"},
         {},
         LinkVerdict::Allow,
         true},
        {"web cache",
         {"https://webcache.googleusercontent.com/search?q=cache:Ab_1:fine.example.org/p"},
         {},
         LinkVerdict::Allow,
         true},
        {"translation proxy",
         {"https://blocked-example-net.translate.goog/x?_x_tr_sl=auto"},
         {},
         LinkVerdict::Block,
         true},
        {"AMP cache",
         {"https://cdn.ampproject.org/c/s/fine.example.org/story.amp.html"},
         {},
         LinkVerdict::Allow,
         true},
        {"tumblr redirector",
         {"https://t.umblr.com/redirect?z=https%3A%2F%2Fblocked.example.net%2F"},
         {},
         LinkVerdict::Block,
         true},
        {"display URLs count only without links",
         {"https://fine.example.org/"},
         {"blocked.example.net › page"},
         LinkVerdict::Allow,
         true},
        {"display URLs only", {}, {"blocked.example.net › page"}, LinkVerdict::Block, true},
        {"a mention of the page's own site", {}, {"www.google.com › search"}, LinkVerdict::Unknown, false},
    };
    protocol::LinkCheckRequest request{.protocol_version = 1,
                                       .page_origin = "https://www.google.com",
                                       .surface = std::nullopt,
                                       .entries = {}};
    for (const Row& row : rows)
        request.entries.push_back({.id = row.id, .hrefs = row.hrefs, .display_urls = row.display_urls});

    observe::CaptureSink events;
    const protocol::LinkCheckResponse answer = link_check(*f.service, request, 1500ms);
    ASSERT_EQ(answer.results.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        // Results come back in the order of the entries, so index i of the answer belongs to row
        // i.
        EXPECT_EQ(answer.results[i].id, rows[i].id);
        EXPECT_EQ(answer.results[i].verdict, rows[i].verdict);
        EXPECT_EQ(answer.results[i].host_found, rows[i].host_found);
    }
    // The search engine's own hosts are never asked about: only the three destinations are.
    EXPECT_EQ(events.count("daemon.links_host"), 3U);
    const auto summary = events.last("daemon.links_checked");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->fields.at("entries").as_int(), rows.size());
    EXPECT_EQ(summary->fields.at("hosts").as_int(), 3U);
    // Five rows expect Block: the plain one, the search redirect, the translation proxy, the
    // tumblr link and the display URL without links.
    EXPECT_EQ(summary->fields.at("blocked").as_int(), 5U);
    EXPECT_EQ(summary->fields.at("unknown").as_int(), 1U);
    // All entries but the undecidable one get a ticket, allowed and blocked alike: 10 of the 11
    // rows.
    EXPECT_EQ(summary->fields.at("ticketed").as_int(), rows.size() - 1);
    EXPECT_EQ(events.count("daemon.links_deadline"), 0U);
}

// A check that runs past its budget and the slack after it is reported as late, with the hosts it
// had, instead of as a finished batch.
TEST(LinkCheck, ALateCheckReportsItsDeadline) {
    DecisionFixture f;
    // The clock jumps from inside the query, so the check starts in time and is late when the
    // answer arrives: 2000 ms against a budget of 1500 ms.
    f.transport->on_query = [&] { f.clock->advance(2s); };
    protocol::LinkCheckRequest request{
        .protocol_version = 1,
        .page_origin = "https://pages.example.org",
        .surface = std::nullopt,
        .entries = {{.id = "a", .hrefs = {"https://slow.example.com/"}, .display_urls = {}}}};
    observe::CaptureSink events;
    const protocol::LinkCheckResponse answer = link_check(*f.service, request, 1500ms);
    // Being late does not lose the entry: the caller still gets one result for it.
    ASSERT_EQ(answer.results.size(), 1U);
    const auto late = events.last("daemon.links_deadline");
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->fields.at("budget_ms").as_int(), 1500U);
    EXPECT_EQ(late->fields.at("hosts").as_int(), 1U);
    // The two closing events exclude each other. A check that ends in time reports links_checked
    // and no links_deadline, as the test above shows.
    EXPECT_EQ(events.count("daemon.links_checked"), 0U);
}

}  // namespace
}  // namespace tamsel::decision

namespace tamsel::decision {
namespace {

TEST(Tickets, EachReasonGetsItsTicketOnlyWhileItsConditionsHold) {
    using domain::Reason;
    using domain::Verdict;
    struct Row {
        const char* name;
        Verdict verdict;
        Reason reason;
        bool show_undecided = false;
        bool models_ready = true;
        bool paused = false;
        bool with_epoch = true;
        // Left empty, it means that no ticket may be given for the row.
        std::optional<std::uint32_t> ttl{};
    };
    // The full lifetime is 604800 seconds, which is seven days. An undecided image gets a ticket
    // only while such images are hidden and the models are ready, since either condition can
    // change the outcome. A block by text signal also gets none while the models load. A pause or
    // a missing epoch withholds the ticket even from a manual block.
    const std::vector<Row> rows{
        {.name = "manual block", .verdict = Verdict::Block, .reason = Reason::ManualBlock, .ttl = 604'800},
        {.name = "exposed anatomy",
         .verdict = Verdict::Block,
         .reason = Reason::NudenetExposedAnatomy,
         .ttl = 604'800},
        {.name = "undecided, hidden",
         .verdict = Verdict::Conceal,
         .reason = Reason::Undecided,
         .ttl = 604'800},
        {.name = "undecided, shown",
         .verdict = Verdict::Conceal,
         .reason = Reason::Undecided,
         .show_undecided = true},
        {.name = "undecided, models loading",
         .verdict = Verdict::Conceal,
         .reason = Reason::Undecided,
         .models_ready = false},
        {.name = "text signal, models loading",
         .verdict = Verdict::Block,
         .reason = Reason::MarqoNsfwWithTextSignal,
         .models_ready = false},
        {.name = "a blocked host",
         .verdict = Verdict::Block,
         .reason = Reason::DnsBlockedDomain,
         .ttl = 604'800},
        {.name = "evidence unavailable", .verdict = Verdict::Conceal, .reason = Reason::EvidenceUnavailable},
        {.name = "paused", .verdict = Verdict::Block, .reason = Reason::ManualBlock, .paused = true},
        {.name = "no epoch", .verdict = Verdict::Block, .reason = Reason::ManualBlock, .with_epoch = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecisionFixture f;
        f.service->set_show_undecided_images(row.show_undecided);
        f.paused = row.paused;
        if (!row.models_ready) f.models->set_states({{"marqo", 1, false}});
        // Stored at the start time, this verdict has age 0, so the blocked host row gets the full
        // lifetime.
        store::put_verdict(*f.store, "blocked.example.com", domain::ResolverChoice::AdguardFamily,
                           static_cast<std::uint64_t>(testing::k_start_time.count() / 1000), true);
        domain::SubjectSnapshot subject;
        subject.media_url = "https://cdn.example.net/a.png";
        subject.hosts = {{"blocked.example.com", domain::HostRole::Linked}};
        const std::optional<protocol::Epoch> epoch =
            row.with_epoch ? std::optional<protocol::Epoch>(protocol::Epoch{.lineage = "l", .counter = 1})
                           : std::nullopt;
        const auto ticket = block_ticket(*f.service, TicketBasis{epoch, subject}, row.verdict, row.reason);
        ASSERT_EQ(ticket.has_value(), row.ttl.has_value());
        if (!ticket) continue;
        EXPECT_EQ(ticket->ttl_seconds, *row.ttl);
        EXPECT_FALSE(ticket->scrutiny_bound);
        EXPECT_FALSE(ticket->mark_bound);
        // The ticket carries the epoch of its basis unchanged, not one read anew from the service.
        EXPECT_EQ(ticket->epoch, *epoch);
    }
}

TEST(Tickets, AnAllowTicketLastsAsLongAsTheCleanVerdictsOfItsHosts) {
    DecisionFixture f;
    const std::uint64_t now = static_cast<std::uint64_t>(testing::k_start_time.count() / 1000);
    store::put_verdict(*f.store, "old.example.com", domain::ResolverChoice::AdguardFamily, now - 86'400,
                       false);
    store::put_verdict(*f.store, "new.example.com", domain::ResolverChoice::AdguardFamily, now, false);
    domain::SubjectSnapshot subject;
    subject.media_url = "https://cdn.example.net/a.png";
    // The newer host comes first, so taking the first host's remainder would give 604800 and fail.
    // The oldest verdict has to decide.
    subject.hosts = {{"new.example.com", domain::HostRole::Linked},
                     {"old.example.com", domain::HostRole::Linked}};
    const std::optional<protocol::Epoch> epoch = protocol::Epoch{.lineage = "l", .counter = 1};
    const auto clean =
        allow_ticket(*f.service, TicketBasis{epoch, subject}, domain::Reason::CleanAfterFullCascade);
    ASSERT_TRUE(clean);
    // The older verdict has used up one day of its seven: 604800 - 86400 = 518400 seconds remain.
    EXPECT_EQ(clean->ttl_seconds, 604'800U - 86'400U);
    EXPECT_TRUE(clean->scrutiny_bound);

    // One host without a stored verdict is enough to withhold the ticket, whatever is known about
    // the others.
    subject.hosts.push_back({"unknown.example.com", domain::HostRole::Linked});
    EXPECT_FALSE(allow_ticket(*f.service, TicketBasis{epoch, subject}, domain::Reason::MarqoClearlySfw));

    // The mark ticket is capped below the clean verdicts' remainder.
    subject.hosts.pop_back();
    const auto mark = mark_ticket(*f.service, epoch, subject.hosts, subject.media_url, 3'600);
    ASSERT_TRUE(mark);
    // The ticket gets the smaller of the two spans: 3600 against the 518400 seconds that the
    // verdicts have left.
    EXPECT_EQ(mark->ttl_seconds, 3'600U);
    EXPECT_TRUE(mark->mark_bound);
}

}  // namespace
}  // namespace tamsel::decision

namespace tamsel::decision {
namespace {

TEST(ServiceState, BuildingDropsOtherResolversVerdictsAndReadsTheFreshnessSwitch) {
    DecisionFixture f;
    // Both verdicts carry the same time, 1, so age cannot explain why one stays and the other
    // goes. The resolver is the only difference between them.
    store::put_verdict(*f.store, "kept.example.com", domain::ResolverChoice::AdguardFamily, 1, false);
    store::put_verdict(*f.store, "dropped.example.com", domain::ResolverChoice::CloudflareFamily, 1, false);
    struct Row {
        std::optional<std::string> value;
        bool expected;
    };
    // The last value ends in a byte that is not valid UTF-8. It is read as off, without failing
    // the build.
    for (const Row& row : {Row{" On ", true}, Row{"yes", false}, Row{std::nullopt, false},
                           Row{std::string("on\xff"), false}}) {
        SCOPED_TRACE(row.value.value_or("unset"));
        DecisionServiceParts parts = f.service->parts();
        // Cleared so that the check below shows that building the service fills in a missing
        // scrutiny part by itself.
        parts.scrutiny = nullptr;
        const auto service =
            build_service_state(std::move(parts), [&](const char* name) -> std::optional<std::string> {
                // The lookup answers for this one variable, and any other name looks unset. The
                // test therefore does not depend on the environment it runs in.
                return std::string_view(name) == k_freshness_variable ? row.value : std::nullopt;
            });
        EXPECT_EQ(service->require_http_freshness(), row.expected);
        EXPECT_NE(service->parts().scrutiny, nullptr);
    }
    EXPECT_TRUE(store::verdict_for(*f.store, "kept.example.com", domain::ResolverChoice::AdguardFamily));
    EXPECT_FALSE(
        store::verdict_for(*f.store, "dropped.example.com", domain::ResolverChoice::CloudflareFamily));
}

}  // namespace
}  // namespace tamsel::decision

namespace tamsel::decision {
namespace {

TEST(TextChecks, UserInfoIsFoundInTheAuthorityOnly) {
    struct Row {
        std::string_view url;
        bool expected;
    };
    // An @ counts only between the two slashes and the next slash, question mark or hash. In a
    // path, a query or a fragment it is ordinary text, and mailto:a@b has no authority at all.
    for (const Row row : {Row{"https://user:pw@example.org/", true}, Row{"https://user@example.org", true},
                          Row{"https://example.org/a@b", false}, Row{"https://example.org?x=@", false},
                          Row{"https://example.org#@", false}, Row{"mailto:a@b", false}, Row{"", false}}) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(has_user_info(row.url), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::decision
