// tamsel-service over the real models, for the first-start run of the models label
// (tools/models/first-start.py): the product's own download client as the environment sets it up
// (the hub at HF_ENDPOINT, the trusted CAs, the proxy), the built-in pins where the hub serves them,
// and a loopback mirror of the maker's kind (files by SHA-256) for the files it does not serve:
//   - the text model: the built-in pins (the hub serves the model file under the second of its two
//     published names);
//   - nudenet-320n: the built-in pin; the hub refuses it here, so the product falls back to the
//     mirror, which serves the copy in the detector's own Python package (same size and digest);
//   - marqo-nsfw-384: served by no one here; the manifest is the built-in one moved to a stand-in
//     with the real architecture (random weights), found on the mirror only.
// Arguments: the detector's file, the Marqo stand-in's file. The caller sets TAMSEL_DATA_DIR,
// TAMSEL_CONFIG_DIR and TAMSEL_BIND. Exit 2 for missing files.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "artifact_server.hpp"
#include "fake_doh_server.hpp"
#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/service/run_service.hpp"

namespace {

namespace inf = tamsel::inference;
namespace dns = tamsel::dns_filter;

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DETECTOR_ONNX MARQO_STAND_IN_ONNX\n", argc > 0 ? argv[0] : "service");
        return 2;
    }
    tamsel::service::block_service_signals();
    tamsel::inference::keep_runtime_telemetry_off();
    const std::vector<std::uint8_t> detector = read_all(argv[1]);
    const std::vector<std::uint8_t> marqo = read_all(argv[2]);
    if (detector.empty() || marqo.empty()) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    inf::ManifestSet manifests{.marqo = inf::pinned_to(inf::marqo_manifest(), marqo),
                               .nudenet = inf::nudenet_manifest(),
                               .text = inf::text_manifest()};

    inf::testing::ArtifactServer mirror;
    mirror.serve_file("/sha256/" + tamsel::domain::sha256_to_hex(manifests.nudenet.sha256), text_of(detector));
    mirror.serve_file("/sha256/" + tamsel::domain::sha256_to_hex(manifests.marqo.sha256), text_of(marqo));

    // The CAs the environment trusts (else the system's) and the mirror's own.
    const auto environment = tamsel::platform::process_environment();
    const inf::DownloadCas trusted = inf::download_cas_from(environment);
    tamsel::platform::testing::TempFolder folder;
    const std::filesystem::path bundle = folder.path() / "ca-bundle.pem";
    {
        std::ofstream out(bundle, std::ios::binary);
        if (!trusted.folder)
            out << text_of(read_all(trusted.file.value_or("/etc/ssl/certs/ca-certificates.crt"))) << "\n";
        out << text_of(read_all(mirror.ca_file()));
    }

    dns::testing::FakeDohServer resolver;
    resolver.set_fallback({.a = {.addresses = {*dns::parse_ip_address("93.184.216.34")}}});

    tamsel::service::ServiceSources sources;
    sources.manifests = inf::fixed_manifest_source(std::move(manifests));
    sources.download_client = [environment, origin = mirror.origin(), bundle, trusted] {
        return inf::DownloadClient(inf::with_mirror_origin(inf::download_config_from(environment), origin),
                                   inf::DownloadCas{bundle, trusted.folder});
    };
    sources.resolvers = resolver.providers();
    return tamsel::service::run_service(sources);
}
