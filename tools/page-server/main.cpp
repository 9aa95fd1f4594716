// tamsel-page-server: answers every request on 127.0.0.1 with serve_page_request, as the window's web
// view would, and prints the scripts that the window runs in the page.
//   tamsel-page-server [PORT]       serve; prints "listening on <port>" once ready (port 0: any)
//   tamsel-page-server render       reads a view model's JSON from standard input, prints its render script
//   tamsel-page-server preview-bar  prints the preview window's toolbar script

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/window/main_window.hpp"

namespace {

using namespace tamsel::desktop;

// Tested before each read of up to 4096 bytes, so a request can end a little above it: 65535 bytes
// held may grow to 69631.
constexpr std::size_t k_header_limit = 64 * 1024;

// A status without its own case gets the same text as 400.
std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Bad Request";
    }
}

// send may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL makes a closed peer a false result instead of a signal.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Content-Length is the body's size even when with_body is false, as a HEAD answer needs. The body
// is skipped when the head could not be sent.
void answer(int fd, const PageResponse& response, bool with_body) {
    const std::string_view body = response.body.view();
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                   response.status, reason(response.status), body.size());
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name.text(), value);
    head += "\r\n";
    if (send_all(fd, head) && with_body) (void)send_all(fd, body);
}

// One request per connection: the request line's target goes to the scheme handler as it came.
void serve_connection(int fd) {
    std::string request;
    char buffer[4096];
    // The whole text is searched each time because the blank line can be split between two reads.
    // A peer that closes before sending it gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < k_header_limit) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string_view line = std::string_view(request).substr(0, request.find("\r\n"));
    const std::size_t first = line.find(' ');
    // A missing first space is passed on as npos, since npos + 1 would wrap to 0 and search from
    // the start. For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2
    // characters from 4, "/a".
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        answer(fd, PageResponse{.status = 400}, true);
        return;
    }
    const std::string_view method = line.substr(0, first);
    if (method != "GET" && method != "HEAD") {
        answer(fd, PageResponse{.status = 405}, true);
        return;
    }
    const std::string target(line.substr(first + 1, second - first - 1));
    answer(fd, serve_page_request(PageRequest{target}), method == "GET");
}

int serve(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("socket");
        return 1;
    }
    // Lets a restarted server bind the same port while connections closed by the previous run
    // still linger in TIME_WAIT.
    const int on = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("bind");
        return 1;
    }
    // With port 0 the system picks the port at bind, so the address is read back before it is
    // printed. Listening has already begun, so a client may connect as soon as it reads the line.
    socklen_t length = sizeof address;
    (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening on %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are answered one at a time; later ones wait in the listen queue until this
        // one is closed.
        serve_connection(fd);
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // No argument counts as port 0, which lets the system choose.
    const std::string_view mode = argc > 1 ? argv[1] : "0";
    if (mode == "render") {
        const std::string json{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        std::cout << render_script_text(json);
        return 0;
    }
    if (mode == "preview-bar") {
        std::cout << preview_bar_script();
        return 0;
    }
    int port = 0;
    for (const char c : mode) {
        // The range is tested before the next digit is added, so port never exceeds 655359 and
        // cannot overflow an int. "700000" is refused here at its sixth digit.
        if (c < '0' || c > '9' || port > 65535) {
            std::fprintf(stderr, "usage: tamsel-page-server [PORT | render | preview-bar]\n");
            return 2;
        }
        port = port * 10 + (c - '0');
    }
    // Catches a value that only its last digit took out of range, such as "70000", which the loop
    // lets through.
    if (port > 65535) {
        std::fprintf(stderr, "usage: tamsel-page-server [PORT | render | preview-bar]\n");
        return 2;
    }
    return serve(port);
}
