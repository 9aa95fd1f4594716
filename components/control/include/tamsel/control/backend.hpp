#pragma once
// The control interface: the 21 operations through which the desktop shell asks things of the local
// service and tells it what the person chose. It has four implementations: the real service, the
// handle that stands in front of it (handle.hpp), and the in-memory backends (fake.hpp, simulation.hpp).
//
// Every operation may be called from any thread (the GUI thread and the status file thread call at
// once); each implementation guards its own state. Implementations are held by std::shared_ptr.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/control/site_off.hpp"
#include "tamsel/control/status.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/domain/pairing_code.hpp"

namespace tamsel::control {

using domain::PairingCode;

// Numbers are stable; new codes are appended.
enum class ControlErrorCode : std::uint8_t {
    SettingsNotSaved = 1,  // the service's settings file could not be written; the value changed in memory
    InvalidArgument = 2,
};

struct ControlError {
    ControlErrorCode code = ControlErrorCode::SettingsNotSaved;
    std::string message;

    bool operator==(const ControlError&) const = default;
};

// The operations in their fixed slot order.
class ControlBackend {
public:
    virtual ~ControlBackend() = default;

    /*  1 */ virtual ControlStatus status() = 0;
    /*  2 */ virtual void pause(PauseChoice choice) = 0;
    /*  3 */ virtual void resume() = 0;
    /*  4 */ virtual PairingCode issue_pairing_code() = 0;
    /*  5 */ virtual PairingCode issue_pairing_code_for(const BrowserRef& browser) = 0;
    /*  6 */ virtual std::vector<Connection> connections() = 0;
    /*  7 */ virtual ResolverChoice resolver() = 0;
    /*  8 */ virtual Result<void, ControlError> set_resolver(ResolverChoice choice) = 0;
    // Operations 9 and 10: true when undecided images are shown.
    /*  9 */ virtual bool show_undecided_images() = 0;
    /* 10 */ virtual Result<void, ControlError> set_show_undecided_images(bool show) = 0;
    /* 11 */ virtual std::vector<ModelState> model_states() = 0;
    // Starts loading in the background and returns at once.
    /* 12 */ virtual void load_models() = 0;
    // Operations 13 to 15 answer true when the action is known to have failed at once.
    /* 13 */ virtual bool restart_protection() = 0;
    /* 14 */ virtual bool repair_models() = 0;
    /* 15 */ virtual bool retry_start() = 0;
    // None when no server listens.
    /* 16 */ virtual std::optional<std::uint16_t> listening_port() = 0;
    /* 17 */ virtual std::optional<DecisionEpoch> decision_epoch() = 0;
    /* 18 */ virtual SitesOverview sites_overview() = 0;
    // True when a turn-on request was recorded.
    /* 19 */ virtual bool request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                               SiteScope scope) = 0;
    // True when a pending request was withdrawn.
    /* 20 */ virtual bool cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                                              SiteScope scope) = 0;
    /* 21 */ virtual std::vector<SiteOffDay> site_off_history() = 0;
};

}  // namespace tamsel::control
