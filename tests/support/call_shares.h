// A series of trials, one killed before or after each call a program makes,
// shared out among four tests: the odd or the even calls, killed before or
// after them. A run syncs its files, and on a busy disk every sync waits, so
// that one test holding all of them can run for many seconds; four stay
// short, and CTest runs them side by side. Together they are every trial.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace fixture {

// Killed after the call (else before it), and the first call of the share:
// the share holds it and every second call from it.
using CallShare = std::tuple<bool, long>;
inline constexpr long CALL_STEP = 2;

inline auto call_shares()
{
    return testing::Combine(testing::Bool(), testing::Range(1L, 1L + CALL_STEP));
}

inline std::string call_share_name(const testing::TestParamInfo<CallShare>& info)
{
    return std::string(std::get<0>(info.param) ? "After" : "Before") +
           (std::get<1>(info.param) == 1 ? "OddCalls" : "EvenCalls");
}

}  // namespace fixture
