/*
 * Appends a text to a string as a quoted JSON literal, using short escapes where JSON has them and
 * passing other bytes through unchanged.
 */
#pragma once
// JSON string quoting for the small pretty-printed files of a run folder.

#include <cstdio>
#include <string>
#include <string_view>

namespace tamsel::observe {

inline void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char ch : text) {
        // With a signed char, UTF-8 bytes from 0x80 up would be negative and wrongly fall below
        // 0x20.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

}  // namespace tamsel::observe
