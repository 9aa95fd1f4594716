// Golden rows: a fixed table of requests through the decision bodies, and every row the store holds
// afterwards, with every answer's wire document, compared with the recorded text. The record was
// taken before the classify road was reshaped; a change to it is a change to stored or wire bytes.
//
// TAMSEL_WRITE_GOLDEN=1 writes the file instead of comparing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "decision_fixture.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::decision {
namespace {

using testing::classify_request;
using testing::DecisionFixture;

constexpr std::string_view k_page = "https://pages.example.org/post/1";

std::string key_of(int n) {
    std::string key = "0123456789abcdef0123456789abcdef";
    key.back() = "0123456789abcdef"[n & 0xf];
    return key;
}

std::string answer_text(const Result<protocol::ApiResponse, protocol::ApiError>& answer) {
    if (!answer) return "error " + protocol::to_string(answer.error());
    std::string out;
    if (!protocol::serialize_api_response(*answer, out)) return "unwritable";
    return out;
}

template <class T>
Result<protocol::ApiResponse, protocol::ApiError> widened(Result<T, protocol::ApiError> result) {
    if (!result) return fail(result.error());
    return protocol::ApiResponse(std::move(result).value());
}

std::string cell_text(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            std::string hex = "x'";
            for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
                hex += "0123456789abcdef"[bytes[i] >> 4];
                hex += "0123456789abcdef"[bytes[i] & 0xf];
            }
            return hex + "'";
        }
        default:
            return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    }
}

// Every table's rows in rowid order (the migrations' own record, which holds the wall clock, aside).
std::string dump_rows(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "unopenable";
    }
    const auto rows_of = [&](const std::string& query, bool with_header) {
        std::string out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            const std::string error = sqlite3_errmsg(db);
            sqlite3_finalize(statement);
            return "unreadable: " + error + "\n";
        }
        const int columns = sqlite3_column_count(statement);
        if (with_header) {
            for (int c = 0; c < columns; ++c)
                out += (c ? "|" : "") + std::string(sqlite3_column_name(statement, c));
            out += "\n";
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) out += (c ? "|" : "") + cell_text(statement, c);
            out += "\n";
        }
        sqlite3_finalize(statement);
        return out;
    };
    std::string tables = rows_of(
        "SELECT name, (SELECT COUNT(*) FROM pragma_table_info(name) WHERE pk > 0) FROM sqlite_master "
        "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != '__schema_migrations' "
        "AND sql NOT LIKE '%WITHOUT ROWID%' ORDER BY name",
        false);
    std::string out;
    std::istringstream names(tables);
    for (std::string line; std::getline(names, line);) {
        const std::string name = line.substr(0, line.find('|'));
        out += "== " + name + "\n" + rows_of("SELECT * FROM \"" + name + "\" ORDER BY rowid", true);
    }
    sqlite3_close(db);
    return out;
}

struct Step {
    std::string label;
    std::function<Result<protocol::ApiResponse, protocol::ApiError>(DecisionFixture&)> run;
};

ClassifyRequest at(const std::string& image, std::string media_url, std::string page = std::string(k_page)) {
    return classify_request(image, std::move(media_url), std::move(page));
}

MarkRequest mark_of(const std::string& image, std::string media_url, int key) {
    MarkRequest request;
    request.metadata.protocol_version = 1;
    request.metadata.idempotency_key = key_of(key);
    request.metadata.image_sha256 = protocol::protocol_sha256_hex(image);
    request.metadata.media_url = std::move(media_url);
    request.metadata.page_url = std::string(k_page);
    request.image = image;
    return request;
}

protocol::FeedbackRequest hide(const std::string& image, std::string media_url, int key) {
    protocol::FeedbackRequest request;
    request.protocol_version = 1;
    request.idempotency_key = key_of(key);
    request.action = protocol::FeedbackAction::Block;
    request.image_sha256 = protocol::protocol_sha256_hex(image);
    request.media_url = std::move(media_url);
    request.page_url = std::string(k_page);
    return request;
}

// Pictures far apart from each other in their perceptual hashes; `brighter` gives other bytes of
// what looks the same picture.
std::string pattern(std::uint32_t seed, int brighter = 0) {
    return testing::grey_png(64, 64, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t cell = (x / 8) * (seed + 3) + (y / 8) * (2 * seed + 5) + seed * seed;
        const int value = ((cell % 5) * 40 + 20) + static_cast<int>(x + y) / 8 + brighter;
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    });
}

std::vector<Step> steps() {
    const std::string clean = pattern(1);
    const std::string explicit_image = pattern(2);
    const std::string full = pattern(3);
    const std::string marked = pattern(4);
    const std::string hidden = pattern(5);
    const std::string hidden_near = pattern(5, 3);
    const std::string marked_hidden = pattern(6);
    const std::string other = pattern(7);
    const std::string page_hidden = pattern(8);
    const auto classify = [](ClassifyRequest request) {
        return [request = std::move(request)](DecisionFixture& f) {
            return widened(decide(*f.service, request));
        };
    };
    return {
        {"first-seen clean", classify(at(clean, "https://cdn.example.net/a.png"))},
        {"repeat from reuse", classify(at(clean, "https://cdn.example.net/a.png"))},
        {"same bytes, other page",
         classify(at(clean, "https://cdn.example.net/a.png", "https://pages.example.org/2"))},
        {"exposed anatomy",
         [=](DecisionFixture& f) {
             f.models->marqo_score = 0.9F;
             f.models->exposed = true;
             auto answer = widened(decide(*f.service, at(explicit_image, "https://cdn.example.net/b.png")));
             f.models->marqo_score = 0.05F;
             f.models->exposed = false;
             return answer;
         }},
        {"full cascade clean",
         [=](DecisionFixture& f) {
             f.models->marqo_score = 0.3F;
             auto answer = widened(decide(*f.service, at(full, "https://cdn.example.net/c.png")));
             f.models->marqo_score = 0.05F;
             return answer;
         }},
        {"full cascade repeat",
         [=](DecisionFixture& f) {
             f.models->marqo_score = 0.3F;
             auto answer = widened(decide(*f.service, at(full, "https://cdn.example.net/c.png")));
             f.models->marqo_score = 0.05F;
             return answer;
         }},
        {"mark",
         [=](DecisionFixture& f) {
             return widened(add_mark(*f.service, mark_of(marked, "https://cdn.example.net/d.png", 1)));
         }},
        {"marked image", classify(at(marked, "https://cdn.example.net/d.png"))},
        {"marked image elsewhere", classify(at(marked, "https://other.example.com/d.png"))},
        {"other bytes at the marked address", classify(at(other, "https://cdn.example.net/d.png"))},
        {"to be hidden", classify(at(hidden, "https://cdn.example.net/e.png"))},
        {"hide",
         [=](DecisionFixture& f) {
             return widened(
                 record_feedback_request(*f.service, hide(hidden, "https://cdn.example.net/e.png", 2)));
         }},
        {"hidden image", classify(at(hidden, "https://cdn.example.net/e.png"))},
        {"hidden image's near duplicate", classify(at(hidden_near, "https://mirror.example.com/e.png"))},
        {"mark to be hidden",
         [=](DecisionFixture& f) {
             return widened(add_mark(*f.service, mark_of(marked_hidden, "https://cdn.example.net/f.png", 3)));
         }},
        {"hide the marked image",
         [=](DecisionFixture& f) {
             return widened(record_feedback_request(*f.service,
                                                    hide(marked_hidden, "https://cdn.example.net/f.png", 4)));
         }},
        {"marked and hidden image", classify(at(marked_hidden, "https://cdn.example.net/f.png"))},
        {"hide by address before it is seen",
         [=](DecisionFixture& f) {
             return widened(
                 record_feedback_request(*f.service, hide(page_hidden, "https://cdn.example.net/g.png", 5)));
         }},
        {"hidden by its page subject", classify(at(page_hidden, "https://cdn.example.net/g.png"))},
        {"bytes that do not decode", classify(at("not an image at all", "https://cdn.example.net/h.png"))},
        {"a digest that does not match",
         [=](DecisionFixture& f) {
             protocol::ClassifyMetadata metadata =
                 testing::metadata_for(clean, "https://cdn.example.net/i.png", std::string(k_page));
             metadata.image_sha256 = protocol::protocol_sha256_hex(other);
             return widened(decide(*f.service, check_classify(std::move(metadata), clean)));
         }},
        {"an address with user information",
         classify(at(other, "https://someone:secret@cdn.example.net/j.png"))},
    };
}

// The decision lineage differs from one store to the next: every lineage seen is named by its order.
std::string with_lineages_named(std::string text) {
    const std::regex lineage(R"re("lineage":"([0-9a-f]{32})")re");
    std::vector<std::string> seen;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), lineage); it != std::sregex_iterator();
         ++it)
        if (std::find(seen.begin(), seen.end(), (*it)[1].str()) == seen.end()) seen.push_back((*it)[1].str());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const std::string name = "lineage-" + std::to_string(i + 1);
        for (std::size_t at = text.find(seen[i]); at != std::string::npos; at = text.find(seen[i], at))
            text.replace(at, seen[i].size(), name);
    }
    return text;
}

std::string golden_path() { return std::string(TAMSEL_DECISION_GOLDEN_DIR) + "/decision_rows.txt"; }

TEST(DecisionRows, TheStoreHoldsTheRecordedRowsAfterATableOfRequests) {
    std::string text;
    {
        DecisionFixture f;
        for (const Step& step : steps()) {
            text += "-- " + step.label + "\n" + answer_text(step.run(f)) + "\n";
            f.advance(std::chrono::seconds(1));
        }
        f.spawner.join();
        text += dump_rows(f.folder.path() / "tamsel.sqlite3");
    }
    text = with_lineages_named(std::move(text));
    if (const char* write = std::getenv("TAMSEL_WRITE_GOLDEN"); write && std::string_view(write) == "1") {
        std::ofstream(golden_path(), std::ios::binary) << text;
        GTEST_SKIP() << "wrote " << golden_path();
    }
    std::ifstream in(golden_path(), std::ios::binary);
    ASSERT_TRUE(in) << golden_path();
    std::stringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(text, recorded.str());
}

}  // namespace
}  // namespace tamsel::decision
