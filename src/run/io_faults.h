// A seam for tests: makes the Nth file operation of a run fail.
#pragma once

#include <string>

namespace veldorin {

// Operations the file layer counts: open, positioning, position query, read,
// write, truncate and close, on every file the run touches.
struct IoFaultPlan {
    long operations = 0;  // counted so far
    long fail_at = 0;     // 1-based number of the operation that fails; 0: none
    // What the failed operation was, for the test to check the text against.
    std::string failed_operation;
    std::string failed_path;
};

// Null in the product; a test points it at its plan for one in-process run.
extern IoFaultPlan* io_fault_plan;

// Counts one operation; true when that operation is to fail.
inline bool injected_io_fault(const char* operation, const std::string& path)
{
    if (io_fault_plan == nullptr)
        return false;
    ++io_fault_plan->operations;
    if (io_fault_plan->operations != io_fault_plan->fail_at)
        return false;
    io_fault_plan->failed_operation = operation;
    io_fault_plan->failed_path = path;
    return true;
}

}  // namespace veldorin
