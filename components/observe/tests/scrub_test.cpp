// Scrubbing: binary payloads, user names, URLs, addresses and hosts, and paths under roots.

#include <gtest/gtest.h>

#include <string>

#include "tamsel/observe/scrub.hpp"

namespace tamsel::observe {
namespace {

// One table case: the name is shown by SCOPED_TRACE when the case fails, and the output must match
// to the byte.
struct Row {
    const char* name;
    std::string in;
    std::string out;
};

// A data URI runs up to white space or a quote, and that ending character is kept. A comma does
// not end it, so "DATA:text/plain,hello world" leaves " world". The scheme matches in either case
// but not straight after a letter: "xdata:" stays while "x-data:" is cut after the hyphen.
TEST(WithholdBinary, Cases) {
    const std::string b64_255(255, 'A');
    // 256 is the shortest run of base64 characters that is replaced, and the one above is the
    // longest that stays. Hexadecimal digits belong to the same alphabet, so a long digest is
    // withheld too. The whole run becomes one marker, whatever its length.
    const std::string b64_256(256, 'A');
    const Row rows[] = {
        {"data URI in a sentence", "see data:image/png;base64,iVBORw0KGgo= here", "see <binary withheld> here"},
        {"data URI ends at a quote", "src=\"data:image/gif;base64,R0lGOD\" alt", "src=\"<binary withheld>\" alt"},
        {"capital scheme at the start", "DATA:text/plain,hello world", "<binary withheld> world"},
        {"end of a longer word is no scheme", "xdata:abc", "xdata:abc"},
        {"after a hyphen it is", "x-data:abc def", "x-<binary withheld> def"},
        {"two URIs in a row", "data:a data:b", "<binary withheld> <binary withheld>"},
        {"too short to be a URI", "data", "data"},
        {"255 base64 characters stay", "<" + b64_255 + ">", "<" + b64_255 + ">"},
        {"256 become one marker", "<" + b64_256 + ">", "<<binary withheld>>"},
        {"a long hexadecimal digest", "sha " + std::string(300, 'f'), "sha <binary withheld>"},
        {"non-ASCII stays", "caf\xC3\xA9 \xE2\x80\xA8", "caf\xC3\xA9 \xE2\x80\xA8"},
        {"data URI ends at Unicode space", "data:x\xE2\x80\x83rest", "<binary withheld>\xE2\x80\x83rest"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(withhold_binary(row.in), row.out);
    }
}

// Two kinds of rule meet here: the folder name after a profile prefix becomes {user}, and words
// shaped like a URL, address or host become a placeholder. In the first row both apply, to "alice"
// and then to "report.docx", which has the form of a host.
TEST(ScrubUserPaths, Cases) {
    // Matching goes by shape, not by meaning. A host needs a last label of at least two letters,
    // so "model.onnx" is replaced while "file.c" and "10.4" stay. Four dotted numbers count as an
    // address even at 999. Two colons count when the words around them are hexadecimal, which
    // separates "dead::beef" from "hyper::client::conn". A user name ends at a slash or a space
    // but not at a line break, so "ann\nnext" is taken as one name.
    const Row rows[] = {
        {"profile path with backslashes", "C:\\Users\\alice\\Documents\\report.docx",
         "C:\\Users\\{user}\\Documents\\<host>"},
        {"forward-slash profile", "/Users/bob/x", "/Users/{user}/x"},
        {"home at the very end", "under /home/", "under /home/{user}"},
        {"user name runs over a line end", "/home/ann\nnext line", "/home/{user} line"},
        {"lower-case users with slashes is no prefix", "/users/carl/x", "/users/carl/x"},
        {"home with backslashes is no prefix", "\\home\\dave\\x", "\\home\\dave\\x"},
        {"URL then comma", "fetch https://a.example.com/p?q=1, then", "fetch <url>, then"},
        {"URL then full stop", "at http://x.y/z.", "at <url>."},
        {"URL glued by = stays", "u=https://a.example.com/p", "u=https://a.example.com/p"},
        {"single word stays", "timeout", "timeout"},
        {"version number stays", "v1.2.3 and 10.4", "v1.2.3 and 10.4"},
        {"one-letter label stays", "file.c", "file.c"},
        {"file name with letter extension", "model.onnx missing", "<host> missing"},
        {"IPv4 with port", "connect 192.168.1.20:8080 refused", "connect <ip> refused"},
        {"IPv4 values not checked", "999.1.1.1", "<ip>"},
        {"bracketed IPv6 with port", "[2001:db8::1]:443", "<ip>"},
        {"IPv6 loopback", "bind ::1 failed", "bind <ip> failed"},
        {"hex words around two colons", "dead::beef", "<ip>"},
        {"module path stays", "hyper::client::conn", "hyper::client::conn"},
        {"e-mail address", "mail alice@example.org now", "mail <host> now"},
        {"host with port", "api.example.com:443", "<host>"},
        {"placeholder word stays", "{user}", "{user}"},
        {"separators kept", "(a.example.com);\"b.example.org\"", "(<host>);\"<host>\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scrub_user_paths(row.in), row.out);
    }
}

// The same scrubbing with one exception: the program's own file names survive, since a message
// about a damaged file is of little use without its name.
TEST(ScrubCauseMessage, KeepsTheProgramsOwnFileNamesAndScrubsTheRest) {
    const Row rows[] = {
        {"update state", "update-state.json is not a readable state; the defaults are used",
         "update-state.json is not a readable state; the defaults are used"},
        {"logs and settings", "dep.log, tamsel-desktop.jsonl and settings.toml",
         "dep.log, tamsel-desktop.jsonl and settings.toml"},
        {"a download and a set-aside file", "classifier-384.onnx.part over update-state.json.corrupt",
         "classifier-384.onnx.part over update-state.json.corrupt"},
        {"the store and its lock", "tamsel.sqlite3 behind app.lock", "tamsel.sqlite3 behind app.lock"},
        {"a host beside our file", "settings.json from api.example.com failed",
         "settings.json from <host> failed"},
        {"our file name behind a host", "cdn.example.org/update-state.json", "<host>"},
        // Our file names are kept only as whole words.
        {"a host path behind our file name", "see run.json/x.example.org", "see <host>"},
        {"our file name as a mail user", "tamsel.log@mail.example.org wrote", "<host> wrote"},
        {"a host behind a colon", "dep.log:x.example.org", "<host>"},
        {"a URL to our file", "https://cdn.example.org/tokenizer.json", "<url>"},
        {"an e-mail address", "mail alice@example.org about x.json", "mail <host> about x.json"},
        {"a file that is not ours", "C:\\Users\\alice\\notes.txt and secret.docx",
         "C:\\Users\\{user}\\<host> and <host>"},
        {"a profile path to our file", "/home/alice/.config/tamsel/update-state.json",
         "/home/{user}/.config/tamsel/update-state.json"},
        {"an address", "192.168.1.20:8080 and [::1]:443", "<ip> and <ip>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scrub_cause_message(row.in), row.out);
    }
    // Library messages keep the host rule as it is: a dotted file name is scrubbed there.
    EXPECT_EQ(scrub_user_paths("update-state.json is damaged"), "<host> is damaged");
}

TEST(ScrubUrlToken, KeepsTrailingPunctuation) {
    EXPECT_EQ(scrub_url_token(""), "");
    // Trailing punctuation is set aside, the rest is judged as "example.com", and ":," is put back
    // after the placeholder.
    EXPECT_EQ(scrub_url_token("example.com:,"), "<host>:,");
    // Nothing is left once the punctuation is set aside, so the token comes back as it was.
    EXPECT_EQ(scrub_url_token("..."), "...");
}

TEST(PathUnderRoot, ShowsPathsUnderTheirRoot) {
    const std::filesystem::path root = "/home/alice/.config/tamsel";
    // The value has two forms: display names the root by its tag and hides where it lies, while
    // full keeps the real path, user name included.
    const PathValue db = path_under_root(RootKind::config, root, root / "tamsel.sqlite3");
    EXPECT_EQ(db.display, "{config}/tamsel.sqlite3");
    EXPECT_EQ(db.full, "/home/alice/.config/tamsel/tamsel.sqlite3");
    EXPECT_EQ(path_under_root(RootKind::exe, root, root).display, "{exe}");
    // The slash at the end of the root must neither prevent the match nor show up twice in the
    // result.
    EXPECT_EQ(path_under_root(RootKind::models, "/m/", "/m/a/b.onnx").display, "{models}/a/b.onnx");
    EXPECT_EQ(path_under_root(RootKind::config, root, "/home/alice/other").display, "{outside}");
    // This path begins with the root's text but climbs out of it, so ".." has to be resolved
    // before comparing.
    EXPECT_EQ(path_under_root(RootKind::config, root, root / ".." / "secret").display, "{outside}");
    // Comparison goes by whole path components: "tamselx" starts with "tamsel" but is a different
    // folder.
    EXPECT_EQ(path_under_root(RootKind::config, root, "/home/alice/.config/tamselx/y").display, "{outside}");
    // The byte 0xFF is never valid in UTF-8 and is shown as the replacement character U+FFFD,
    // which is EF BF BD. The literals are split before "b" because it is a hexadecimal digit and
    // would otherwise be read as part of the escape.
    const PathValue odd = path_under_root(RootKind::config, "/r", "/r/a\xFF" "b");
    EXPECT_EQ(odd.display, "{config}/a\xEF\xBF\xBD" "b");
    EXPECT_EQ(sample_model_path().display, "{config}/models/m.onnx");
}

}  // namespace
}  // namespace tamsel::observe
