/*
 * Collects registry values in memory, by hive and key, and presents them to browser discovery in
 * one of two ways. A scan renders them as one JSON document per hive, writes these where the
 * file-backed registry looks, and runs discovery over the registry reader and the real file
 * system. The memory reader instead copies the values into an index of its own, so it needs no
 * documents on disk and does not see values set later. Tests therefore set up values and program
 * files first and then scan or ask for the reader.
 */
#pragma once
// A scripted machine for discovery: hive documents written straight to a registry folder, and
// program folders with their marker files, all in one temporary folder.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/core/ascii.hpp"
#include "tamsel/platform/registry.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::shell::testing {

using platform::Hive;
using platform::RegistryKind;
using platform::RegistryValue;

inline std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control bytes below; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += fmt::format("\\u{:04x}", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class MachineFixture {
public:
    MachineFixture()
        : registry(std::make_shared<platform::Registry>(m_folder.path() / "registry")),
          reader(registry_reader(registry)),
          files(system_file_system()) {}

    // Values are kept until `write` puts both hive documents in place; a value set again replaces
    // the earlier one.
    void value(Hive hive, std::string_view key, std::string_view name, RegistryValue value) {
        // Indexing creates the hive and the key when they are new. Key paths are matched exactly
        // here, unlike value names, so a key needs the same spelling each time for its values to
        // gather in one entry.
        auto& values = m_hives[hive][std::string(key)];
        for (auto& [stored_name, stored] : values) {
            if (core::equals_ignoring_ascii_case(stored_name, name)) {
                stored = std::move(value);
                return;
            }
        }
        values.emplace_back(std::string(name), std::move(value));
    }
    void sz(Hive hive, std::string_view key, std::string_view name, std::string_view text) {
        value(hive, key, name, {RegistryKind::Sz, std::string(text), 0});
    }
    // Indexing alone is enough: a new key is added without values, and an existing one keeps what
    // it has.
    void key(Hive hive, std::string_view key) { m_hives[hive][std::string(key)]; }

    // A Start menu client: its display name (none: no default value), its open command and its
    // https and http associations.
    void client(Hive hive, std::string_view root, std::string_view subkey,
                std::optional<std::string_view> name, std::optional<std::string_view> command,
                std::optional<std::string_view> https = std::nullopt,
                std::optional<std::string_view> http = std::nullopt) {
        const std::string client = fmt::format("{}\\{}", root, subkey);
        // The key is added even when no name or command follows, so a client with nothing in it
        // still appears among the subkeys of the root.
        key(hive, client);
        // An empty value name stands for the key's default value, which is where the display name
        // and the open command are kept.
        if (name) sz(hive, client, "", *name);
        if (command) sz(hive, client + "\\shell\\open\\command", "", *command);
        if (https) sz(hive, client + "\\Capabilities\\URLAssociations", "https", *https);
        if (http) sz(hive, client + "\\Capabilities\\URLAssociations", "http", *http);
    }

    // Both documents are rebuilt in full from the collected values, so anything stored directly
    // through the registry before this is replaced. A hive without values still gets a document,
    // {"keys":[]}. The method can be const because it changes only the disk.
    void write() const {
        std::filesystem::create_directories(registry->folder());
        for (const Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
            std::string document = "{\"keys\":[";
            const auto found = m_hives.find(hive);
            bool first_key = true;
            if (found != m_hives.end()) {
                for (const auto& [path, values] : found->second) {
                    document += first_key ? "" : ",";
                    first_key = false;
                    // Doubled braces are how fmt writes a literal brace; only the single pair
                    // takes the path.
                    document += fmt::format("{{\"path\":{},\"values\":[", json_string(path));
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        const auto& [name, stored] = values[i];
                        document +=
                            fmt::format("{}{{\"name\":{},\"kind\":\"{}\",\"data\":{}}}", i == 0 ? "" : ",",
                                        json_string(name), core::word(stored.kind), data_of(stored));
                    }
                    document += "]}";
                }
            }
            document += "]}";
            write_file(registry->hive_path(hive), document);
        }
    }

    // A program file at `relative` below the fixture's program folder, with marker files beside it.
    std::string program(std::string_view relative,
                        std::initializer_list<std::string_view> markers = {}) const {
        // The path must be relative: joining an absolute one would discard the fixture's folder
        // and write outside it.
        const std::filesystem::path path = m_folder.path() / "programs" / relative;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, "");
        for (const std::string_view marker : markers) {
            // A marker may name a file in a subfolder, such as "browser/marker", so its own parent
            // folder is created as well.
            const std::filesystem::path at = path.parent_path() / marker;
            std::filesystem::create_directories(at.parent_path());
            write_file(at, "");
        }
        return path.string();
    }
    // Uses the same base folder as program files, so the same relative path replaces the text of a
    // file made earlier.
    void file(std::string_view relative, std::string_view text) const {
        const std::filesystem::path path = m_folder.path() / "programs" / relative;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, text);
    }

    // Binary mode and an explicit size keep line ends and NUL bytes exactly as given. The parent
    // folder must exist, since opening a stream does not create it.
    static void write_file(const std::filesystem::path& path, std::string_view text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    // Writing comes first so that the source sees the values set since the last scan; a test can
    // change values and scan again.
    std::vector<DetectedBrowser> scan() const {
        write();
        return RegistryBrowserSource(reader, files).installed_browsers();
    }

    // The same values behind an in-memory reader, for hives too large for the file-backed stand-in,
    // which reads its whole document for every value.
    std::shared_ptr<RegistryReader> memory_reader() const;

private:
    // The form follows the kind: text as a JSON string, a Dword as a bare number, and the rest as
    // a string of two lowercase hex digits per byte, so the bytes 02 ff become "02ff".
    static std::string data_of(const RegistryValue& value) {
        switch (value.kind) {
            case RegistryKind::Sz:
            case RegistryKind::ExpandSz:
                return json_string(value.data);
            case RegistryKind::Dword:
                return std::to_string(value.dword);
            case RegistryKind::Binary:
            case RegistryKind::Other:
                break;
        }
        std::string hex = "\"";
        for (const char c : value.data) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
        return hex + "\"";
    }

    // The folder is declared ahead of the public members because initialisation follows
    // declaration order: the registry is built from its path, and the reader from the registry.
    // Moving it below them would use it before it exists.
    platform::testing::TempFolder m_folder;
    // Maps hive to key path to values. The values are a vector, so they are written in the order
    // in which they were first set.
    std::map<Hive, std::map<std::string, std::vector<std::pair<std::string, RegistryValue>>>> m_hives;

public:
    std::shared_ptr<platform::Registry> registry;
    std::shared_ptr<RegistryReader> reader;
    std::shared_ptr<FileSystem> files;
};

// Lookups go by lowered key path, so letter case does not matter, while the listed subkey names
// keep the spelling they were given.
class MemoryRegistryReader final : public RegistryReader {
public:
    using Values = std::vector<std::pair<std::string, RegistryValue>>;

    explicit MemoryRegistryReader(const std::map<Hive, std::map<std::string, Values>>& hives) {
        for (const auto& [hive, keys] : hives) {
            for (const auto& [path, values] : keys) {
                std::string lowered = core::ascii_lowered(path);
                m_values[{hive, lowered}] = values;
                // Every parent lists the next component below it, once.
                for (std::size_t cut = lowered.rfind('\\'); cut != std::string::npos;
                     cut = lowered.rfind('\\', cut - 1)) {
                    // For the path A\B\C the first cut lists "C" under a\b and the second lists
                    // "B" under a. Lowering ASCII letters keeps the length, so a position found in
                    // the lowered path is valid in the original, from which the child's name is
                    // taken.
                    const std::string parent = lowered.substr(0, cut);
                    const std::size_t next = path.find('\\', cut + 1);
                    const std::string child =
                        path.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1);
                    auto& children = m_children[{hive, parent}];
                    if (std::find_if(children.begin(), children.end(), [&](const std::string& c) {
                            return core::equals_ignoring_ascii_case(c, child);
                        }) == children.end())
                        children.push_back(child);
                    // At position zero, cut - 1 would wrap to the largest size and the search
                    // would start again from the end, without ever finishing.
                    if (cut == 0) break;
                }
            }
        }
    }

    // A key that is unknown and a key without subkeys give the same empty list.
    std::vector<std::string> subkey_names(Hive hive, std::string_view key) const override {
        const auto found = m_children.find({hive, core::ascii_lowered(key)});
        return found == m_children.end() ? std::vector<std::string>{} : found->second;
    }
    std::optional<std::string> default_value(Hive hive, std::string_view key) const override {
        return string_value(hive, key, "");
    }
    std::optional<std::string> string_value(Hive hive, std::string_view key,
                                            std::string_view name) const override {
        const auto found = m_values.find({hive, core::ascii_lowered(key)});
        if (found == m_values.end()) return std::nullopt;
        for (const auto& [stored_name, value] : found->second) {
            if (!core::equals_ignoring_ascii_case(stored_name, name)) continue;
            // The name has matched, so a kind that is not text ends the search as if the value
            // were absent. Expandable text is returned as stored, with its variables left in
            // place.
            if (value.kind != RegistryKind::Sz && value.kind != RegistryKind::ExpandSz) return std::nullopt;
            return value.data;
        }
        return std::nullopt;
    }

private:
    std::map<std::pair<Hive, std::string>, Values> m_values;
    std::map<std::pair<Hive, std::string>, std::vector<std::string>> m_children;
};

// Defined down here because it needs the complete reader class. The reader holds copies and can
// outlive the fixture.
inline std::shared_ptr<RegistryReader> MachineFixture::memory_reader() const {
    return std::make_shared<MemoryRegistryReader>(m_hives);
}

inline constexpr std::string_view k_clients = "Software\\Clients\\StartMenuInternet";
// On 64-bit Windows, 32-bit programs that write to the machine's Software key are redirected below
// WOW6432Node, so their clients have to be scripted under this second root.
inline constexpr std::string_view k_clients_32 = "Software\\WOW6432Node\\Clients\\StartMenuInternet";

}  // namespace tamsel::shell::testing
