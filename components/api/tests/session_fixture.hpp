#pragma once
// The session services over a real store file in a temporary folder, with a clock the test sets, a
// random source it can script or break, and a raw connection to change rows behind the store's back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/api/sessions.hpp"
#include "tamsel/observe/path_value.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/fake_random.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api::testing {

class SessionFixture {
    // First: the store's file outlives the store.
    platform::testing::TempFolder m_folder;
    std::string m_path;

public:
    SessionFixture() : m_path((m_folder.path() / "tamsel.sqlite3").string()) {
        auto pool = store::open_store(m_path, store::StoreOptions{});
        if (!pool) {
            ADD_FAILURE() << store::to_string(pool.error());
            std::abort();
        }
        clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'800'000'000));
        random = std::make_shared<platform::testing::FakeRandom>(1);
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
    std::shared_ptr<platform::testing::FakeRandom> random;
    std::shared_ptr<SessionServices> services;
};

}  // namespace tamsel::api::testing
