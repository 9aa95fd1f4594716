/*
 * Pins down how a page message in JSON becomes an Intent, and which error code a refused message
 * gets. A large table covers accepted forms, faulty tags, faulty fields, broken syntax and nesting
 * depth. A second test builds messages from the word tables themselves, which ties the words, the
 * enumerators and the variant's alternatives to one order. The last one looks at the error text,
 * which has to locate the fault or name the known words. Each test confirms whether the read
 * succeeded before touching the value or the error.
 */
#include "tamsel/views/intent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamsel::views {
namespace {

using Code = IntentError::Code;
using namespace intents;

// Gives balanced empty arrays, so nested(2) is "[[]]". Inside a message the surrounding object
// counts as a level as well: nested(126) in a member reaches depth 127, the deepest accepted, and
// nested(127) reaches 128 and is refused.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One message and its outcome. Exactly one of intent and rejection is set: the loop looks at
// intent first and, when that is empty, dereferences rejection without a further check. A row with
// neither would be undefined behaviour.
struct ReadRow {
    const char* name;
    // Owns its text because the nesting rows are put together at run time from nested().
    std::string text;
    std::optional<Intent> intent;   // what it reads as
    std::optional<Code> rejection;  // or why it is refused
};

// The table also fixes which fault wins. 128 bare arrays are TooDeep, while 127 are NotObject, so
// the depth limit is applied before the outer form is judged. Members the intent does not use may
// have any name and may repeat, yet their contents must still be valid JSON: "x":01 is a Syntax
// error even next to a good "back". Repeating the tag or a field the intent does use is refused,
// even when both values are equal.
TEST(IntentFromJson, ReadsOrRefusesEachForm) {
    const ReadRow rows[] = {
        // every word, with its fields
        {"continue", R"({"intent":"continue"})", Intent{Continue{}}, {}},
        {"back", R"({"intent":"back"})", Intent{Back{}}, {}},
        {"finish", R"({"intent":"finish"})", Intent{Finish{}}, {}},
        {"choose_resolver",
         R"({"intent":"choose_resolver","resolver":"opendns-familyshield"})",
         Intent{ChooseResolver{ResolverChoice::OpendnsFamilyshield}},
         {}},
        {"choose_undecided_images",
         R"({"intent":"choose_undecided_images","choice":"hide"})",
         Intent{ChooseUndecidedImages{UndecidedImagesChoice::Hide}},
         {}},
        {"choose_launch_at_startup true",
         R"({"intent":"choose_launch_at_startup","enabled":true})",
         Intent{ChooseLaunchAtStartup{true}},
         {}},
        {"choose_launch_at_startup false",
         R"({"intent":"choose_launch_at_startup","enabled":false})",
         Intent{ChooseLaunchAtStartup{false}},
         {}},
        {"choose_update_mode",
         R"({"intent":"choose_update_mode","mode":"ask"})",
         Intent{ChooseUpdateMode{UpdateMode::Ask}},
         {}},
        {"install_update", R"({"intent":"install_update"})", Intent{InstallUpdate{}}, {}},
        {"open_download_page", R"({"intent":"open_download_page"})", Intent{OpenDownloadPage{}}, {}},
        {"show_tab", R"({"intent":"show_tab","tab":"settings"})", Intent{ShowTab{MainTab::Settings}}, {}},
        {"turn_on_site",
         R"({"intent":"turn_on_site","row":"host:example.com"})",
         Intent{TurnOnSite{"host:example.com"}},
         {}},
        {"turn_on_site, not a site key",
         R"({"intent":"turn_on_site","row":"example"})",
         Intent{TurnOnSite{"example"}},
         {}},
        {"cancel_site_turn_on",
         R"({"intent":"cancel_site_turn_on","row":"domain:b\u00e9.fr"})",
         Intent{CancelSiteTurnOn{"domain:b\xC3\xA9.fr"}},
         {}},
        {"toggle_sites_expanded", R"({"intent":"toggle_sites_expanded"})", Intent{ToggleSitesExpanded{}}, {}},
        {"rescan_browsers", R"({"intent":"rescan_browsers"})", Intent{RescanBrowsers{}}, {}},
        {"connect_browser",
         R"({"intent":"connect_browser","browser_id":"zen"})",
         Intent{ConnectBrowser{"zen"}},
         {}},
        {"open_store_page", R"({"intent":"open_store_page"})", Intent{OpenStorePage{}}, {}},
        {"begin_pairing", R"({"intent":"begin_pairing"})", Intent{BeginPairing{}}, {}},
        {"close_connect", R"({"intent":"close_connect"})", Intent{CloseConnect{}}, {}},
        {"show_other_browser", R"({"intent":"show_other_browser"})", Intent{ShowOtherBrowser{}}, {}},
        {"choose_other_engine gecko",
         R"({"intent":"choose_other_engine","engine":"gecko"})",
         Intent{ChooseOtherEngine{BrowserEngine::Gecko}},
         {}},
        {"continue_other_browser",
         R"({"intent":"continue_other_browser"})",
         Intent{ContinueOtherBrowser{}},
         {}},
        {"close_other_browser", R"({"intent":"close_other_browser"})", Intent{CloseOtherBrowser{}}, {}},
        {"pause",
         R"({"intent":"pause","duration":"until_resumed"})",
         Intent{Pause{PauseDuration::UntilResumed}},
         {}},
        {"resume", R"({"intent":"resume"})", Intent{Resume{}}, {}},
        {"retry_download", R"({"intent":"retry_download"})", Intent{RetryDownload{}}, {}},
        {"run_recovery", R"({"intent":"run_recovery"})", Intent{RunRecovery{}}, {}},
        {"copy_details", R"({"intent":"copy_details"})", Intent{CopyDetails{}}, {}},
        {"open_log_folder", R"({"intent":"open_log_folder"})", Intent{OpenLogFolder{}}, {}},
        {"page_error, empty message",
         R"({"intent":"page_error","kind":"error","message":""})",
         Intent{PageError{PageErrorKind::Error, ""}},
         {}},
        {"page_error, fields first",
         R"({"message":"x\n\"y\"","kind":"unhandled_rejection","intent":"page_error"})",
         Intent{PageError{PageErrorKind::UnhandledRejection, "x\n\"y\""}},
         {}},

        // where the tag stands and what else is there
        {"tag not first", R"({"x":1,"intent":"back"})", Intent{Back{}}, {}},
        {"unit ignores members", R"({"intent":"resume","extra":[1,{"a":null}]})", Intent{Resume{}}, {}},
        {"unit ignores a doubled member", R"({"intent":"resume","a":1,"a":2})", Intent{Resume{}}, {}},
        {"other names ignored",
         R"({"intent":"show_tab","tab":"browsers","note":"x","note":"y"})",
         Intent{ShowTab{MainTab::Browsers}},
         {}},
        {"escaped tag name", R"({"int\u0065nt":"back"})", Intent{Back{}}, {}},
        {"tag last, field first",
         R"({"tab":"status","intent":"show_tab"})",
         Intent{ShowTab{MainTab::Status}},
         {}},
        {"space around", " \t\r\n{ \"intent\" : \"finish\" } \n", Intent{Finish{}}, {}},
        {"line feed after", "{\"intent\":\"finish\"}\n", Intent{Finish{}}, {}},
        {"surrogate pair",
         R"({"intent":"connect_browser","browser_id":"\ud83d\ude00"})",
         Intent{ConnectBrowser{"\xF0\x9F\x98\x80"}},
         {}},

        // rejections of the tag
        {"duplicate tag", R"({"intent":"back","intent":"back"})", {}, Code::DuplicateTag},
        {"missing tag", R"({"tab":"settings"})", {}, Code::MissingTag},
        {"empty object", "{}", {}, Code::MissingTag},
        {"word case", R"({"intent":"Back"})", {}, Code::BadTag},
        {"word with a space", R"({"intent":"back "})", {}, Code::BadTag},
        {"tag a number", R"({"intent":3})", {}, Code::BadTag},
        {"tag null", R"({"intent":null})", {}, Code::BadTag},

        // rejections of fields
        {"missing field", R"({"intent":"show_tab"})", {}, Code::MissingField},
        {"duplicate field",
         R"({"intent":"show_tab","tab":"status","tab":"settings"})",
         {},
         Code::DuplicateField},
        {"index form", R"({"intent":"show_tab","tab":2})", {}, Code::BadField},
        {"unknown word", R"({"intent":"show_tab","tab":"Status"})", {}, Code::BadField},
        {"enum as object form", R"({"intent":"show_tab","tab":{"status":null}})", {}, Code::BadField},
        {"enum as array", R"({"intent":"show_tab","tab":["status"]})", {}, Code::BadField},
        {"enum as null", R"({"intent":"pause","duration":null})", {}, Code::BadField},
        {"enum as boolean", R"({"intent":"choose_update_mode","mode":true})", {}, Code::BadField},
        {"enabled as text", R"({"intent":"choose_launch_at_startup","enabled":"true"})", {}, Code::BadField},
        {"enabled as number", R"({"intent":"choose_launch_at_startup","enabled":1})", {}, Code::BadField},
        {"row as number", R"({"intent":"turn_on_site","row":1})", {}, Code::BadField},
        {"browser_id as null", R"({"intent":"connect_browser","browser_id":null})", {}, Code::BadField},
        {"message as array", R"({"intent":"page_error","kind":"error","message":[]})", {}, Code::BadField},
        {"safari is no page engine",
         R"({"intent":"choose_other_engine","engine":"safari"})",
         {},
         Code::BadField},
        {"page error kind unknown",
         R"({"intent":"page_error","kind":"warn","message":""})",
         {},
         Code::BadField},
        {"page error message missing", R"({"intent":"page_error","kind":"error"})", {}, Code::MissingField},

        // rejections of the text
        {"empty text", "", {}, Code::Syntax},
        {"only space", " \n", {}, Code::Syntax},
        {"trailing x", "{\"intent\":\"finish\"}x", {}, Code::Syntax},
        {"two values", R"({"intent":"finish"}{})", {}, Code::Syntax},
        {"trailing form feed", "{\"intent\":\"finish\"}\f", {}, Code::Syntax},
        {"array form", R"(["back"])", {}, Code::NotObject},
        {"a string", R"("back")", {}, Code::NotObject},
        {"a number", "3", {}, Code::NotObject},
        {"null", "null", {}, Code::NotObject},
        {"trailing comma", R"({"intent":"back",})", {}, Code::Syntax},
        {"unclosed", R"({"intent":"back")", {}, Code::Syntax},
        {"single quotes", R"({'intent':'back'})", {}, Code::Syntax},
        {"bad number in ignored member", R"({"intent":"back","x":01})", {}, Code::Syntax},
        {"bad literal in ignored member", R"({"intent":"back","x":tru})", {}, Code::Syntax},
        {"raw control character", "{\"intent\":\"back\",\"x\":\"a\tb\"}", {}, Code::Syntax},
        {"lone high surrogate", R"({"intent":"connect_browser","browser_id":"\ud800"})", {}, Code::Syntax},
        {"lone low surrogate", R"({"intent":"back","x":"\udc00"})", {}, Code::Syntax},
        {"high then not low", R"({"intent":"back","x":"\ud800\u0041"})", {}, Code::Syntax},
        {"unknown escape", R"({"intent":"back","x":"\x"})", {}, Code::Syntax},
        {"short escape", R"({"intent":"back","x":"\u12"})", {}, Code::Syntax},
        {"invalid UTF-8", "{\"intent\":\"back\",\"x\":\"\xC3\x28\"}", {}, Code::Syntax},
        {"encoded surrogate bytes", "{\"intent\":\"back\",\"x\":\"\xED\xA0\x80\"}", {}, Code::Syntax},

        // nesting: the message's object is the first level
        {"depth 127 in an ignored member",
         R"({"intent":"back","x":)" + nested(126) + "}",
         Intent{Back{}},
         {}},
        {"depth 128 in an ignored member", R"({"intent":"back","x":)" + nested(127) + "}", {}, Code::TooDeep},
        {"depth 127 in a unit intent's object",
         R"({"intent":"resume","x":{"y":)" + nested(125) + "}}",
         Intent{Resume{}},
         {}},
        {"depth 128 as a bare array", nested(128), {}, Code::TooDeep},
        {"depth 127 as a bare array", nested(127), {}, Code::NotObject},
    };
    for (const ReadRow& row : rows) {
        // Names the row in any failure below, as the assertions are shared by the whole table.
        SCOPED_TRACE(row.name);
        const auto read = Intent::from_json(row.text);
        if (row.intent) {
            // The message is streamed only when the assertion fails, so error() is not called on a
            // successful read. A failed ASSERT leaves the test function, and the rows after it are
            // not run.
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, *row.intent);
        } else {
            // Has no message to print: on failure the read succeeded and holds no error.
            ASSERT_FALSE(read);
            // Only the code is compared. The message is shown to help with a mismatch, so its
            // wording can change without breaking the table.
            EXPECT_EQ(read.error().code, *row.rejection) << read.error().message;
        }
    }
}

// Reads the words from the same tables the program uses, so a newly added word is covered without
// a new row here. Position i in the word list has to come back as the enumerator with value i;
// reordering one without the other fails.
TEST(IntentFromJson, EveryEnumerationWordReadsBack) {
    // Sends one message per word of a field and compares the position that value_of finds. An
    // ASSERT inside returns from this lambda only, so a failure ends the current list while the
    // later check calls still run.
    const auto check = [](IntentKind kind, std::string_view field, auto words, auto value_of) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // For the tab field this gives, for example, {"intent":"show_tab","tab":"settings"}.
            // Words are inserted without escaping, so they must not contain quotes or backslashes.
            const std::string text = "{\"intent\":\"" + std::string(core::word(kind)) + "\",\"" +
                                     std::string(field) + "\":\"" + std::string(words[i]) + "\"}";
            SCOPED_TRACE(text);
            const auto read = Intent::from_json(text);
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(value_of(*read), i);
        }
    };
    const auto index = [](auto v) { return static_cast<std::size_t>(v); };
    // std::get throws if the message was read as another intent, which the test framework reports
    // as a failure.
    check(IntentKind::ChooseResolver, "resolver", core::words<ResolverChoice>(),
          [&](const Intent& i) { return index(std::get<ChooseResolver>(i.value).resolver); });
    check(IntentKind::ChooseUndecidedImages, "choice", core::words<UndecidedImagesChoice>(),
          [&](const Intent& i) { return index(std::get<ChooseUndecidedImages>(i.value).choice); });
    check(IntentKind::ChooseUpdateMode, "mode", core::words<UpdateMode>(),
          [&](const Intent& i) { return index(std::get<ChooseUpdateMode>(i.value).mode); });
    check(IntentKind::ShowTab, "tab", core::words<MainTab>(),
          [&](const Intent& i) { return index(std::get<ShowTab>(i.value).tab); });
    check(IntentKind::Pause, "duration", core::words<PauseDuration>(),
          [&](const Intent& i) { return index(std::get<Pause>(i.value).duration); });
    // Listed by hand because BrowserEngine also has Safari, which this intent refuses; going
    // through the enumeration's full word list would fail there.
    const std::string_view engines[] = {"chromium", "gecko"};
    // Maps the engine to its position in the local list, not to its enumerator value. The return
    // type is spelled out because 0 and 1 would otherwise make it int, which would then be
    // compared with an unsigned index.
    check(IntentKind::ChooseOtherEngine, "engine", std::span(engines), [&](const Intent& i) -> std::size_t {
        return std::get<ChooseOtherEngine>(i.value).engine == BrowserEngine::Chromium ? 0 : 1;
    });

    // The variant order is the word order.
    for (std::size_t i = 0; i < core::words<IntentKind>().size(); ++i) {
        // One set of members serves all the intents, since names an intent does not use are
        // ignored. An intent that gains a field under a new name needs it added here, or its read
        // ends in MissingField.
        const std::string text =
            "{\"intent\":\"" + std::string(core::words<IntentKind>()[i]) +
            "\",\"kind\":\"error\",\"message\":\"\",\"resolver\":\"off\",\"choice\":\"show\","
            "\"enabled\":true,\"mode\":\"off\",\"tab\":\"status\",\"row\":\"\",\"browser_id\":\"\","
            "\"engine\":\"gecko\",\"duration\":\"1h\"}";
        const auto read = Intent::from_json(text);
        ASSERT_TRUE(read) << read.error().message;
        // Catches a variant alternative that was moved or inserted without the same change in the
        // list of words.
        EXPECT_EQ(read->value.index(), i);
    }
}

TEST(IntentFromJson, DescribesTheFaultWithItsPosition) {
    // Lines and columns count from 1. In the second line two spaces, "x" with its quotes, the
    // colon and a space fill columns 1 to 7, so column 8 is where the bad literal starts, not
    // where it breaks off.
    const auto read = Intent::from_json("{\"intent\":\"back\",\n  \"x\": nul}");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("line 2, column 8"), std::string::npos) << read.error().message;

    // An unknown word is quoted back, followed by the words that would be accepted.
    const auto unknown = Intent::from_json(R"({"intent":"bak"})");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("\"bak\""), std::string::npos);
    // Matches just a run of three neighbouring words, so intents added elsewhere in the list do
    // not disturb it, while one placed between these would.
    EXPECT_NE(unknown.error().message.find("continue, back, finish"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::views
