/*
 * Feeds snapshots of switched-off sites to the store and checks the four things they leave behind:
 * the mirror of the current sites, the history of off and on events, the stored revision and the
 * state of turn-on requests. A snapshot replaces an installation's whole mirror, and the
 * difference between old and new decides which events are written and which requests are settled.
 * A request can be made only for a site the mirror holds, so tests apply a snapshot before asking
 * for a turn-on. The small helpers unwrap results and record a failure, so that the tests compare
 * plain values. Times are passed in as arguments, and rows the store would not write are planted
 * over a raw connection.
 */
#include "tamsel/store/site_switches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_store.hpp"
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {
namespace {

using testing::count_of;
using testing::exec_raw;
using testing::ScratchStore;

// The offset apply_ok passes unless a test names another. It comes back as the last field of each
// event that snapshot writes.
constexpr std::int32_t k_offset = 60;

SiteOverrideEntry site(std::string key, SiteScope scope, std::uint64_t since) {
    return {std::move(key), scope, since};
}

// The four numbers of the outcome are, in order, sites turned off, sites turned on, requests
// deleted and requests put in conflict. After an error this returns a default outcome, which
// equals that of a snapshot that changed nothing, so only the recorded failure tells the two
// apart.
SiteSnapshotOutcome apply_ok(const Store& store, std::string_view installation, std::uint64_t revision,
                             const std::vector<SiteOverrideEntry>& entries, std::uint64_t now,
                             std::int32_t offset = k_offset) {
    auto applied = apply_site_overrides(store, installation, revision, entries, now, offset);
    EXPECT_TRUE(applied.has_value()) << (applied.has_value() ? "" : to_string(applied.error()));
    return applied.has_value() ? *applied : SiteSnapshotOutcome{};
}

// Reads from time 0, which takes in the whole history of every installation. An error yields an
// empty list along with a recorded failure.
std::vector<SiteOffEvent> history(const Store& store) {
    auto events = site_off_events_since(store, 0);
    EXPECT_TRUE(events.has_value()) << (events.has_value() ? "" : to_string(events.error()));
    return events.has_value() ? *events : std::vector<SiteOffEvent>{};
}

// The sites currently off across all installations, ordered by the time they were switched off.
std::vector<SiteOverride> mirror(const Store& store) {
    auto sites = list_site_overrides(store);
    EXPECT_TRUE(sites.has_value()) << (sites.has_value() ? "" : to_string(sites.error()));
    return sites.has_value() ? *sites : std::vector<SiteOverride>{};
}

// Lists requests in conflict as well as pending ones, unlike pending_turn_on_requests.
std::vector<SiteTurnOnRequest> requests(const Store& store) {
    auto listed = list_turn_on_requests(store);
    EXPECT_TRUE(listed.has_value()) << (listed.has_value() ? "" : to_string(listed.error()));
    return listed.has_value() ? *listed : std::vector<SiteTurnOnRequest>{};
}

// False means that no request was made, either because the mirror lacks the site or because a
// request for it already exists. An error gives false too, but also fails the test.
bool request_ok(const Store& store, std::string_view installation, std::string_view key, SiteScope scope,
                std::uint64_t at) {
    auto made = request_site_turn_on(store, installation, key, scope, at);
    EXPECT_TRUE(made.has_value()) << (made.has_value() ? "" : to_string(made.error()));
    return made.has_value() && *made;
}

// These words are stored in the database, so changing one would make existing rows unreadable or
// change their meaning. Matching is case-sensitive: "Host" is refused as corrupt, not read as
// "host".
TEST(SiteSwitches, WordsRoundTrip) {
    for (SiteScope scope : {SiteScope::Domain, SiteScope::Host}) {
        auto back = word_from_column<SiteScope>(core::word(scope), "site scope");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, scope);
    }
    EXPECT_EQ(core::word(SiteScope::Domain), "domain");
    EXPECT_EQ(core::word(SiteScope::Host), "host");
    EXPECT_EQ(core::word(TurnOnState::Pending), "pending");
    EXPECT_EQ(core::word(TurnOnState::Conflict), "conflict");
    EXPECT_EQ(core::word(SiteOffKind::Off), "off");
    EXPECT_EQ(core::word(SiteOffKind::On), "on");
    EXPECT_EQ(word_from_column<SiteScope>("Host", "site scope").error(),
              StoreError::corrupt("unknown stored site scope `Host`"));
}

// A site is identified by its key together with its scope. Changing a.shop.example from host to
// domain therefore counts as one site dropped and another added, and writes both an on and an off
// event.
TEST(SiteSwitches, SnapshotsThatAddAndDropSitesWriteTheHistory) {
    ScratchStore s;
    const Store& store = s.store();
    // The first snapshot: every site is new, stamped with its own press time.
    SiteSnapshotOutcome first = apply_ok(
        store, "inst", 1,
        {site("news.example", SiteScope::Domain, 500), site("a.shop.example", SiteScope::Host, 400)}, 1000);
    EXPECT_EQ(first, (SiteSnapshotOutcome{2, 0, 0, 0}));

    // Drops one site, moves another from host to domain, keeps one with a new since, adds one.
    s.clock().set_unix_time(std::chrono::seconds(0));
    // Two sites are new here, z.example and the domain form of a.shop.example, and one is gone,
    // the host form. news.example merely gets a later since, which updates the mirror but writes
    // no event. The clock was set to 0 just before, so a time taken from it instead of from the
    // argument would show.
    SiteSnapshotOutcome second =
        apply_ok(store, "inst", 2,
                 {site("news.example", SiteScope::Domain, 700),
                  site("a.shop.example", SiteScope::Domain, 800), site("z.example", SiteScope::Host, 900)},
                 2000, -120);
    EXPECT_EQ(second, (SiteSnapshotOutcome{2, 1, 0, 0}));

    // Off events carry the site's own press time, while an on event takes the snapshot's now,
    // 2000, since a dropped site brings no time of its own. Each event keeps the offset of the
    // snapshot that wrote it: 60 for the first two, -120 for the rest.
    std::vector<SiteOffEvent> expected{
        {"inst", "a.shop.example", SiteOffKind::Off, 400, 60},
        {"inst", "news.example", SiteOffKind::Off, 500, 60},
        {"inst", "a.shop.example", SiteOffKind::Off, 800, -120},
        {"inst", "z.example", SiteOffKind::Off, 900, -120},
        {"inst", "a.shop.example", SiteOffKind::On, 2000, -120},
    };
    EXPECT_EQ(history(store), expected);

    // Within one snapshot the "off" rows come first, in key order, then the "on" rows.
    auto c = s.raw();
    // The history above is sorted by time, which hides the order of writing, so this reads by
    // event_id. The first snapshot named news.example before a.shop.example, yet the rows were
    // written in key order.
    auto kinds = c->collect<std::string>(Select({db::SiteOffEvents::kind, db::SiteOffEvents::site_key})
                                             .from(db::SiteOffEvents::table)
                                             .order_by(db::SiteOffEvents::event_id)
                                             .build(),
                                         [](const Row& row) -> Result<std::string, StoreError> {
                                             return TAMSEL_TRY(row.text(0)) + " " + TAMSEL_TRY(row.text(1));
                                         });
    ASSERT_TRUE(kinds.has_value());
    EXPECT_EQ(*kinds, (std::vector<std::string>{"off a.shop.example", "off news.example",
                                                "off a.shop.example", "off z.example", "on a.shop.example"}));

    // The mirror holds the new since of news.example, 700, although the history still shows only
    // the press at 500.
    std::vector<SiteOverride> sites{
        {"inst", "news.example", SiteScope::Domain, 700},
        {"inst", "a.shop.example", SiteScope::Domain, 800},
        {"inst", "z.example", SiteScope::Host, 900},
    };
    EXPECT_EQ(mirror(store), sites);
    auto revision = site_override_revision(store, "inst");
    ASSERT_TRUE(revision.has_value());
    EXPECT_EQ(*revision, std::optional<std::uint64_t>(2));
}

// An unchanged list still counts as received: revision and received_at are replaced, but history
// and requests stay as they were. The revision is stored, not compared, so 5 is accepted after 9.
TEST(SiteSwitches, ApplyingTheSameSnapshotTwiceWritesNoHistoryAndMovesReceivedAt) {
    ScratchStore s;
    std::vector<SiteOverrideEntry> entries{site("news.example", SiteScope::Domain, 10)};
    apply_ok(s.store(), "inst", 9, entries, 100);
    // Requested at 50, after the press at 10. Applying the same press again is no newer decision,
    // so the request has to remain pending.
    ASSERT_TRUE(request_ok(s.store(), "inst", "news.example", SiteScope::Domain, 50));
    // A lower revision is taken in like any other.
    EXPECT_EQ(apply_ok(s.store(), "inst", 5, entries, 200), SiteSnapshotOutcome{});

    EXPECT_EQ(history(s.store()).size(), 1u);
    auto c = s.raw();
    auto row = c->first<std::string>(
        Select({db::SiteOverrideRevisions::revision, db::SiteOverrideRevisions::received_at})
            .from(db::SiteOverrideRevisions::table)
            .build(),
        [](const Row& r) -> Result<std::string, StoreError> {
            return fmt::format("{} {}", TAMSEL_TRY(r.int64(0)), TAMSEL_TRY(r.int64(1)));
        });
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value_or(""), "5 200");
    ASSERT_EQ(requests(s.store()).size(), 1u);
    EXPECT_EQ(requests(s.store()).front().state, TurnOnState::Pending);
}

// A snapshot settles a request by comparing the site's since with the time of the request. Only a
// later press puts it in conflict; a site no longer in the list with that key and scope has its
// request deleted.
TEST(SiteSwitches, SnapshotsSettleTheTurnOnRequests) {
    struct Case {
        const char* name;
        std::vector<SiteOverrideEntry> next;
        std::optional<TurnOnState> after;  // none: deleted
        SiteSnapshotOutcome outcome;
    };
    // The request is made at 100. A since of 150 is later and gives a conflict, while 100 and 90
    // leave it pending. In the last case the host entry is gone and a domain entry took its place,
    // so the outcome is one off, one on and one request deleted, although the key is the same.
    const Case cases[] = {
        {"turned off again later",
         {site("s.example", SiteScope::Host, 150)},
         TurnOnState::Conflict,
         {0, 0, 0, 1}},
        {"same press time", {site("s.example", SiteScope::Host, 100)}, TurnOnState::Pending, {}},
        {"earlier press", {site("s.example", SiteScope::Host, 90)}, TurnOnState::Pending, {}},
        {"site dropped", {}, std::nullopt, {0, 1, 1, 0}},
        {"scope changed", {site("s.example", SiteScope::Domain, 90)}, std::nullopt, {1, 1, 1, 0}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchStore s;
        apply_ok(s.store(), "inst", 1, {site("s.example", SiteScope::Host, 80)}, 90);
        // Must come between the two snapshots: the first puts the site in the mirror, without
        // which no request is made, and the second settles it.
        ASSERT_TRUE(request_ok(s.store(), "inst", "s.example", SiteScope::Host, 100));
        EXPECT_EQ(apply_ok(s.store(), "inst", 2, row.next, 300), row.outcome);
        auto left = requests(s.store());
        if (row.after) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.front().state, *row.after);
            EXPECT_EQ(left.front().requested_at, 100u);
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
}

// Follows one request through its states: pending at 100, in conflict after a press at 150,
// deleted by hand, made again at 220 and removed once the site is dropped.
TEST(SiteSwitches, AConflictIsClearedWhenItsSiteIsDroppedAndAFreshRequestCanFollow) {
    ScratchStore s;
    apply_ok(s.store(), "inst", 1, {site("s.example", SiteScope::Host, 80)}, 90);
    ASSERT_TRUE(request_ok(s.store(), "inst", "s.example", SiteScope::Host, 100));
    apply_ok(s.store(), "inst", 2, {site("s.example", SiteScope::Host, 150)}, 200);
    ASSERT_EQ(requests(s.store()).front().state, TurnOnState::Conflict);
    // A request in conflict blocks a second one, keeping its time and state.
    EXPECT_FALSE(request_ok(s.store(), "inst", "s.example", SiteScope::Host, 210));
    EXPECT_EQ(requests(s.store()).front(),
              (SiteTurnOnRequest{"inst", "s.example", SiteScope::Host, 100, TurnOnState::Conflict}));

    // Deleting reports whether a row was there: true the first time, false the second. A missing
    // request is not an error.
    auto deleted = delete_turn_on_request(s.store(), "inst", "s.example", SiteScope::Host);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_TRUE(*deleted);
    auto again = delete_turn_on_request(s.store(), "inst", "s.example", SiteScope::Host);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(*again);

    // With the old row gone, the same site can be asked for again, and the new request starts as
    // pending with its own time.
    EXPECT_TRUE(request_ok(s.store(), "inst", "s.example", SiteScope::Host, 220));
    EXPECT_EQ(requests(s.store()).front(),
              (SiteTurnOnRequest{"inst", "s.example", SiteScope::Host, 220, TurnOnState::Pending}));

    // An empty list drops every site of the installation. The site goes, and the pending request
    // of 220 goes with it.
    apply_ok(s.store(), "inst", 3, {}, 300);
    EXPECT_TRUE(requests(s.store()).empty());
}

// Installation, key and scope must all match a mirrored site. Each of the three refused requests
// gets exactly one of them wrong.
TEST(SiteSwitches, TurnOnRequestsOnlyForSitesTheMirrorHolds) {
    ScratchStore s;
    apply_ok(s.store(), "inst", 1, {site("s.example", SiteScope::Domain, 80)}, 90);
    EXPECT_FALSE(request_ok(s.store(), "inst", "s.example", SiteScope::Host, 100));
    EXPECT_FALSE(request_ok(s.store(), "other", "s.example", SiteScope::Domain, 100));
    EXPECT_FALSE(request_ok(s.store(), "inst", "t.example", SiteScope::Domain, 100));
    EXPECT_TRUE(requests(s.store()).empty());

    // The time is checked only once the site is known to be off.
    auto too_late = request_site_turn_on(s.store(), "inst", "s.example", SiteScope::Domain, 1ULL << 63);
    ASSERT_FALSE(too_late.has_value());
    EXPECT_EQ(too_late.error(), StoreError::invalid("9223372036854775808 does not fit a database integer"));
    // The same oversized time as above, for a site the mirror does not hold. The answer is a plain
    // false, which shows that the mirror is consulted before the time is converted.
    auto unknown = request_site_turn_on(s.store(), "inst", "t.example", SiteScope::Domain, 1ULL << 63);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(*unknown);
    EXPECT_TRUE(requests(s.store()).empty());
}

// A request that already exists and a row the table refuses must give different answers. An insert
// that ignored every constraint failure, as INSERT OR IGNORE does, would skip this row and report
// false, as though a request were already there.
TEST(SiteSwitches, ARequestTheTableRefusesIsAnErrorNotAnExistingRequest) {
    ScratchStore s;
    // A mirrored site whose key the request table's check refuses, planted past the mirror's own check.
    const std::string long_key(300, 'k');
    auto c = s.raw();
    ASSERT_EQ(
        exec_raw(*c, "PRAGMA ignore_check_constraints = ON; INSERT INTO site_overrides VALUES ('inst', '" +
                         long_key + "', 'host', 1)"),
        "");
    auto made = request_site_turn_on(s.store(), "inst", long_key, SiteScope::Host, 10);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code, StoreErrorCode::Query) << to_string(made.error());
    EXPECT_TRUE(requests(s.store()).empty());
}

// A snapshot is applied as a whole or not at all. Whichever step fails, the history, mirror,
// requests and revision must read exactly as they did before.
TEST(SiteSwitches, AFailedSnapshotLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        std::vector<SiteOverrideEntry> entries;
        std::uint64_t revision;
        std::uint64_t now;
        std::int32_t offset;
        StoreError error;  // an empty message: only the code is compared
    };
    // Three cases hold a number above 9223372036854775807, the largest a signed 64-bit column can
    // take, and fail as invalid. The other three are refused by the database and fail as query
    // errors: the offset of 1500, the repeated site and the key of 254 characters. In the first
    // case both b and c are too large, and the message names the value of b, the earlier one.
    const Case cases[] = {
        {"since beyond the database's range",
         {site("a.example", SiteScope::Host, 1), site("b.example", SiteScope::Host, 1ULL << 63),
          site("c.example", SiteScope::Host, UINT64_MAX)},
         3,
         100,
         0,
         StoreError::invalid("9223372036854775808 does not fit a database integer")},
        {"revision beyond the database's range",
         {site("a.example", SiteScope::Host, 1)},
         1ULL << 63,
         100,
         0,
         StoreError::invalid("9223372036854775808 does not fit a database integer")},
        {"now beyond the database's range with a site dropped",
         {},
         3,
         UINT64_MAX,
         0,
         StoreError::invalid("18446744073709551615 does not fit a database integer")},
        {"offset the table refuses with a site dropped", {}, 3, 100, 1500, StoreError::query("")},
        {"one site twice",
         {site("x.example", SiteScope::Host, 1), site("x.example", SiteScope::Host, 2)},
         3,
         100,
         0,
         StoreError::query("")},
        {"site key the table refuses",
         {site(std::string(254, 'k'), SiteScope::Host, 1)},
         3,
         100,
         0,
         StoreError::query("")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchStore s;
        // Leaves one row in each place a snapshot writes to. None of the failing lists contains
        // old.example, so each of them would drop it, delete its request and add an on event if
        // any part were kept.
        apply_ok(s.store(), "inst", 2, {site("old.example", SiteScope::Domain, 50)}, 60);
        ASSERT_TRUE(request_ok(s.store(), "inst", "old.example", SiteScope::Domain, 70));
        auto before_history = history(s.store());
        auto before_mirror = mirror(s.store());
        auto before_requests = requests(s.store());

        // Called directly, because apply_ok would count the expected error as a test failure.
        auto applied =
            apply_site_overrides(s.store(), "inst", row.revision, row.entries, row.now, row.offset);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().code, row.error.code) << to_string(applied.error());
        if (!row.error.message.empty()) {
            EXPECT_EQ(applied.error().message, row.error.message);
        }

        EXPECT_EQ(history(s.store()), before_history);
        EXPECT_EQ(mirror(s.store()), before_mirror);
        EXPECT_EQ(requests(s.store()), before_requests);
        // Still 2, the revision of the first snapshot. A revision saved apart from the rest would
        // show the number of the refused one.
        auto revision = site_override_revision(s.store(), "inst");
        ASSERT_TRUE(revision.has_value());
        EXPECT_EQ(*revision, std::optional<std::uint64_t>(2));
    }
}

// The offset is stored only with events. An unchanged list writes none, so 1500 goes through here,
// while the same value fails a snapshot that drops a site.
TEST(SiteSwitches, AnOffsetOutOfRangeIsFineWhenNoEventIsWritten) {
    ScratchStore s;
    std::vector<SiteOverrideEntry> entries{site("a.example", SiteScope::Host, 5)};
    apply_ok(s.store(), "inst", 1, entries, 10);
    apply_ok(s.store(), "inst", 2, entries, 20, 1500);
    EXPECT_EQ(history(s.store()).size(), 1u);
}

// Both installations have the same key and scope switched off, so only the installation id
// separates their rows. Clearing one must leave the other's site, request and revision alone.
TEST(SiteSwitches, InstallationsKeepTheirOwnSites) {
    ScratchStore s;
    apply_ok(s.store(), "one", 1, {site("same.example", SiteScope::Domain, 10)}, 20);
    apply_ok(s.store(), "two", 1, {site("same.example", SiteScope::Domain, 11)}, 21);
    ASSERT_TRUE(request_ok(s.store(), "one", "same.example", SiteScope::Domain, 30));
    ASSERT_TRUE(request_ok(s.store(), "two", "same.example", SiteScope::Domain, 31));

    SiteSnapshotOutcome cleared = apply_ok(s.store(), "one", 2, {}, 40);
    EXPECT_EQ(cleared, (SiteSnapshotOutcome{0, 1, 1, 0}));
    EXPECT_EQ(mirror(s.store()), (std::vector<SiteOverride>{{"two", "same.example", SiteScope::Domain, 11}}));
    EXPECT_EQ(requests(s.store()), (std::vector<SiteTurnOnRequest>{{"two", "same.example", SiteScope::Domain,
                                                                    31, TurnOnState::Pending}}));
    auto two = site_override_revision(s.store(), "two");
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, std::optional<std::uint64_t>(1));
    // An installation that never sent a snapshot has no revision at all, which is a successful
    // read with an empty value and not a revision of 0.
    auto never = site_override_revision(s.store(), "three");
    ASSERT_TRUE(never.has_value());
    EXPECT_FALSE(never->has_value());
}

// Ninety days are 90 * 86'400 = 7'776'000 seconds. A request exactly that old is still returned,
// and one a second older is left out.
TEST(SiteSwitches, PendingRequestsComeFromANinetyDayWindow) {
    ScratchStore s;
    // With this now the window starts at 10'000'000 - 7'776'000 = 2'224'000, the time of
    // edge.example, while old.example was requested at 2'223'999.
    const std::uint64_t now = 10'000'000;
    std::vector<SiteOverrideEntry> entries{
        site("old.example", SiteScope::Host, 1), site("edge.example", SiteScope::Host, 1),
        site("new.example", SiteScope::Host, 1), site("conflict.example", SiteScope::Host, 1)};
    apply_ok(s.store(), "inst", 1, entries, 2);
    ASSERT_TRUE(request_ok(s.store(), "inst", "old.example", SiteScope::Host, now - 7'776'001));
    ASSERT_TRUE(request_ok(s.store(), "inst", "edge.example", SiteScope::Host, now - 7'776'000));
    ASSERT_TRUE(request_ok(s.store(), "inst", "new.example", SiteScope::Host, now));
    ASSERT_TRUE(request_ok(s.store(), "inst", "conflict.example", SiteScope::Host, 5));
    auto c = s.raw();
    // The state is set by hand, since a conflict would otherwise need another snapshot. At time 5
    // this request lies outside the first window but inside the one that starts at 0, so there
    // only its state keeps it out.
    ASSERT_EQ(
        exec_raw(*c,
                 "UPDATE site_turn_on_requests SET state = 'conflict' WHERE site_key = 'conflict.example'"),
        "");

    auto pending = pending_turn_on_requests(s.store(), "inst", now, 10);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*pending, (std::vector<PendingTurnOn>{{"edge.example", SiteScope::Host, now - 7'776'000},
                                                    {"new.example", SiteScope::Host, now}}));
    // The limit cuts after sorting by request time, so the oldest request inside the window is the
    // one returned.
    auto one = pending_turn_on_requests(s.store(), "inst", now, 1);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, (std::vector<PendingTurnOn>{{"edge.example", SiteScope::Host, now - 7'776'000}}));

    // Before the window's length has passed, the window starts at 0.
    auto early = pending_turn_on_requests(s.store(), "inst", 7'775'999, UINT64_MAX);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->size(), 3u);
    auto other = pending_turn_on_requests(s.store(), "other", now, 10);
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->empty());
}

// The mirror is ordered by since across installations, so the site of "two" at 5 comes before
// those of "one" at 10. The tie at 10 goes by key, although b.example was given first.
TEST(SiteSwitches, ReadsOrderTheirRowsAndRefuseBoundsBeyondTheDatabase) {
    ScratchStore s;
    apply_ok(s.store(), "one", 1,
             {site("b.example", SiteScope::Host, 10), site("a.example", SiteScope::Host, 10)}, 20);
    apply_ok(s.store(), "two", 1, {site("c.example", SiteScope::Host, 5)}, 30);
    EXPECT_EQ(mirror(s.store()), (std::vector<SiteOverride>{{"two", "c.example", SiteScope::Host, 5},
                                                            {"one", "a.example", SiteScope::Host, 10},
                                                            {"one", "b.example", SiteScope::Host, 10}}));

    // The bound is inclusive: both events at exactly 10 are returned, and the one at 5 is not.
    auto from_ten = site_off_events_since(s.store(), 10);
    ASSERT_TRUE(from_ten.has_value());
    ASSERT_EQ(from_ten->size(), 2u);
    EXPECT_EQ((*from_ten)[0].site_key, "a.example");
    EXPECT_EQ((*from_ten)[1].site_key, "b.example");

    // One more than the largest signed 64-bit value. The caller gets an error, not an empty
    // history, which could be taken for a period without events.
    auto beyond = site_off_events_since(s.store(), 1ULL << 63);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error(), StoreError::invalid("9223372036854775808 does not fit a database integer"));
}

// A stored kind or state that is not recognised does not fail the read, unlike a stored scope,
// which is reported as corrupt. Letter case is enough to make a word unknown, so 'OFF' reads as On
// and 'Conflict' as Pending.
TEST(SiteSwitches, UnknownStoredKindsAndStatesReadAsTheirDefaults) {
    ScratchStore s;
    apply_ok(s.store(), "inst", 1, {site("a.example", SiteScope::Host, 10)}, 20);
    ASSERT_TRUE(request_ok(s.store(), "inst", "a.example", SiteScope::Host, 30));
    auto c = s.raw();
    ASSERT_EQ(exec_raw(*c,
                       "PRAGMA ignore_check_constraints = ON;"
                       "UPDATE site_off_events SET kind = 'OFF';"
                       "UPDATE site_turn_on_requests SET state = 'Conflict';"),
              "");
    auto events = history(s.store());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().kind, SiteOffKind::On);
    auto listed = requests(s.store());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().state, TurnOnState::Pending);
}

}  // namespace
}  // namespace tamsel::store
