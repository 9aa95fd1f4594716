// tamsel-update-feed
//   keygen KEY_FILE            writes a fresh signing seed (base64) to KEY_FILE, prints the public key text
//   sign KEY_FILE PAYLOAD_FILE prints the manifest envelope of the payload's bytes
//   serve FOLDER               serves FOLDER's files over HTTPS on 127.0.0.1 until stdin closes,
//                              each as it is when it is asked for (so a manifest that names the
//                              port can be written once the port is known); prints "port N" and
//                              "ca PATH" first

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "feed.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace {

using tamsel::update::testing::Feed;
using tamsel::update::testing::reply_of;
using tamsel::update::testing::Request;
using tamsel::update::testing::Signer;

int usage() {
    std::fprintf(stderr,
                 "usage: tamsel-update-feed keygen KEY_FILE | sign KEY_FILE PAYLOAD_FILE | serve FOLDER\n");
    return 2;
}

std::optional<std::string> read_file(const std::string& path) {
    auto bytes = tamsel::platform::read_whole_file(path);
    if (!bytes) {
        std::fprintf(stderr, "tamsel-update-feed: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    return *bytes;
}

std::optional<Signer> load_signer(const std::string& path) {
    const auto text = read_file(path);
    if (!text) return std::nullopt;
    std::string trimmed = *text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.pop_back();
    const auto seed = tamsel::update::decode_base64(trimmed);
    if (!seed || seed->size() != 32) {
        std::fprintf(stderr, "tamsel-update-feed: %s holds no base64 seed of 32 bytes\n", path.c_str());
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> bytes{};
    std::copy(seed->begin(), seed->end(), bytes.begin());
    return Signer(bytes);
}

int keygen(const std::string& path) {
    if (sodium_init() < 0) return 1;
    std::array<std::uint8_t, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    const std::string text = tamsel::update::encode_base64(
                                 std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size())) +
                             "\n";
    // The seed is the private key: only its owner may read it, and an existing file is kept.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "tamsel-update-feed: cannot create %s (it must not exist yet)\n", path.c_str());
        if (fd >= 0) ::close(fd);
        return 1;
    }
    ::close(fd);
    std::cout << Signer(seed).public_key_text() << "\n";
    return 0;
}

int sign(const std::string& key_path, const std::string& payload_path) {
    const auto signer = load_signer(key_path);
    const auto payload = read_file(payload_path);
    if (!signer || !payload) return 1;
    std::cout << signer->envelope(*payload);
    return 0;
}

// The file a request path names inside the folder: no "." or ".." steps, and nothing that leads
// out of it through a link.
std::optional<std::filesystem::path> file_under(const std::filesystem::path& root, std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::filesystem::path file = root;
    for (std::string_view rest = path.substr(1); !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        if (step.empty() || step == "." || step == ".." || step.find('\\') != std::string_view::npos)
            return std::nullopt;
        file /= std::string(step);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
    const auto [end, unused] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (end != root.end()) return std::nullopt;
    return real;
}

int serve(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(root, error)) {
        std::fprintf(stderr, "tamsel-update-feed: %s is not a folder\n", folder.c_str());
        return 1;
    }
    Feed feed;
    feed.set_handler([root](const Request& request, Feed& server) {
        const std::optional<std::filesystem::path> file = file_under(root, request.path);
        if (!file) return reply_of(404);
        auto bytes = tamsel::platform::read_whole_file(*file);
        if (!bytes) return reply_of(404);
        server.serve_file(request.path, std::move(*bytes));
        return server.file_reply(request);
    });
    std::cout << "port " << feed.origin().substr(feed.origin().rfind(':') + 1) << "\n"
              << "ca " << feed.ca_file() << "\n"
              << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3) return keygen(argv[2]);
    if (command == "sign" && argc == 4) return sign(argv[2], argv[3]);
    if (command == "serve" && argc == 3) return serve(argv[2]);
    return usage();
}
