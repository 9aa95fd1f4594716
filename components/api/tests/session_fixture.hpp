#pragma once
// The session services over a real store file in a temporary folder, with a clock the test sets, a
// random source it can script or break, and a raw connection to change rows behind the store's back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tamsel/api/sessions.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api::testing {

// Hands out the scripted byte strings first, then counts up; fails while told to.
class ScriptedRandom final : public platform::RandomSource {
public:
    Result<void, platform::Error> fill(std::span<std::byte> out) override {
        std::lock_guard lock(m_mutex);
        if (failing) return fail(platform::Error{platform::Code::Io, "no random bytes"});
        ++draws;
        if (!script.empty()) {
            const std::vector<std::uint8_t> next = script.front();
            script.pop_front();
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = std::byte{i < next.size() ? next[i] : std::uint8_t{0}};
            return {};
        }
        for (auto& b : out) b = std::byte{m_next++};
        return {};
    }

    std::deque<std::vector<std::uint8_t>> script;
    bool failing = false;
    int draws = 0;

private:
    std::mutex m_mutex;
    std::uint8_t m_next = 1;
};

class SessionFixture {
    // First: the store's file outlives the store.
    platform::testing::TempFolder m_folder;
    std::string m_path;

public:
    SessionFixture() : m_path((m_folder.path() / "tamsel.sqlite3").string()) {
        auto pool = store::open_store(m_path, store::StoreOptions{});
        if (!pool) {
            ADD_FAILURE() << store::fmt_store_error(pool.error());
            std::abort();
        }
        clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'800'000'000));
        random = std::make_shared<ScriptedRandom>();
        services = std::make_shared<SessionServices>(SessionServices{
            std::make_shared<store::Store>(std::move(pool).value(), clock,
                                           std::make_shared<platform::testing::SequentialIds>()),
            std::make_shared<decision::StoreFaults>(observe::PathValue{"{config}/tamsel.sqlite3", m_path}),
            clock, random, std::make_shared<PairingCodes>(clock, random)});
    }

    // A session whose bearer token is `token`.
    store::ExtensionSession paired(const std::string& token, const std::string& installation = "inst-1") {
        store::NewExtensionSession fresh;
        fresh.installation_id = installation;
        fresh.token_sha256 = store::sha256_hex_of_token(token);
        fresh.browser_name = "Firefox";
        fresh.browser_family = store::BrowserFamily::Firefox;
        fresh.extension_version = "0.1.0";
        fresh.protocol_version = 1;
        auto session = store::pair_extension_session(*services->store, fresh);
        EXPECT_TRUE(session.has_value());
        return session.value_or(store::ExtensionSession{});
    }

    // Runs SQL on a connection of the test's own.
    void execute(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    void advance(std::chrono::milliseconds by) { clock->advance(by); }

    std::shared_ptr<platform::testing::FakeClock> clock;
    std::shared_ptr<ScriptedRandom> random;
    std::shared_ptr<SessionServices> services;
};

}  // namespace tamsel::api::testing
