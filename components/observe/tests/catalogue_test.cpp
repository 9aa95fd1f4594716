// The generated catalogue: its size, order, flags, per-area and per-level totals, and lookup.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "tamsel/core/testing/words.hpp"
#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/catalogue.hpp"

namespace tamsel::observe {
namespace {

TEST(Catalogue, HoldsAllEntriesInOrderWithTheirIndex) {
    // Both sizes are asserted, not just expected, because the loop below indexes the two lists up
    // to this constant.
    ASSERT_EQ(catalogue().size(), k_catalogue_size);
    ASSERT_EQ(catalogue_index().size(), k_catalogue_size);
    std::set<std::string_view> ids;
    std::size_t field_total = 0;
    for (std::size_t i = 0; i < k_catalogue_size; ++i) {
        const CatalogEntry& entry = catalogue()[i];
        // Compares addresses: the index must point at the entry in the catalogue itself, at the
        // same position, and not at an equal copy.
        EXPECT_EQ(catalogue_index()[i], &entry);
        // insert reports false in second when the id is already there, which is how a doubled id
        // is found.
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
        EXPECT_LE(entry.id.size(), 31u);
        // Flags use the low 16 bits, so shifting those away must leave zero.
        EXPECT_EQ(entry.flags >> 16, 0u) << entry.id;
        EXPECT_TRUE(entry.description.starts_with(' ')) << entry.id;
        // The corpus tests call sample on each entry without looking, so a null here would crash
        // them.
        EXPECT_NE(entry.sample, nullptr);
        field_total += entry.fields.size();
    }
    EXPECT_EQ(field_total, 446u);
    // Sample positions from start to end. An entry added or moved in between shifts those behind
    // it, so these lines have to change with the catalogue.
    EXPECT_EQ(catalogue()[0].id, "observe.dropped");
    EXPECT_EQ(catalogue()[4].id, "dep.log");
    EXPECT_EQ(catalogue()[148].id, "inference.image");
    EXPECT_EQ(catalogue()[192].id, "notify.toast");
    EXPECT_EQ(catalogue()[208].id, "e2e.finished");
}

TEST(Catalogue, AreaAndLevelTotals) {
    // error / warn / info / debug / trace per area, in area order.
    constexpr std::array<std::array<int, 5>, k_area_count> k_expected = {{
        {9, 9, 35, 0, 0}, {2, 12, 18, 10, 2}, {0, 2, 3, 1, 1}, {5, 5, 5, 0, 0}, {0, 1, 1, 1, 0},
        {4, 2, 0, 0, 0},  {1, 1, 4, 1, 0},    {2, 1, 3, 0, 0}, {0, 3, 5, 0, 0}, {1, 2, 0, 1, 0},
        {1, 8, 16, 14, 0}, {2, 2, 5, 0, 0},   {2, 1, 4, 0, 0}, {0, 3, 0, 1, 0}, {0, 1, 0, 0, 0},
    }};
    // Area and level serve directly as indexes, so the table depends on their numbering. dep.log
    // is area 14 at level 1, which is the single 1 in the last row. The expected rows add up to
    // 213 entries, and a new entry needs its cell raised by one.
    std::array<std::array<int, 5>, k_area_count> counted{};
    for (const CatalogEntry& entry : catalogue()) {
        ++counted[static_cast<std::size_t>(entry_area(entry))][static_cast<std::size_t>(entry_level(entry))];
    }
    for (std::size_t area = 0; area < k_area_count; ++area) {
        SCOPED_TRACE(core::word(static_cast<Area>(area)));
        EXPECT_EQ(counted[area], k_expected[area]);
    }
}

TEST(Catalogue, PlaceholdersMatchFieldsOneToOne) {
    for (const CatalogEntry& entry : catalogue()) {
        SCOPED_TRACE(entry.id);
        std::map<std::string, int> named;
        (void)render_template(entry.template_text, [&](std::string_view name) -> const Value* {
            // The renderer is used just to list the placeholders. Returning null leaves them in
            // the text, and the text is thrown away.
            ++named[std::string(name)];
            return nullptr;
        });
        // This comparison must come before the loop. Reading named[...] for a missing name inserts
        // it with 0 and would change the size.
        EXPECT_EQ(named.size(), entry.fields.size());
        // With equal sizes, finding each field exactly once also rules out a placeholder that has
        // no field.
        for (const FieldSpec& field : entry.fields) EXPECT_EQ(named[std::string(field.name)], 1) << field.name;
    }
}

TEST(Catalogue, EntriesOfNote) {
    const CatalogEntry* counts = find_entry("ext.cache_counts");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->fields.size(), 11u);
    EXPECT_EQ(counts->fields[0].name, "kind");
    const CatalogEntry* dep = find_entry("dep.log");
    ASSERT_NE(dep, nullptr);
    EXPECT_EQ(entry_level(*dep), Level::warn);
    EXPECT_EQ(entry_area(*dep), Area::dep);
    // The area is stored with the entry and does not follow from the id: helper.exit belongs to
    // inference while helper.started belongs to helper, and update.check belongs to app.
    EXPECT_EQ(entry_area(*find_entry("helper.exit")), Area::inference);
    EXPECT_EQ(entry_area(*find_entry("helper.started")), Area::helper);
    EXPECT_EQ(entry_area(*find_entry("update.check")), Area::app);
    const CatalogEntry* step_failed = find_entry("stage.step_failed");
    ASSERT_NE(step_failed, nullptr);
    // Field positions matter as well as names, because a typed emitter pushes its values in the
    // entry's order.
    EXPECT_EQ(step_failed->fields[2].name, "awaited");
    EXPECT_EQ(step_failed->fields[3].name, "ms");
    // Lookup is exact. Another letter case or an id short of its last letter gives null.
    EXPECT_EQ(find_entry("App.Start"), nullptr);
    EXPECT_EQ(find_entry("app.star"), nullptr);
    EXPECT_EQ(find_entry("ext.pair.reply")->fields[0].kind, FieldKind::boolean);
}

TEST(Catalogue, ProgramSubsets) {
    std::set<std::string_view> host;
    std::set<std::string_view> updater;
    for (const CatalogEntry& entry : catalogue()) {
        if (raised_by(entry, Program::inference_host)) host.insert(entry.id);
        if (raised_by(entry, Program::updater)) updater.insert(entry.id);
    }
    // The host's set is compared whole, so an entry added to it by mistake fails here. For the
    // updater the test names some members that must be in and one that must not.
    EXPECT_EQ(host, (std::set<std::string_view>{"helper.started", "helper.model_loaded", "helper.panic",
                                                "helper.fatal", "dep.log"}));
    for (const char* id : {"update.helper_started", "update.helper_step", "update.helper_msiexec",
                           "update.helper_finished", "update.failed", "app.step_failed", "app.panic"}) {
        EXPECT_TRUE(updater.count(id)) << id;
    }
    EXPECT_FALSE(updater.count("update.check"));
    // The desktop program does not raise everything either; the classify event belongs elsewhere.
    EXPECT_FALSE(raised_by(*find_entry("ext.classify"), Program::desktop));
}

TEST(FieldKinds, JsonTypeFollowsTheNumber) {
    // The type depends on the number of the field kind alone: 7 and 9 are integers, 10 is a
    // boolean, and the tested numbers on either side, 0, 2 and 16, are strings. Renumbering the
    // kinds would change the type of the values.
    EXPECT_EQ(json_type_of(7), JsonType::integer);
    EXPECT_EQ(json_type_of(9), JsonType::integer);
    EXPECT_EQ(json_type_of(10), JsonType::boolean);
    EXPECT_EQ(json_type_of(0), JsonType::string);
    EXPECT_EQ(json_type_of(2), JsonType::string);
    EXPECT_EQ(json_type_of(16), JsonType::string);
}

TEST(Levels, WordsRoundTrip) {
    for (std::uint8_t i = 0; i < k_level_count; ++i) {
        // Dereferencing without a check is fine because i stays below the count. The first index
        // past the end gives an empty result, as tested below with 5 for levels and 15 for areas.
        const Level level = *level_from_index(i);
        EXPECT_EQ(core::parse_word<Level>(core::word(level)), level);
    }
    for (std::uint8_t i = 0; i < k_area_count; ++i) {
        const Area area = *area_from_index(i);
        EXPECT_EQ(core::parse_word<Area>(core::word(area)), area);
    }
    for (std::uint8_t i = 0; i < 4; ++i) {
        const ProcessKind kind = *process_kind_from_index(i);
        EXPECT_EQ(core::parse_word<ProcessKind>(core::word(kind)), kind);
    }
    EXPECT_FALSE(level_from_index(5));
    EXPECT_FALSE(area_from_index(15));
    // Parsing takes the exact word: no other letter case, no blanks around it and no longer form.
    EXPECT_FALSE(core::parse_word<Level>("WARN"));
    EXPECT_FALSE(core::parse_word<Level>(" warn"));
    EXPECT_FALSE(core::parse_word<Level>("warning"));
    EXPECT_EQ(core::word(Area::e2e), "e2e");
    EXPECT_EQ(core::word(ProcessKind::daemon_bin), "daemon_bin");
}

// The words are what records and run files carry.
TEST(Levels, TheWordsInIndexOrder) {
    // The position in the list is the index, which the area and level totals above also build on.
    core::testing::expect_words_in_order<Level>({"error", "warn", "info", "debug", "trace"});
    core::testing::expect_words_in_order<Area>({"app", "daemon", "http", "models", "dns", "db", "inference", "helper",
                                                "notify", "ui", "ext", "stage", "e2e", "observe", "dep"});
    core::testing::expect_words_in_order<ProcessKind>({"desktop", "daemon_bin", "tool", "updater"});
}

}  // namespace
}  // namespace tamsel::observe
