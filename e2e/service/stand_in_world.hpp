#pragma once
// What the end-to-end programs over the stand-in models run against, since neither the model hub nor
// the real resolvers can be reached here: the models of world_models.hpp (the stand-ins the build
// writes, or the real files of the models tests' cache), served by a loopback HTTPS model server
// under the pins given there, and a loopback DNS-over-HTTPS server that resolves every host to one
// public address (so that the resolver blocks nothing). The downloads and the model checks are the
// product's own: each file is fetched over HTTPS (trusting only the servers' test CA) and checked
// against its pin.
// Start it before the program's own threads, after the program has blocked its stop signals.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "artifact_server.hpp"
#include "fake_doh_server.hpp"
#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/service/run_service.hpp"
#include "world_models.hpp"

namespace tamsel::e2e {

class StandInWorld {
public:
    StandInWorld() {
        namespace inf = inference;
        WorldModels models = world_models();
        m_missing = std::move(models.missing);
        if (!ready()) return;
        // A file named by its path is read for each download; held bytes move into the server, so
        // that the program standing for the service holds no second copy of them.
        for (ServedFile* file : {&models.marqo, &models.nudenet, &models.text, &models.tokenizer}) {
            ServedFile& f = *file;
            if (f.path.empty())
                m_models.serve_file(f.at, std::string(f.bytes.begin(), f.bytes.end()));
            else
                m_models.serve_file_from(f.at, f.path);
            f.bytes = std::vector<std::uint8_t>();
        }
        m_resolver.set_fallback({.a = {.addresses = {*dns_filter::parse_ip_address("93.184.216.34")}}});
        m_manifests = inf::fixed_manifest_source(std::move(*models.manifests));
    }

    // False when the models cannot be had (then say why and stop).
    [[nodiscard]] bool ready() const {
        if (m_missing.empty()) return true;
        std::fprintf(stderr, "%s\n", m_missing.c_str());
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
    std::string m_missing;
    std::shared_ptr<const inference::ManifestSource> m_manifests;
    inference::testing::ArtifactServer m_models;
    dns_filter::testing::FakeDohServer m_resolver;
};

}  // namespace tamsel::e2e
