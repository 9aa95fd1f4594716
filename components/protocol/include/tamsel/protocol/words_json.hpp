#pragma once
// The word lists of words.hpp as the shared JSON reader and writer take them, so that any module can
// read or write these enumerations (as a string, or as the single-member object form) with
// `json::read` and `json::write`.

#include <cstddef>

#include "tamsel/json/schema.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

template <WordEnum E>
constexpr auto json_words(json::Tag<E>) {
    constexpr auto& list = WordsOf<E>::list;
    json::Words<E, list.size()> table;
    for (std::size_t i = 0; i < list.size(); ++i) {
        table.names[i] = list[i];
        table.values[i] = static_cast<E>(i);
    }
    return table;
}

}  // namespace tamsel::protocol
