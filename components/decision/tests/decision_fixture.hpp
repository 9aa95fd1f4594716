/*
 * Wires a DecisionService to parts that a test can steer and inspect: readings are set through
 * atomics, time moves only through the fake clock, and calls are counted. One ScriptedModels
 * object serves as both model status and image models, so a test changes both through it. Requests
 * are built from generated pictures, with the digest taken from the same bytes. Background jobs
 * run on real threads, so a test should join the spawner before it reads what they change.
 */
#pragma once
// A decision service over a real store file in a temporary folder, a settable clock, a scripted
// DNS transport and model ports that answer at once with scripted readings; plus small PNG images.

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_transport.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/store_faults.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/protocol/digest.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::decision::testing {

// A width x height grey PNG whose pixel (x, y) is f(x, y).
template <class F>
std::string grey_png(std::uint32_t width, std::uint32_t height, F f) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // PNG puts a filter type byte before each row; 0 means the row's bytes are stored
        // unfiltered.
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<char>(f(x, y)));
    }
    // compressBound gives the worst-case size for the buffer. compress then overwrites packed_size
    // with the size really used, and the resize below cuts off the unused tail.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // PNG integers are big-endian: 64 is written as the bytes 00 00 00 40.
    const auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    const auto chunk = [&](const char* type, const std::string& data) {
        // The length counts the data alone, while the checksum below covers the type and the data.
        // An empty chunk such as IEND therefore has length 0 but still a checksum over its type.
        be32(png, static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        png += body;
        be32(png, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    // The explicit length is needed because the text holds zero bytes, at which a plain C string
    // would end.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}

// A picture of broad shapes: `brighter` lifts every pixel, which gives other bytes of what looks
// the same picture (its perceptual hash stays close).
inline std::string picture(int seed, int brighter = 0) {
    const auto s = static_cast<std::uint32_t>(seed);
    return grey_png(64, 64, [&](std::uint32_t x, std::uint32_t y) {
        // The 64 x 64 image is a 4 x 4 grid of 16-pixel blocks. With seed 0, block (0, 0) is
        // light, and block (1, 0) is dark because 5 % 3 is 2. Only the seed's remainder by 3
        // counts, so seeds 0 and 3 give the same picture.
        const bool light = ((x / 16) * 5 + (y / 16) * 3 + s) % 3 == 0;
        // The gradient adds 0 to 31, so values run from 50 to 211 before brighter is added. Keep
        // brighter between -50 and 44, or the cast to a byte wraps and light pixels turn dark or
        // the reverse.
        const int value = (light ? 180 : 50) + static_cast<int>(x + y) / 4 + brighter;
        return static_cast<std::uint8_t>(value);
    });
}

class ScriptedModels final : public ModelStatus, public ImageModels {
public:
    std::vector<ModelState> states() override {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    // Independent of the listed states: clearing runnable does not change what states() returns,
    // and set_states does not change this answer.
    bool can_run() override { return runnable.load(); }
    ImageInputs prepare(const imaging::DecodedImage&) override {
        // The inputs returned are empty, which is enough here because marqo and nudenet ignore
        // theirs. The score comes from the atomics below, whatever the picture shows.
        ++prepared;
        return {};
    }
    domain::PortResult<float> marqo(inference::ModelInputs, protocol::Priority priority) override {
        ++marqo_runs;
        last_priority = priority;
        return marqo_score.load();
    }
    domain::PortResult<domain::AnatomyReading> nudenet(inference::ModelInputs,
                                                       protocol::Priority priority) override {
        ++nudenet_runs;
        last_priority = priority;
        return domain::AnatomyReading{exposed.load() ? domain::Evidence::present(0.9F)
                                                     : domain::Evidence::absent(0.95F)};
    }
    void set_states(std::vector<ModelState> states) {
        std::lock_guard lock(m_mutex);
        m_states = std::move(states);
    }

    std::atomic<float> marqo_score{0.05F};
    // Shared by both models, so it holds the priority of whichever ran last.
    std::atomic<protocol::Priority> last_priority{protocol::k_least_urgent_priority};
    std::atomic<bool> exposed{false};
    std::atomic<bool> runnable{true};
    std::atomic<int> prepared{0};
    std::atomic<int> marqo_runs{0};
    std::atomic<int> nudenet_runs{0};

private:
    // Guards m_states only; the scripted values and counters are atomics, so a test can read or
    // set them while a job runs.
    std::mutex m_mutex;
    std::vector<ModelState> m_states{{"marqo", 3, true}, {"nudenet", 3, true}};
};

// The page text always reads as nothing in particular.
class QuietText final : public domain::TextPort {
public:
    domain::PortResult<domain::TextReading> read_text(const domain::PageContext&) override {
        domain::TextReading reading;
        reading.signal = domain::Evidence::absent(0.9F);
        return reading;
    }
};

// Decodes as the service does, counting the calls.
class CountingDecoder final : public ImageDecoder {
public:
    Result<imaging::DecodedImage, imaging::DecodeError> decode(std::span<const std::uint8_t> bytes) override {
        // Counted before decoding, so a decode that fails is counted too.
        ++decodes;
        return imaging::decode_image(bytes, decision_decode_limits());
    }
    std::atomic<int> decodes{0};
};

// Runs each background job on a thread the fixture joins.
struct RecordingSpawner {
    // Guards names and threads, since jobs can be spawned from more than one thread.
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread> threads;

    // Destroying a std::thread that is still joinable ends the process, so leftovers are joined
    // first.
    ~RecordingSpawner() { join(); }
    void spawn(const std::string& name, std::function<void()> job) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        threads.emplace_back(std::move(job));
    }
    void join() {
        // The threads are swapped out under the lock and joined after it is released, so a running
        // job can itself call spawn without a deadlock. A job spawned that way during the join
        // waits for the next call.
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(threads);
        }
        for (std::thread& thread : running) thread.join();
    }
    // Counts every job spawned so far; join empties threads but leaves names alone.
    std::size_t spawned() {
        std::lock_guard lock(mutex);
        return names.size();
    }
};

// Falls on a whole second: in seconds it is 1'800'000'000.
inline constexpr std::chrono::milliseconds k_start_time{1'800'000'000'000};

struct DecisionFixture {
    // Declared first and so destroyed last, which keeps the folder in place while the members that
    // use the store file are released.
    platform::testing::TempFolder folder;
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(k_start_time);
    std::shared_ptr<store::Store> store;
    std::shared_ptr<StoreFaults> faults;
    std::shared_ptr<dns_filter::testing::FakeTransport> transport =
        std::make_shared<dns_filter::testing::FakeTransport>();
    std::shared_ptr<ScriptedModels> models = std::make_shared<ScriptedModels>();
    std::shared_ptr<CountingDecoder> decoder = std::make_shared<CountingDecoder>();
    RecordingSpawner spawner;
    std::atomic<bool> paused{false};
    std::shared_ptr<DecisionService> service;

    DecisionFixture() {
        store::StoreOptions options;
        // A short wait makes a test that holds the database locked see the failure soon.
        options.busy_timeout = std::chrono::milliseconds(50);
        auto pool = store::open_store((folder.path() / "tamsel.sqlite3").string(), options);
        store = std::make_shared<store::Store>(std::move(pool).value(), clock,
                                               std::make_shared<platform::testing::SequentialIds>());
        faults = std::make_shared<StoreFaults>(observe::PathValue{});
        auto dns = std::make_shared<dns_filter::DnsFilter>(transport, *store, clock,
                                                           domain::ResolverChoice::AdguardFamily);
        // The paused and spawn callbacks capture this, so the service must not use them after the
        // fixture is gone. The fixture can't be copied or moved, as its atomic and mutex members
        // forbid it, so the pointer stays valid during its life.
        DecisionServiceParts parts{
            .store = store,
            .faults = faults,
            .clock = clock,
            .dns = dns,
            .models = models,
            .image_models = models,
            .text = std::make_shared<QuietText>(),
            .scrutiny = nullptr,
            .paused = [this] { return paused.load(); },
            .lineage = LineageParts{"marqo-pin", "nudenet-pin", "minilm-pin", "text-v1"},
            .require_http_freshness = false,
            .show_undecided_images = false,
            .spawn = [this](const std::string& name,
                            std::function<void()> job) { spawner.spawn(name, std::move(job)); },
            .decoder = decoder};
        service = std::make_shared<DecisionService>(std::move(parts));
    }
    // Runs before any member is destroyed, so jobs still at work find the service, store and clock
    // alive.
    ~DecisionFixture() { spawner.join(); }

    void advance(std::chrono::seconds by) { clock->advance(by); }
};

inline protocol::ClassifyMetadata metadata_for(const std::string& image, std::string media_url,
                                               std::string page_url = "https://pages.example.org/post/1") {
    protocol::ClassifyMetadata metadata;
    metadata.protocol_version = 1;
    metadata.media_url = std::move(media_url);
    metadata.page_url = std::move(page_url);
    // The digest is fixed here from the given bytes; changing the image afterwards makes the two
    // disagree. Context and candidates keep their defaults, so a test fills in those it needs.
    metadata.image_sha256 = protocol::protocol_sha256_hex(image);
    return metadata;
}

inline ClassifyRequest classify_request(const std::string& image, std::string media_url,
                                        std::string page_url = "https://pages.example.org/post/1") {
    // The same bytes feed the digest and the body. To test a mismatch, call metadata_for with one
    // image and check_classify with another.
    return check_classify(metadata_for(image, std::move(media_url), std::move(page_url)), image);
}

}  // namespace tamsel::decision::testing
