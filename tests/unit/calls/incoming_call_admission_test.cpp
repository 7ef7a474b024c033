// Which incoming calls are turned away on arrival, before the stack opens
// anything for them.
#include <gtest/gtest.h>

#include "app/calls/IncomingCallAdmission.h"

namespace {

TEST(IncomingCallAdmission, RefusesBusyCallersFullTablesAndFloods)
{
    struct Case {
        AdmissionFacts facts;
        AdmissionRefusal refusal;
        int code;
    } cases[] = {
        {{0, 4, false, false}, AdmissionRefusal::None, 0},
        {{3, 4, false, false}, AdmissionRefusal::None, 0},
        {{4, 4, false, false}, AdmissionRefusal::Busy, 486},      // no call slot left
        {{1, 4, true, false}, AdmissionRefusal::Busy, 486},       // the caller has a call already
        {{1, 4, false, true}, AdmissionRefusal::Overloaded, 503}, // a flood of new calls
        {{4, 4, true, true}, AdmissionRefusal::Busy, 486},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DecideAdmission(c.facts), c.refusal) << c.facts.callsInUse << " " << c.facts.callerHasCall;
        EXPECT_EQ(AdmissionStatusCode(DecideAdmission(c.facts)), c.code);
    }
}

TEST(IncomingCallAdmission, RateCountsTheLastSecondOnly)
{
    AdmissionRate rate;
    const auto start = AdmissionRate::Clock::now();
    for (std::size_t i = 0; i < AdmissionRate::kPerSecond; ++i)
        EXPECT_TRUE(rate.Admit(start + std::chrono::milliseconds(i)));
    EXPECT_FALSE(rate.Admit(start + std::chrono::milliseconds(500)));
    EXPECT_FALSE(rate.Admit(start + std::chrono::milliseconds(999)));
    // A second after the first one its place is free again, and only its.
    EXPECT_TRUE(rate.Admit(start + std::chrono::milliseconds(1000)));
    EXPECT_FALSE(rate.Admit(start + std::chrono::milliseconds(1000)));
    EXPECT_TRUE(rate.Admit(start + std::chrono::milliseconds(1001)));
}

} // namespace
