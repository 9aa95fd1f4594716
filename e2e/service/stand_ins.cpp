// tamsel-service as the end-to-end tests run it: the same program, with its model pins moved to the
// stand-in models the build writes and fetched from a loopback model server, and its resolvers
// pointed at a loopback DNS-over-HTTPS server, since neither the model hub nor the real resolvers
// can be reached here. The downloads and the model checks are the product's own: each file is
// fetched over HTTPS (trusting only the servers' test CA) and checked against its pin.
// Built a second time for the load harness (bench/e2e) with TAMSEL_TIMING_MODELS_DIR set: the image
// and text models are then the timing stand-ins, the real architectures with random weights.

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "artifact_server.hpp"
#include "fake_doh_server.hpp"
#include "model_fixtures.hpp"
#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/service/run_service.hpp"
#ifdef TAMSEL_TIMING_MODELS_DIR
#include "timing_models.hpp"
#endif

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

int main() {
    // Before the servers' threads start, so that they never take the service's signals.
    tamsel::service::block_service_signals();
    inf::testing::ModelBytes bytes;
#ifdef TAMSEL_TIMING_MODELS_DIR
    bytes.marqo = tamsel::bench::read_timing_model("vit-tiny-p16-384.onnx");
    bytes.nudenet = tamsel::bench::read_timing_model("yolov8n-nc18-320.onnx");
    bytes.text = tamsel::bench::read_timing_model("minilm-l6-h384-int8.onnx");
#endif
    if (bytes.marqo.empty() || bytes.nudenet.empty() || bytes.text.empty()) {
        std::fprintf(stderr, "tamsel-service: the stand-in models are missing from %s\n",
                     inf::testing::kModelsDir.c_str());
        return 2;
    }
    inf::ManifestSet manifests = inf::testing::tiny_manifests(bytes);
#ifdef TAMSEL_TIMING_MODELS_DIR
    manifests.text.embedding_dim = inf::text_manifest().embedding_dim;
#endif

    inf::testing::ArtifactServer models;
    serve(models, manifests.marqo.repo, manifests.marqo.revision, manifests.marqo.file, bytes.marqo);
    serve(models, manifests.nudenet.repo, manifests.nudenet.revision, manifests.nudenet.file, bytes.nudenet);
    serve(models, manifests.text.model.repo, manifests.text.model.revision, manifests.text.model.file,
          bytes.text);
    serve(models, manifests.text.tokenizer.repo, manifests.text.tokenizer.revision,
          manifests.text.tokenizer.file, bytes.tokenizer);

    // Every host resolves to one public address: nothing is blocked by the resolver.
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
