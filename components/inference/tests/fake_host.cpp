// A misbehaving stand-in for tamsel-inference-host: the first argument names how it misbehaves
// after (or instead of) answering the handshake. The client under test must report each case and
// restart, never crash or hang.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "tamsel/inference/pipe_protocol.hpp"
#include "tamsel/platform/child_process.hpp"

namespace {

namespace inf = tamsel::inference;

inf::FdSource g_in(0);
inf::FdSink g_out(1);

bool next_request() {
    auto frame = inf::read_frame(g_in);
    return frame && frame->has_value();
}

void answer(const inf::Response& response) { (void)inf::write_frame(g_out, *inf::encode_response(response)); }

void raw(std::initializer_list<std::uint8_t> bytes) {
    (void)g_out.write_all(std::vector<std::uint8_t>(bytes));
}

[[noreturn]] void hang() {
    // Until the client kills it; the input's end is no reason to stop.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

// Serves requests until the client closes the pipe (0) or a request cannot be read (4): the
// handshake is answered as a host's, every other request goes to `on_request`, which may end the
// host with its exit code.
template <class OnRequest>
int serve_after_handshake(OnRequest on_request) {
    for (;;) {
        auto frame = inf::read_frame(g_in);
        if (!frame || !frame->has_value()) return 0;
        auto request = inf::decode_request(**frame);
        if (!request) return 4;
        if (std::holds_alternative<inf::request::Handshake>(*request)) {
            answer(inf::response::HandshakeReply{1});
        } else if (const std::optional<int> code = on_request(*request)) {
            return *code;
        }
    }
}

// Answers like a host whose models load and pass their smoke run on zeros, and dies on the first run
// of anything else: a host that a real image crashes.
int die_on_real_run() {
    return serve_after_handshake([](const inf::Request& request) -> std::optional<int> {
        if (const auto* run = std::get_if<inf::request::RunImage>(&request)) {
            for (const float value : run->tensor.data)
                if (value != 0.0F) return 3;
            // Marqo's two logits, or NudeNet's 22 rows over a few anchors.
            if (run->tensor.shape[2] == 384)
                answer(inf::response::TensorReply{{1, 2}, {0.0F, 0.0F}});
            else
                answer(inf::response::TensorReply{{1, 22, 4}, std::vector<float>(22 * 4, 0.0F)});
        } else if (std::holds_alternative<inf::request::RunText>(request)) {
            answer(inf::response::ErrorReply{inf::ErrorReplyKind::RunFailed, inf::ExecutionProvider::Cpu,
                                             "no text model here"});
        } else {
            answer(inf::response::Ack{});
        }
        return std::nullopt;
    });
}

// Opens sessions at once and answers a run only after 3 s: far past the run time-out the tests
// give, and well inside their time-out for opening a session.
int late_run() {
    return serve_after_handshake([](const inf::Request& request) -> std::optional<int> {
        if (std::holds_alternative<inf::request::RunImage>(request) ||
            std::holds_alternative<inf::request::RunText>(request)) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            answer(inf::response::TensorReply{{1, 2}, {0.0F, 0.0F}});
        } else {
            answer(inf::response::Ack{});
        }
        return std::nullopt;
    });
}

// Ends as a process does that is killed or exits while busy: its pipes close first, and it is gone
// only a while later (the system still tears it down). `end` is how it ends at last: by SIGKILL, by
// exit code 3, or not at all.
[[noreturn]] void close_pipes_then(std::string_view end) {
    ::close(0);
    ::close(1);
    ::close(2);
    if (end == "stay") hang();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (end == "sigkill") ::kill(::getpid(), SIGKILL);
    ::_exit(3);
}

int main(int argc, char** argv) {
    // As the real host does: it goes with the client that started it.
    if (!tamsel::platform::end_with_parent()) return 1;
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "die-on-real-run") return die_on_real_run();
    if (mode == "late-run") return late_run();
    if (!next_request()) return 0;
    if (mode == "ack-handshake") {
        answer(inf::response::Ack{});
        hang();
    }
    if (mode == "no-handshake") hang();
    answer(inf::response::HandshakeReply{1});
    if (mode == "close-after-handshake") return 0;
    if (!next_request()) return 0;
    if (mode == "ack") {
        for (;;) {
            answer(inf::response::Ack{});
            if (!next_request()) return 0;
        }
    }
    if (mode == "die-on-run") {
        // The session opens; the host then dies in the middle of its first run.
        answer(inf::response::Ack{});
        if (!next_request()) return 0;
        return 3;
    }
    if (mode == "garbage") raw({0x10, 0x00, 0x00, 0x00, 0x99, 0x42, 0x17});
    if (mode == "garbage-frame") raw({0x03, 0x00, 0x00, 0x00, 0x99, 0x42, 0x17});
    if (mode == "huge") raw({0xff, 0xff, 0xff, 0xff, 0x82});
    if (mode.starts_with("close-pipes-then-")) close_pipes_then(mode.substr(mode.rfind('-') + 1));
    if (mode == "die-mid-frame") {
        raw({0x40, 0x00, 0x00, 0x00, 0x82, 0x01});
        return 3;
    }
    if (mode == "hang-told") {
        // Tells the client's log that the request is taken, so a test can end the host only then.
        std::fprintf(stderr, "request taken\n");
        std::fflush(stderr);
        hang();
    }
    if (mode == "hang" || mode == "garbage" || mode == "garbage-frame" || mode == "huge") hang();
    std::fprintf(stderr, "unknown mode\n");
    return 9;
}
