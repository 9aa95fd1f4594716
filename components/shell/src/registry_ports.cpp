/*
 * Adapts the platform registry to the narrower reader and writer ports of the shell. The reader
 * turns errors into absent values or an empty list, while the writer passes its error on to the
 * caller. Both adapters share ownership of the registry, which must not be null because they use
 * it unchecked.
 */
#include <utility>

#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {
namespace {

std::optional<std::string> as_string(Result<platform::RegistryValue, platform::RegistryError> value) {
    if (!value) return std::nullopt;
    // Other kinds, such as binary data or numbers, count as absent. Text of kind ExpandSz is
    // passed on without expanding its variables here.
    if (value->kind != platform::RegistryKind::Sz && value->kind != platform::RegistryKind::ExpandSz)
        return std::nullopt;
    // Registry strings may be stored with one or more terminating zeros, which would spoil
    // comparisons; zeros inside the text stay.
    std::string text = std::move(value->data);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

class PlatformRegistryReader final : public RegistryReader {
public:
    explicit PlatformRegistryReader(std::shared_ptr<const platform::Registry> registry)
        : m_registry(std::move(registry)) {}

    std::vector<std::string> subkey_names(Hive hive, std::string_view key) const override {
        return m_registry->subkey_names(hive, key).value_or(std::vector<std::string>{});
    }
    std::optional<std::string> default_value(Hive hive, std::string_view key) const override {
        // In the registry the empty name addresses the default value of a key.
        return as_string(m_registry->value(hive, key, ""));
    }
    std::optional<std::string> string_value(Hive hive, std::string_view key,
                                            std::string_view name) const override {
        return as_string(m_registry->value(hive, key, name));
    }

private:
    std::shared_ptr<const platform::Registry> m_registry;
};

class PlatformRegistryWriter final : public RegistryWriter {
public:
    explicit PlatformRegistryWriter(std::shared_ptr<platform::Registry> registry)
        : m_registry(std::move(registry)) {}

    Result<void, platform::RegistryError> set_string(Hive hive, std::string_view key, std::string_view name,
                                                     std::string_view text) override {
        // Text is written as Sz, so variable references in it are not marked for expansion.
        return m_registry->set_value(hive, key, name, {platform::RegistryKind::Sz, std::string(text), 0});
    }

private:
    std::shared_ptr<platform::Registry> m_registry;
};

}  // namespace

std::shared_ptr<RegistryReader> registry_reader(std::shared_ptr<const platform::Registry> registry) {
    return std::make_shared<PlatformRegistryReader>(std::move(registry));
}

std::shared_ptr<RegistryWriter> registry_writer(std::shared_ptr<platform::Registry> registry) {
    return std::make_shared<PlatformRegistryWriter>(std::move(registry));
}

}  // namespace tamsel::shell
