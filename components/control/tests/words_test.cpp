/*
 * Checks that the control enumerations and their words map onto each other in both directions,
 * that chosen numbers keep their words, and that ControlStatus compares and exposes what it
 * carries.
 */
#include <gtest/gtest.h>

#include "tamsel/control/backend.hpp"

namespace tamsel::control {
namespace {

// Needs an enumeration whose values run from 0 without gaps in the order of its words. The count
// is written out by the caller, so adding or removing a word fails until the number here is
// changed too.
template <class E>
void expect_round_trip(std::size_t count) {
    const auto list = core::words<E>();
    // Stops this helper when the length differs, before the loop checks the entries.
    ASSERT_EQ(list.size(), count);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]);
        EXPECT_EQ(core::parse_word<E>(list[i]), static_cast<E>(i));
        EXPECT_EQ(core::word(static_cast<E>(i)), list[i]);
    }
}

TEST(ControlWords, EveryEnumerationRoundTripsThroughItsWords) {
    expect_round_trip<FaultReason>(12);
    expect_round_trip<FaultCause>(15);
    expect_round_trip<Recovery::Kind>(3);
    expect_round_trip<ControlStatus::Kind>(5);
    expect_round_trip<ModelPhase>(5);
}

// A round trip still passes when an enumeration and its words are reordered together; these rows
// tie a number to its word and fail then.
TEST(ControlWords, FixedBytesNameTheirWords) {
    struct Row {
        std::string_view word;
        std::string_view expected;
    };
    const Row rows[] = {
        {core::word(FaultReason::SetupNotFinished), "setup_not_finished"},
        {core::word(FaultReason::Other), "other"},
        {core::word(static_cast<FaultReason>(10)), "no_browser"},
        {core::word(static_cast<FaultReason>(11)), "browser_not_responding"},
        {core::word(static_cast<FaultCause>(0)), "MODEL_NOT_INSTALLED"},
        {core::word(static_cast<FaultCause>(12)), "START_FAILED"},
        {core::word(static_cast<FaultCause>(14)), "BROWSER_SILENT"},
        {core::word(static_cast<ControlStatus::Kind>(1)), "protected"},
        {core::word(static_cast<ControlStatus::Kind>(4)), "not_protected"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.word, row.expected);
}

TEST(ControlStatus, EqualityComparesKindAndEveryCarriedValue) {
    const Fault fault{FaultReason::DownloadFailed, FaultCause::DownloadFailed, Recovery::automatic(30, 3)};
    Fault other_attempt = fault;
    // Differs from fault in a single number, 3 against 4, so equality has to reach into the
    // recovery plan.
    other_attempt.recovery = Recovery::automatic(30, 4);

    EXPECT_EQ(ControlStatus::on_hold(fault), ControlStatus::on_hold(fault));
    // The same fault under another kind is a different status.
    EXPECT_NE(ControlStatus::on_hold(fault), ControlStatus::not_protected(fault));
    EXPECT_NE(ControlStatus::on_hold(fault), ControlStatus::on_hold(other_attempt));
    EXPECT_NE(ControlStatus::paused(300), ControlStatus::paused(std::nullopt));
    EXPECT_NE(ControlStatus::getting_ready(), ControlStatus::protected_());

    EXPECT_EQ(ControlStatus::paused(1).kind(), ControlStatus::Kind::Paused);
    // fault() gives a pointer that is null for a state without a fault, so it is asserted before
    // being dereferenced.
    ASSERT_NE(ControlStatus::not_protected(fault).fault(), nullptr);
    EXPECT_EQ(*ControlStatus::not_protected(fault).fault(), fault);
    EXPECT_EQ(ControlStatus::protected_().fault(), nullptr);
    EXPECT_EQ(Recovery::none().kind(), Recovery::Kind::None);
    // Manual recovery carries no plan, and the pointer is null.
    EXPECT_EQ(Recovery::manual().plan(), nullptr);
}

}  // namespace
}  // namespace tamsel::control
