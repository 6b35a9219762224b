// A seam for tests: makes the Nth file operation of a run fail.
#pragma once

namespace veldorin {

// Operations the file layer counts: open, positioning, position query, read,
// write, truncate and close, on every file the run touches.
struct IoFaultPlan {
    long operations = 0;  // counted so far
    long fail_at = 0;     // 1-based number of the operation that fails; 0: none
};

// Null in the product; a test points it at its plan for one in-process run.
extern IoFaultPlan* io_fault_plan;

// Counts one operation; true when that operation is to fail.
inline bool injected_io_fault()
{
    if (io_fault_plan == nullptr)
        return false;
    ++io_fault_plan->operations;
    return io_fault_plan->operations == io_fault_plan->fail_at;
}

}  // namespace veldorin
