#pragma once
// What the end-to-end programs over the stand-in models run against, since neither the model hub nor
// the real resolvers can be reached here: the stand-in models the build writes, served by a loopback
// HTTPS model server under pins moved to them, and a loopback DNS-over-HTTPS server that resolves
// every host to one public address (so that the resolver blocks nothing). The downloads and the
// model checks are the product's own: each file is fetched over HTTPS (trusting only the servers'
// test CA) and checked against its pin. With TAMSEL_TIMING_MODELS_DIR set the image and text models
// are the timing stand-ins, the real architectures with random weights.
// Start it before the program's own threads, after the program has blocked its stop signals.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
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

namespace tamsel::e2e {

class StandInWorld {
public:
    StandInWorld() {
        namespace inf = inference;
#ifdef TAMSEL_TIMING_MODELS_DIR
        m_bytes.marqo = bench::read_timing_model("vit-tiny-p16-384.onnx");
        m_bytes.nudenet = bench::read_timing_model("yolov8n-nc18-320.onnx");
        m_bytes.text = bench::read_timing_model("minilm-l6-h384-int8.onnx");
#endif
        m_have_models = !m_bytes.marqo.empty() && !m_bytes.nudenet.empty() && !m_bytes.text.empty();
        if (!ready()) return;
        inf::ManifestSet m = inf::testing::tiny_manifests(m_bytes);
#ifdef TAMSEL_TIMING_MODELS_DIR
        m.text.embedding_dim = inf::text_manifest().embedding_dim;
#endif
#ifdef TAMSEL_TIMING_MODELS_DIR
        // The real-sized files are read from the build's folder for each download: a copy held in
        // the model server would count tens of megabytes in the resident size of a program that
        // stands for the service, which downloads them from the hub.
        serve_from(m.marqo.repo, m.marqo.revision, m.marqo.file, "vit-tiny-p16-384.onnx");
        serve_from(m.nudenet.repo, m.nudenet.revision, m.nudenet.file, "yolov8n-nc18-320.onnx");
        serve_from(m.text.model.repo, m.text.model.revision, m.text.model.file, "minilm-l6-h384-int8.onnx");
#else
        serve(m.marqo.repo, m.marqo.revision, m.marqo.file, m_bytes.marqo);
        serve(m.nudenet.repo, m.nudenet.revision, m.nudenet.file, m_bytes.nudenet);
        serve(m.text.model.repo, m.text.model.revision, m.text.model.file, m_bytes.text);
#endif
        serve(m.text.tokenizer.repo, m.text.tokenizer.revision, m.text.tokenizer.file, m_bytes.tokenizer);
        // The model server holds its own copies: keeping these too would count the models' bytes a
        // second time in the resident size of a program that stands for the service.
        for (auto* bytes : {&m_bytes.marqo, &m_bytes.nudenet, &m_bytes.text, &m_bytes.tokenizer})
            *bytes = std::vector<std::uint8_t>();
        m_resolver.set_fallback({.a = {.addresses = {*dns_filter::parse_ip_address("93.184.216.34")}}});
        m_manifests = inf::fixed_manifest_source(std::move(m));
    }

    // False when the build has not written the stand-in models (then say so and stop).
    [[nodiscard]] bool ready() const {
        if (m_have_models) return true;
        std::fprintf(stderr, "the stand-in models are missing from %s\n", inference::testing::kModelsDir.c_str());
        return false;
    }

    [[nodiscard]] service::ServiceSources sources() {
        service::ServiceSources sources;
        sources.manifests = m_manifests;
        sources.download_client = [origin = m_models.origin(), ca = m_models.ca_file()] {
            inference::DownloadConfig config;
            config.hub_origin = origin;
            return inference::DownloadClient(std::move(config), ca);
        };
        sources.resolvers = m_resolver.providers();
        return sources;
    }

private:
    void serve(const inference::HfRepo& repo, const inference::Revision& revision,
               const inference::RepoFile& file, const std::vector<std::uint8_t>& bytes) {
        m_models.serve_file(fmt::format("/{}/resolve/{}/{}", repo.text(), revision.text(), file.text()),
                            std::string(bytes.begin(), bytes.end()));
    }

#ifdef TAMSEL_TIMING_MODELS_DIR
    void serve_from(const inference::HfRepo& repo, const inference::Revision& revision,
                    const inference::RepoFile& file, const char* timing_file) {
        m_models.serve_file_from(fmt::format("/{}/resolve/{}/{}", repo.text(), revision.text(), file.text()),
                                 std::filesystem::path(TAMSEL_TIMING_MODELS_DIR) / timing_file);
    }
#endif

    inference::testing::ModelBytes m_bytes;
    bool m_have_models = false;
    std::shared_ptr<const inference::ManifestSource> m_manifests;
    inference::testing::ArtifactServer m_models;
    dns_filter::testing::FakeDohServer m_resolver;
};

}  // namespace tamsel::e2e
