// A value (or failure) produced once and awaited by any number of coroutines.
//
// A QCoro::Task can be awaited once only; a Completer hands the same outcome to every
// awaiter. Copies of a Completer share one state, so a copy can be captured by a callback
// that completes it. Awaiters are resumed synchronously, in the order they started waiting,
// from inside complete()/fail(); awaiting after completion resumes at once. Only the first
// complete()/fail() counts: later calls return false and change nothing. A Completer that is
// never completed leaves its awaiters suspended, so an aborted producer should fail() it.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmor::app {

namespace detail {

struct Unit {};

template<typename T>
using StoredValue = std::conditional_t<std::is_void_v<T>, Unit, T>;

template<typename T>
class CompleterState {
public:
    [[nodiscard]] bool isDone() const { return m_outcome.index() != 0; }

    // Index 1 is the value, 2 the error; emplacing by index keeps a T that converts to or
    // from exception_ptr unambiguous.
    template<std::size_t Index, typename Outcome>
    bool settle(Outcome&& outcome)
    {
        if (isDone())
            return false;
        m_outcome.template emplace<Index>(std::forward<Outcome>(outcome));
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
        return true;
    }

    void addWaiter(std::coroutine_handle<> waiter) { m_waiters.push_back(waiter); }

    // Each awaiter gets its own copy of the value.
    T result() const
    {
        if (const auto* error = std::get_if<std::exception_ptr>(&m_outcome))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<T>)
            return std::get<StoredValue<T>>(m_outcome);
    }

private:
    std::variant<std::monostate, StoredValue<T>, std::exception_ptr> m_outcome;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace detail

template<typename T = void>
class Completer {
    using State = detail::CompleterState<T>;

public:
    using value_type = T;

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const noexcept { return m_state->isDone(); }
        void await_suspend(std::coroutine_handle<> waiting) { m_state->addWaiter(waiting); }
        T await_resume() const { return m_state->result(); }

    private:
        std::shared_ptr<State> m_state;
    };

    Completer()
        : m_state(std::make_shared<State>())
    {
    }

    // Returns true when this call completed it, false when it was already complete.
    bool complete(const detail::StoredValue<T>& value)
        requires(!std::is_void_v<T>)
    {
        return settle<1>(value);
    }
    bool complete(detail::StoredValue<T>&& value)
        requires(!std::is_void_v<T>)
    {
        return settle<1>(std::move(value));
    }
    bool complete()
        requires std::is_void_v<T>
    {
        return settle<1>(detail::Unit{});
    }
    // Every awaiter rethrows `error`. A null pointer is replaced by a logic_error, since
    // rethrowing it would be undefined.
    bool fail(std::exception_ptr error)
    {
        if (!error)
            error = std::make_exception_ptr(std::logic_error("completer failed without an error"));
        return settle<2>(std::move(error));
    }

    [[nodiscard]] bool isCompleted() const { return m_state->isDone(); }

    // `co_await completer` waits for the outcome.
    Awaiter operator co_await() const { return Awaiter(m_state); }
    // The same wait as a Task, for APIs that take one (whenAll, withTimeout, spawn).
    [[nodiscard]] QCoro::Task<T> future() const { return awaitState(m_state); }

private:
    template<std::size_t Index, typename Outcome>
    bool settle(Outcome&& outcome)
    {
        // Own a reference: a resumed awaiter may destroy this Completer.
        const auto state = m_state;
        return state->template settle<Index>(std::forward<Outcome>(outcome));
    }

    static QCoro::Task<T> awaitState(std::shared_ptr<State> state)
    {
        if constexpr (std::is_void_v<T>)
            co_await Awaiter(std::move(state));
        else
            co_return co_await Awaiter(std::move(state));
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmor::app
