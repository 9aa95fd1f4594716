#pragma once
// Where the App controller loads and saves its settings: the file in the configuration folder, or
// a value in memory for a preview run.

#include <filesystem>
#include <mutex>

#include "tamsel/core/result.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::shell {

// Called by the App controller on the main thread; the store is shared behind a shared_ptr.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Never fails: problems are reported through the note.
    virtual SettingsLoad load() = 0;
    virtual Result<void, SettingsSaveError> save(const AppSettings& settings) = 0;
};

// `settings.toml` at a fixed path. A file that is not TOML is moved aside to `settings.toml.corrupt`
// (replacing an older one) so that the next save does not overwrite what the user may want to see;
// a file that cannot be read (not UTF-8 among others) stays where it is. A save writes the sibling
// `settings.toml.tmp`, flushes it, renames it over the file and flushes the folder, creating the
// folder first when needed; until the rename the old file is untouched.
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(std::filesystem::path path) : m_path(std::move(path)) {}

    SettingsLoad load() override;
    Result<void, SettingsSaveError> save(const AppSettings& settings) override;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A mutex-guarded value: load gives it with note None, save replaces it and always succeeds.
class MemorySettingsStore final : public SettingsStore {
public:
    explicit MemorySettingsStore(AppSettings initial = {}) : m_settings(initial) {}

    SettingsLoad load() override;
    Result<void, SettingsSaveError> save(const AppSettings& settings) override;

private:
    std::mutex m_mutex;
    AppSettings m_settings;
};

}  // namespace tamsel::shell
