// Waits for every task of a list. Tasks start running when they are created, so they all
// run concurrently already; whenAll only collects them.
//
// Results come back in input order. If any task fails, whenAll still waits for all of them
// (nothing is left running unobserved) and then rethrows the failure of the earliest task in
// input order; the other failures are dropped.
#pragma once

#include <QCoroTask>

#include <exception>
#include <type_traits>
#include <vector>

namespace velmor::app {

template<typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            auto value = co_await task;
            if (!firstError)
                results.push_back(std::move(value));
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return results;
}

inline QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace velmor::app
