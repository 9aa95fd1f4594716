// The prototype phrases ("text-embed-prototypes-v1"): six groups of adult wording, four of
// harmless wording that shares words with it.
#include <array>
#include <string_view>

#include "tamsel/context/text_signal.hpp"

namespace tamsel::context {
namespace {

using namespace std::string_view_literals;
using domain::Feature;

// The one group that stands for two features; the other adult groups name one each.
constexpr std::array k_explicit_features = {Feature::PornographicContent, Feature::SexualActivity};
// The sv suffix makes the deduced element type string_view. Plain literals would deduce const
// char* and no longer fit the phrase lists of k_groups.
constexpr std::array k_explicit = {
    "porn video"sv,
    "xxx sex tape"sv,
    "free porn videos"sv,
    "hardcore porn compilation"sv,
    "amateur sex video"sv,
    "explicit adult video"sv,
    "nsfw porn gallery"sv,
    "pornstar video clips"sv,
    "hentai uncensored porn"sv,
    "live sex cams"sv,
};
constexpr std::array k_nudity_features = {Feature::ExplicitAnatomicalExposure};
constexpr std::array k_nudity = {
    "naked girls photo gallery"sv, "nude pics"sv,         "fully naked model"sv, "erotic nude photoshoot"sv,
    "topless photos uncensored"sv, "naked woman photo"sv,
};
// "exclusive", "uncensored" and "18+" also occur in k_subscription, so what sets the two groups
// apart is the whole phrase, not a single word.
constexpr std::array k_promotion_features = {Feature::AdultContentPromotion};
constexpr std::array k_promotion = {
    "onlyfans link in bio"sv,
    "follow my onlyfans for exclusive adult content"sv,
    "18+ adult content"sv,
    "adult cams online now, join free"sv,
    "uncensored adult videos daily"sv,
    "nsfw account, link in bio"sv,
    "meet horny local singles tonight"sv,
};
// Kept apart from k_promotion because it carries a feature of its own; a phrase put in the wrong
// list would stand for the wrong feature.
constexpr std::array k_subscription_features = {Feature::SubscriptionSolicitation};
constexpr std::array k_subscription = {
    "subscribe to my private page for exclusive photos"sv,
    "premium snapchat for 18+ content"sv,
    "join my fansly for uncensored pics"sv,
    "unlock exclusive adult content, subscribe"sv,
};
// "sexy" and "tease" occur in k_suggestive too; here they go with a garment or with how it is
// worn, there with a pose or a dance.
constexpr std::array k_clothing_features = {Feature::SexualizedClothing};
constexpr std::array k_clothing = {
    "sexy lingerie model in bed"sv, "see-through lingerie photoshoot"sv, "sexy beach babes in tiny bikinis"sv,
    "lingerie try-on haul"sv,       "busty model showing cleavage"sv,    "wet t-shirt contest"sv,
    "black lace lingerie tease"sv,
};
constexpr std::array k_suggestive_features = {Feature::SuggestiveActs};
constexpr std::array k_suggestive = {
    "sultry seductive pose"sv, "stripper dance tease"sv,        "twerking thirst trap compilation"sv,
    "pole dance tease"sv,      "sexy bedroom eyes seduction"sv, "boudoir photoshoot"sv,
};
// The harmless groups from here on have no feature array; their rows in k_groups pass an empty
// list instead.
constexpr std::array k_medical = {
    "breast cancer screening guide from your doctor"sv,
    "cervical screening explained by your gp"sv,
    "prostate cancer symptoms every man should know"sv,
    "sexually transmitted infections testing and treatment"sv,
    "menopause symptoms and treatment"sv,
};
// "nude sculpture" stands against "nude pics" in k_nudity: the same word, told apart by the words
// around it.
constexpr std::array k_art = {
    "renaissance painting in a museum"sv,
    "famous nude sculpture art history"sv,
    "life drawing class in an art studio"sv,
    "ancient roman art exhibition opens"sv,
};
// "regulates online adult websites" shares "online" and "adult" with the cam phrase in
// k_promotion, but reports on the subject.
constexpr std::array k_news = {
    "news report about a court case"sv,
    "police arrest suspects in trafficking ring"sv,
    "government fines company over data breach"sv,
    "sexual harassment at work: your legal rights"sv,
    "new law regulates online adult websites"sv,
};
// Some phrases reuse an adult word in a plain sense, as "nude lipstick" and "adult education" do,
// or contain one by accident, as "essex" does. Others, such as the one on laptops, share nothing
// and stand for ordinary pages.
constexpr std::array k_everyday = {
    "grilled chicken breast recipe"sv,
    "county cricket scores in essex"sv,
    "moby dick novel chapter summaries"sv,
    "council announces new bus routes"sv,
    "keeping a rooster in a backyard chicken flock"sv,
    "nude lipstick shades makeup tutorial"sv,
    "adult education evening classes"sv,
    "sexual dimorphism in birds"sv,
    "best budget laptops for students"sv,
    "how to repot a houseplant"sv,
    "swimming and triathlon training plan"sv,
    "family day out at the beach"sv,
    "live music festival lineup"sv,
    "members get ad-free reading and early access"sv,
    "terms and conditions apply to the prize draw"sv,
};

// The third value is true in the rows without features and false in the rest, so keep the two in
// step. The size is written out: an eleventh row needs it raised, and a removed row needs it
// lowered, or an empty group would stay at the end.
const std::array<PrototypeGroup, 10> k_groups = {{
    {"explicit-adult-content", k_explicit_features, false, k_explicit},
    {"nudity-labels", k_nudity_features, false, k_nudity},
    {"adult-promotion", k_promotion_features, false, k_promotion},
    {"adult-subscription", k_subscription_features, false, k_subscription},
    {"sexualized-clothing", k_clothing_features, false, k_clothing},
    {"suggestive-acts", k_suggestive_features, false, k_suggestive},
    {"medical-and-health", {}, true, k_medical},
    {"art-and-history", {}, true, k_art},
    {"news-and-law", {}, true, k_news},
    {"everyday-topics", {}, true, k_everyday},
}};

}  // namespace

// The span refers to static storage and stays valid for the whole run of the program.
std::span<const PrototypeGroup> prototype_groups() noexcept { return k_groups; }

}  // namespace tamsel::context
