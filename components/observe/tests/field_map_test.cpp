/*
 * Checks the containers that hold a record's fields: single values, their names, the sorted map,
 * the list of pending fields and the routine that copies short texts. The first four keep small
 * contents inside the object and move larger ones to the heap, so the tests take sizes on both
 * sides of each limit constant. Copies, moves and assignments are then tried across that border,
 * where ownership changes hands. The map sorts its names and keeps each once, while the list keeps
 * push order and duplicates.
 */
#include "tamsel/observe/field_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/short_copy.hpp"

namespace tamsel::observe {
namespace {

// Copies the names in iteration order, so a comparison with a vector checks the order as well as
// the contents.
std::vector<std::string> names_of(const FieldMap& map) {
    std::vector<std::string> names;
    for (const auto& [name, value] : map) names.emplace_back(name);
    return names;
}

// The last inline size and the first heap size stand next to each other in the table, because an
// error of one in the limit shows only there.
TEST(Value, TextsOnBothSidesOfTheInlineLimitSurviveCopyMoveAndReassignment) {
    struct Row {
        const char* name;
        std::size_t bytes;
    };
    constexpr Row rows[] = {
        {.name = "empty", .bytes = 0},
        {.name = "inline", .bytes = Value::k_inline_text},
        {.name = "heap", .bytes = Value::k_inline_text + 1},
        {.name = "large", .bytes = 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text(row.bytes, 'x');
        // A first byte unlike the rest reveals a text that was shifted or cut at the front.
        // front() on an empty string is undefined, hence the condition.
        if (!text.empty()) text.front() = 'a';
        const Value original = Value::of_text(text);
        EXPECT_EQ(original.text_view(), text);

        Value copy = original;
        EXPECT_EQ(copy, original);
        Value moved = std::move(copy);
        EXPECT_EQ(moved.text_view(), text);

        // One object goes from number to text to boolean, so each assignment has to give up what
        // the former kind held before the new kind is used.
        Value target = Value::of_int(3);
        target = moved;
        EXPECT_EQ(target.text_view(), text);
        target = Value::of_bool(true);
        EXPECT_TRUE(target.is_bool());
        EXPECT_TRUE(target.as_bool());

        // A value given its own text, which lies inside it.
        Value self = original;
        // The new text is a view into the very storage that the assignment replaces, so it must be
        // copied before that storage is released. With 5000 bytes the second half, 2500, remains;
        // with 0 bytes substr(0) is still valid.
        self = Value::of_text(self.text_view().substr(row.bytes / 2));
        EXPECT_EQ(self.text_view(), std::string_view(text).substr(row.bytes / 2));
    }
    // Equality takes in the kind: the text "1" is not the number 1, and false is not 0.
    EXPECT_NE(Value::of_text("1"), Value::of_int(1));
    EXPECT_NE(Value::of_bool(false), Value::of_int(0));
}

TEST(FieldMap, KeepsNamesInByteOrderWhateverTheInsertionOrder) {
    FieldMap map;
    // Past the entries kept inline, and with a byte above 0x7f that must sort last.
    for (const char* name : {"pid", "\xC3\xA9t\xC3\xA9", "a", "Z", "ab", "ms", "b", "count"})
        map.insert_or_assign(name, Value::of_int(1));
    // Upper case sorts before lower case (0x5A before 0x61) and a prefix before the longer name.
    // The accented name starts with 0xC3, which is negative where char is signed, so bytes must be
    // compared as unsigned or it would come first.
    EXPECT_EQ(names_of(map),
              (std::vector<std::string>{"Z", "a", "ab", "b", "count", "ms", "pid", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_TRUE(map.contains("ab"));
    EXPECT_FALSE(map.contains("abc"));
    // A missing name gives end() from find() but an exception from at(), so code that is unsure of
    // a field should use find() or contains().
    EXPECT_EQ(map.find("zz"), map.end());
    EXPECT_THROW((void)map.at("zz"), std::out_of_range);
}

TEST(FieldMap, InsertOrAssignReplacesEmplaceKeepsAndIndexingInsertsFalse) {
    FieldMap map{{"a", Value::of_int(1)}, {"a", Value::of_int(2)}};
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("a"), Value::of_int(2)) << "a later entry of the list replaces an earlier one";

    // The false in second means that no entry was added. It is the same for both calls:
    // insert_or_assign has still replaced the value, while emplace has left it alone.
    EXPECT_FALSE(map.insert_or_assign("a", Value::of_text("three")).second);
    EXPECT_EQ(map.at("a").as_text(), "three");
    EXPECT_FALSE(map.emplace("a", Value::of_int(4)).second);
    EXPECT_EQ(map.at("a").as_text(), "three");

    // Even this reading access adds the entry, with the value false, which is why the size is 2 at
    // the end.
    EXPECT_EQ(map["new"], Value::of_bool(false));
    map["new"] = Value::of_int(5);
    EXPECT_EQ(map.at("new"), Value::of_int(5));
    EXPECT_EQ(map.size(), 2u);
}

TEST(FieldMap, AppendInOrderReplacesTheLastAndSortsAnythingEarlier) {
    FieldMap map;
    map.append_in_order("a", Value::of_int(1));
    map.append_in_order("b", Value::of_int(2));
    map.append_in_order("b", Value::of_int(3));  // the same name: replaced
    map.append_in_order("Z", Value::of_int(4));  // sorts first: takes the general path
    map.append_in_order("a", Value::of_int(5));  // an earlier name: replaced in place
    // The five calls leave three entries. After a=1 and b=2, b becomes 3, Z=4 goes to the front
    // and a becomes 5. Each value is used once, so the result tells which call won.
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    for (const auto& [name, value] : map) entries.emplace_back(name, value.as_int());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::uint64_t>>{{"Z", 4}, {"a", 5}, {"b", 3}}));
}

TEST(FieldMap, CopiesAndMovesKeepEveryEntryInlineOrSpilled) {
    for (const std::size_t count :
         {std::size_t{2}, FieldMap::k_inline, FieldMap::k_inline + 1, std::size_t{20}}) {
        SCOPED_TRACE(count);
        FieldMap map;
        // Counting from 100 keeps the numbers at three digits, so byte order and numeric order
        // agree.
        for (std::size_t i = 0; i < count; ++i)
            map.emplace("f" + std::to_string(100 + i),
                        Value::of_text(std::string(60, static_cast<char>('a' + i % 26))));
        const FieldMap copy = map;
        EXPECT_EQ(copy, map);
        FieldMap moved = std::move(map);
        EXPECT_EQ(moved, copy);
        // The target already holds an entry, which must vanish with the assignment and not be
        // merged.
        FieldMap assigned{{"old", Value::of_int(1)}};
        assigned = moved;
        EXPECT_EQ(assigned, copy);
        // A cleared map has to be usable again, also after it had spilled.
        assigned.clear();
        EXPECT_TRUE(assigned.empty());
        assigned.emplace("again", Value::of_int(2));
        EXPECT_EQ(names_of(assigned), std::vector<std::string>{"again"});
    }
}

// Names kept inside, on the heap (past the inline limit) and as views of a static text survive
// copies, moves and assignments between each other.
TEST(FieldName, OwnedAndStaticNamesSurviveCopyMoveAndAssignment) {
    // A name made by of_static keeps only a view, so its text must outlive every copy. A static
    // local lasts until the program ends.
    static const std::string k_static_long(40, 's');
    const std::string long_name(FieldName::k_inline_name + 1, 'h');
    const std::vector<FieldName> names = {FieldName(""), FieldName("ms"),
                                          FieldName(std::string(FieldName::k_inline_name, 'i')),
                                          FieldName(long_name), FieldName::of_static("status"),
                                          FieldName::of_static(k_static_long)};
    for (const FieldName& source : names) {
        const std::string text(source.view());
        SCOPED_TRACE(text);
        FieldName copy = source;
        EXPECT_EQ(copy, source);
        FieldName moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        // Six names against six give 36 pairs, so each form is assigned over each other one, for
        // instance a view over a name on the heap. Copy assignment comes first, then move
        // assignment from a temporary.
        for (const FieldName& other : names) {
            FieldName target = other;
            target = moved;
            EXPECT_EQ(target.view(), text);
            FieldName taken = other;
            taken = FieldName(target);
            EXPECT_EQ(taken.view(), text);
        }
    }
    // A map of static names compares equal to one of owned copies, and copies keep the views.
    FieldMap by_view;
    // The literals live as long as the program, as names kept by view need, and they are appended
    // in ascending order.
    by_view.append_static_last("a", Value::of_int(1));
    by_view.append_static_last("b", Value::of_int(2));
    const FieldMap owned{{"a", Value::of_int(1)}, {"b", Value::of_int(2)}};
    EXPECT_EQ(by_view, owned);
    const FieldMap copied = by_view;
    EXPECT_EQ(copied, owned);
}

// Every size around the block widths, also with the target overlapping the source.
TEST(ShortCopy, CopiesEverySizeAlsoOverlapping) {
    for (std::size_t size = 0; size <= 40; ++size) {
        SCOPED_TRACE(size);
        std::string from(size, ' ');
        for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>('A' + i % 26);
        // One guard byte at each end: a write before the target or past its end changes a dot.
        std::string to(size + 2, '.');
        detail::copy_short(to.data() + 1, from.data(), size);
        EXPECT_EQ(to, "." + from + ".");
        // The source starts at 4 in a buffer 8 bytes longer than the text, so even a shift of 3
        // either way stays inside. With size 5 and shift 1, bytes 4 to 8 go to 5 to 9; copying
        // byte by byte from the front would repeat the first letter, so the source must be read
        // before it is overwritten.
        for (const std::ptrdiff_t shift : {-3, -1, 1, 3}) {
            std::string buffer(size + 8, '#');
            std::copy(from.begin(), from.end(), buffer.begin() + 4);
            detail::copy_short(buffer.data() + 4 + shift, buffer.data() + 4, size);
            EXPECT_EQ(buffer.substr(static_cast<std::size_t>(4 + shift), size), from) << shift;
        }
    }
}

TEST(FieldList, PushOrderSurvivesTheMoveToTheHeap) {
    FieldList list;
    // Every field has the same name. Unlike the map, the list keeps them all, so the position is
    // what the values check.
    for (std::size_t i = 0; i < k_pending_inline_fields + 3; ++i)
        list.push_back(Field{"n", Value::of_int(i)});
    ASSERT_EQ(list.size(), k_pending_inline_fields + 3);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].value, Value::of_int(i));
    // An element pushed from the list itself, at the moment the list spills.
    FieldList full;
    for (std::size_t i = 0; i < k_pending_inline_fields; ++i) full.push_back(Field{"n", Value::of_int(i)});
    // The argument refers to an element in the storage that this push leaves behind, so the new
    // element must be built before the old ones are moved or released.
    full.push_back(full[0]);
    EXPECT_EQ(full.back().value, Value::of_int(0));
}

}  // namespace
}  // namespace tamsel::observe
