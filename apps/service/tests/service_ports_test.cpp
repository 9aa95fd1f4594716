// The service as both programs build it from the product's ports, without models or a network.

#include <gtest/gtest.h>

#include "tamsel/api/daemon.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/service/run_service.hpp"

namespace tamsel::service {
namespace {

Result<api::Daemon, api::DaemonStartError> build_in(const std::filesystem::path& data_dir) {
    api::DaemonConfig config;
    config.data_dir = data_dir;
    config.bind = api::SocketAddress{"127.0.0.1", 0, false};
    config.inference_host = api::InferenceInProcess{};
    return api::build_daemon(config, service_ports(ServiceSources{}, {}, std::nullopt));
}

TEST(ServicePorts, TheServiceIsBuiltWithItsTrainer) {
    platform::testing::TempFolder folder;
    auto daemon = build_in(folder.path());
    ASSERT_TRUE(daemon.has_value()) << api::to_string(daemon.error());
    EXPECT_TRUE(daemon->personalization != nullptr);
}

// The undecided-images choice made on the control side reaches the decisions, which count each
// change in the decision epoch; a later start begins with the saved choice.
TEST(ServicePorts, TheDecisionsFollowTheUndecidedImagesChoice) {
    platform::testing::TempFolder folder;
    std::uint64_t counted = 0;
    {
        auto daemon = build_in(folder.path());
        ASSERT_TRUE(daemon.has_value()) << api::to_string(daemon.error());
        const auto before = daemon->control->decision_epoch();
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(daemon->control->set_show_undecided_images(true).has_value());
        const auto shown = daemon->control->decision_epoch();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->undecided, before->undecided + 1);
        counted = shown->undecided;
    }
    auto again = build_in(folder.path());
    ASSERT_TRUE(again.has_value()) << api::to_string(again.error());
    EXPECT_TRUE(again->control->show_undecided_images());
    const auto restarted = again->control->decision_epoch();
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(restarted->undecided, counted);
}

}  // namespace
}  // namespace tamsel::service
