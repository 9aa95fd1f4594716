// tamsel-service for the stop tests: the same program over stand-in models served from a loopback
// model server that waits between chunks, so that a download is at work for as long as a test
// needs. Arguments: the data folder, the configuration folder, the pause per 64 KiB chunk in
// milliseconds, and "large" or "small" for the first model's size.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "artifact_server.hpp"
#include "fake_doh_server.hpp"
#include "slow_models.hpp"
#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/service/run_service.hpp"

namespace {

namespace inf = tamsel::inference;
namespace dns = tamsel::dns_filter;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void serve(inf::testing::ArtifactServer& server, const inf::HfRepo& repo, const inf::Revision& revision,
           const inf::RepoFile& file, const std::vector<std::uint8_t>& bytes) {
    server.serve_file(fmt::format("/{}/resolve/{}/{}", repo.text(), revision.text(), file.text()),
                      text_of(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATA_DIR CONFIG_DIR PAUSE_MS large|small\n",
                     argc > 0 ? argv[0] : "service");
        return 2;
    }
    tamsel::service::block_service_signals();
    tamsel::inference::keep_runtime_telemetry_off();
    ::setenv("TAMSEL_DATA_DIR", argv[1], 1);
    ::setenv("TAMSEL_CONFIG_DIR", argv[2], 1);
    ::setenv("TAMSEL_BIND", "127.0.0.1:0", 1);
    ::setenv("TAMSEL_INFERENCE_HOST", "in-process", 1);
    const std::chrono::milliseconds pause(std::strtol(argv[3], nullptr, 10));

    const inf::testing::ModelBytes bytes =
        tamsel::service::testing::slow_model_bytes(std::string_view(argv[4]) == "large");
    const inf::ManifestSet manifests = inf::testing::tiny_manifests(bytes);
    inf::testing::ArtifactServer models;
    serve(models, manifests.marqo.repo, manifests.marqo.revision, manifests.marqo.file, bytes.marqo);
    serve(models, manifests.nudenet.repo, manifests.nudenet.revision, manifests.nudenet.file, bytes.nudenet);
    serve(models, manifests.text.model.repo, manifests.text.model.revision, manifests.text.model.file,
          bytes.text);
    serve(models, manifests.text.tokenizer.repo, manifests.text.tokenizer.revision,
          manifests.text.tokenizer.file, bytes.tokenizer);
    models.set_handler([pause](const inf::testing::Request& request, inf::testing::ArtifactServer& server) {
        inf::testing::Reply reply = server.file_reply(request);
        reply.pause_per_chunk = pause;
        return reply;
    });

    dns::testing::FakeDohServer resolver;
    resolver.set_fallback({.a = {.addresses = {*dns::parse_ip_address("93.184.216.34")}}});

    tamsel::service::ServiceSources sources;
    sources.manifests = inf::fixed_manifest_source(manifests);
    sources.download_client = [origin = models.origin(), ca = models.ca_file()] {
        inf::DownloadConfig config;
        config.hub_origin = origin;
        return inf::DownloadClient(std::move(config), ca);
    };
    sources.resolvers = resolver.providers();
    return tamsel::service::run_service(sources);
}
