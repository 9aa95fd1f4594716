#pragma once
// The model manager of the control side over the inference component's model tasks and residency
// manager: the model rows, the setup report from the retry status, unloading for a pause, the
// restart, loading (downloads in their own job, warm-up on the caller's), repair and the follow-up
// (due retries, the helper's supervision).

#include <memory>

#include "tamsel/api/daemon.hpp"
#include "tamsel/api/service_control.hpp"

namespace tamsel::inference {
class ModelTasks;
class ModelHost;
}  // namespace tamsel::inference

namespace tamsel::api {

[[nodiscard]] std::shared_ptr<ModelManagerPort> model_tasks_manager(
    std::shared_ptr<inference::ModelTasks> tasks, std::shared_ptr<inference::ModelHost> host);

}  // namespace tamsel::api
