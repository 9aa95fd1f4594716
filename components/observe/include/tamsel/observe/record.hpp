#pragma once
// One recorded event: a plain value with fourteen keys saying when, where and in which process it
// happened, which catalogue event it is, its rendered message and its typed field values.
// record_json.hpp gives its one-line JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/observe/field_map.hpp"
#include "tamsel/observe/inline_text.hpp"
#include "tamsel/observe/levels.hpp"
#include "tamsel/observe/value.hpp"

namespace tamsel::observe {

// Correlation ids of the scope an event was raised in; an absent id is never written.
struct Ids {
    std::optional<std::string> session{};
    std::optional<std::string> req{};
    std::optional<std::string> batch{};
    std::optional<std::string> install{};
    std::optional<std::string> browser{};
    std::optional<std::string> tab{};
    std::optional<std::string> doc{};

    bool operator==(const Ids&) const = default;
};

inline constexpr std::uint8_t k_record_version = 1;

struct Record {
    // User-provided, so that value-initialising a record (std::optional::emplace does) does not
    // zero its inline field storage before the member initialisers run.
    Record() noexcept {}

    std::uint8_t v = k_record_version;
    InlineText<31> ts{};            // local time with milliseconds and UTC offset, 29 characters
    std::uint64_t mono_ms = 0;    // since the process started; never decreases within a process
    Level level = Level::info;
    Area source = Area::app;
    std::optional<std::string> origin{};  // library target, or the inference host's attempt number
    InlineText<31> event{};  // the longest catalogue id fits inside
    std::string msg{};
    InlineText<31> run{};  // run ids are at most 24 characters
    std::uint32_t pid = 0;
    Ids ids;  // default-initialised: `ids{}` would zero the whole block before the members' own initialisers
    FieldMap fields{};
    bool dev = false;
    std::vector<std::string> trunc{};  // names of shortened fields, in the order they were cut

    bool operator==(const Record&) const = default;
};

}  // namespace tamsel::observe
