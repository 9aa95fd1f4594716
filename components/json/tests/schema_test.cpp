#include "tamsel/json/schema.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::json::test {
namespace {

enum class Verdict : std::uint8_t { Allow = 0, Block = 1, Conceal = 2 };
constexpr auto json_words(Tag<Verdict>) {
    return words<Verdict>({{"allow", Verdict::Allow}, {"block", Verdict::Block}, {"conceal", Verdict::Conceal}});
}

struct Shop {
    bool checkout = false;
    bool operator==(const Shop&) const = default;
};
constexpr auto json_record(Tag<Shop>) { return record<Shop>("Shop", member("checkout", &Shop::checkout, defaulted)); }

struct Doc {
    std::uint32_t version = 0;
    std::string title;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    Verdict verdict = Verdict::Allow;
    Shop shop;
    std::uint64_t blocks = 0;
    double score = 0.0;
    bool operator==(const Doc&) const = default;
};
constexpr auto json_record(Tag<Doc>) {
    return record<Doc>("Doc", member("version", &Doc::version), member("title", &Doc::title),
                       member("note", &Doc::note), member("tags", &Doc::tags), member("verdict", &Doc::verdict),
                       member("shop", &Doc::shop, defaulted), member("blocks", &Doc::blocks, defaulted | omit_empty),
                       member("score", &Doc::score, defaulted));
}

TEST(SchemaTest, WritesDeclaredOrder) {
    Doc doc;
    doc.version = 1;
    doc.title = "t";
    doc.tags = {"a", "b"};
    doc.verdict = Verdict::Block;
    doc.score = 1.0;
    EXPECT_EQ(to_json(doc),
              R"({"version":1,"title":"t","note":null,"tags":["a","b"],"verdict":"block","shop":{"checkout":false},"score":1.0})");
    EXPECT_EQ(word_of(Verdict::Conceal), "conceal");
    EXPECT_EQ(parse_word<Verdict>("block"), Verdict::Block);
    (void)read_document<Doc>("{}");
}

}  // namespace
}  // namespace tamsel::json::test
