#pragma once

#include <utility>

namespace brevix {

// Runs the body of an exported function; nothing thrown crosses the C
// boundary: any exception (std::bad_alloc among them) becomes `failure`.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <class Body>
void guardedVoid(Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

} // namespace brevix
