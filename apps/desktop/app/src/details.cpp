#include "tamsel/desktop/app/details.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "tamsel/core/escape.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/scrub.hpp"
#include "tamsel/update/release.hpp"

namespace tamsel::desktop {

namespace {

constexpr std::string_view k_unknown = "unknown";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

template <class Allowed>
std::string filter_chars(std::string_view text, std::size_t n, Allowed allowed) {
    std::string kept;
    for (const char c : text) {
        if (kept.size() == n) break;
        if (allowed(c)) kept += c;
    }
    return kept;
}

std::string retry_text(const control::Recovery& recovery) {
    if (const auto* plan = recovery.plan()) {
        if (plan->next_attempt_secs)
            return fmt::format("automatic, next attempt in {} s", *plan->next_attempt_secs);
        return "automatic";
    }
    return std::string(core::word(recovery.kind()));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string validated_slug(std::string_view text) {
    if (text.empty() || text.size() > 24 || text.front() == '-' || text.back() == '-')
        return std::string(k_unknown);
    char previous = '\0';
    for (const char c : text) {
        const bool ok = is_lower(c) || is_digit(c) || (c == '-' && previous != '-');
        if (!ok) return std::string(k_unknown);
        previous = c;
    }
    return std::string(text);
}

std::string dotted_version_text(std::string_view text) {
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        ++parts;
        const bool digits = !part.empty() && part.size() <= 6 &&
                            part.find_first_not_of("0123456789") == std::string_view::npos;
        if (!digits || parts > 4 || (part.size() > 1 && part.front() == '0')) return std::string(k_unknown);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return std::string(text);
}

std::string filter_time_chars(std::string_view text, std::size_t n) {
    return filter_chars(text, n,
                        [](char c) { return is_digit(c) || c == ' ' || c == '+' || c == '-' || c == ':'; });
}

std::string filter_code_chars(std::string_view text, std::size_t n) {
    return filter_chars(
        text, n, [](char c) { return is_lower(c) || is_digit(c) || c == ' ' || c == ',' || c == '_'; });
}

std::vector<std::string> model_status_lines(const std::vector<control::ModelState>& models) {
    std::vector<std::string> lines;
    lines.reserve(models.size());
    for (const auto& model : models) {
        if (model.problem.empty()) {
            lines.push_back(fmt::format("{}: {}", validated_slug(model.id), core::word(model.state)));
            continue;
        }
        // Scrubbed as the records are: the report is meant to be copied and shared.
        lines.push_back(fmt::format("{}: {} ({})", validated_slug(model.id), core::word(model.state),
                                    observe::scrub_cause_message(model.problem)));
    }
    return lines;
}

std::vector<std::string> browser_status_lines(const std::vector<control::Connection>& connections) {
    std::vector<std::string> lines;
    lines.reserve(connections.size());
    for (const auto& connection : connections)
        lines.push_back(fmt::format("{} {}{}", core::word(connection.browser_family),
                                    dotted_version_text(connection.extension_version),
                                    connection.enforcing ? "" : " (not enforcing)"));
    return lines;
}

std::string log_path_text(const std::filesystem::path& log, const std::filesystem::path& home) {
    if (!home.is_absolute()) return log.string();
    const std::filesystem::path below = log.lexically_relative(home);
    if (below.empty() || *below.begin() == "..") return log.string();
    return (std::filesystem::path("~") / below).string();
}

std::string status_details(const DetailsInputs& inputs) {
    std::vector<std::string> lines;
    lines.push_back(i18n::catalog_text(i18n::embedded_catalog(), "status.details.title"));
    lines.push_back(fmt::format("time: {}", filter_time_chars(inputs.local_time, 32)));
    lines.push_back(fmt::format("state: {}", core::word(inputs.protection.kind)));
    if (inputs.protection.fault) {
        const control::Fault& fault = *inputs.protection.fault;
        lines.push_back(fmt::format("reason: {} ({})", core::word(fault.reason), core::word(fault.cause)));
        lines.push_back(fmt::format("retry: {}", retry_text(fault.recovery)));
    }
    lines.push_back(fmt::format("app: {}  protocol: {}", dotted_version_text(update::current_version_text()),
                                k_page_protocol_version));
    lines.push_back(fmt::format("system: {}", filter_code_chars(inputs.system_text, 32)));
    if (!inputs.models.empty())
        lines.push_back("components: " + join(model_status_lines(inputs.models), "; "));
    lines.push_back("browsers: " + (inputs.connections.empty()
                                        ? std::string("none")
                                        : join(browser_status_lines(inputs.connections), "; ")));
    lines.push_back("log: " + inputs.log_text);
    return join(lines, "\n");
}

std::string local_time_text(const std::tm& local) {
    const long offset_minutes = local.tm_gmtoff / 60;
    const long magnitude = std::labs(offset_minutes);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}{:02}{:02}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string local_time_text_at(std::time_t at) {
    std::tm local{};
    if (localtime_r(&at, &local) == nullptr) return {};
    return local_time_text(local);
}

std::string local_time_text() { return local_time_text_at(std::time(nullptr)); }

std::string xml_escape(std::string_view text) {
    return core::markup_escaped(text, core::MarkupQuotes::DoubleAndSingle);
}

std::string toast_xml(std::string_view title, std::string_view body) {
    return fmt::format(
        "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>{}</text><text>{}</text>"
        "</binding></visual><audio silent=\"true\"/></toast>",
        xml_escape(title), xml_escape(body));
}

}  // namespace tamsel::desktop
