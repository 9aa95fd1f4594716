/*
 * Holds the outcome of a call as either a value or an error, and passes it on without exceptions.
 * A failure starts in fail(), whose Unexpected wrapper converts into whichever Result the
 * enclosing function returns; TAMSEL_TRY unwraps a success, or wraps the error again and returns
 * it one level up. The general template keeps its outcome in a variant, the void one in an error
 * and a flag. Callers test has_value() before reaching for value() or error(), since each accessor
 * asserts that its own side is present.
 */
#pragma once
// The project's one error regime: a function that can fail returns Result<T, E>, where E is the
// module's error record (a stable code plus a human message). Results are [[nodiscard]]; failures
// travel upward with TAMSEL_TRY. No exceptions cross a module boundary.

#include <cassert>
#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace tamsel {

// The failing side of a Result, kept apart so that Result<T, T> stays unambiguous.
template <class E>
struct Unexpected {
    E error;
};

// The error type is decayed, so the wrapper owns its error: fail("bad") gives an Unexpected<const
// char*>, which then converts into a Result<T, std::string>.
template <class E>
[[nodiscard]] constexpr Unexpected<std::decay_t<E>> fail(E&& error) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    constexpr Result()
        requires std::default_initializable<T>
        : m_state(std::in_place_index<0>) {}

    // Lets a function return a plain T. The default U = T allows a braced initializer, from which
    // U could not be deduced. Result itself is excluded so that copies and moves reach their own
    // constructors, and std::in_place_t so that the tag is not taken for a value.
    template <class U = T>
        requires(std::constructible_from<T, U &&> &&
                 !std::same_as<std::remove_cvref_t<U>, Result> &&
                 !std::same_as<std::remove_cvref_t<U>, std::in_place_t>)
    constexpr Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class G>
        requires std::constructible_from<E, G&&>
    constexpr Result(Unexpected<G>&& failure)
        : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    template <class G>
        requires std::constructible_from<E, const G&>
    constexpr Result(const Unexpected<G>& failure)
        : m_state(std::in_place_index<1>, failure.error) {}

    // Builds T inside the variant from its constructor arguments, so no temporary T has to be
    // moved in.
    template <class... Args>
    constexpr explicit Result(std::in_place_t, Args&&... args)
        : m_state(std::in_place_index<0>, std::forward<Args>(args)...) {}

    [[nodiscard]] constexpr bool has_value() const noexcept { return m_state.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // On an rvalue Result the accessors return a reference into it, not a new object, so the
    // reference must not outlive the Result.
    constexpr T& value() & { return checked_value(); }
    // The cast only lets the const overload share the checked accessor, which modifies nothing;
    // the caller still gets a const reference.
    constexpr const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
    constexpr T&& value() && { return std::move(checked_value()); }

    constexpr E& error() & { return checked_error(); }
    constexpr const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    constexpr E&& error() && { return std::move(checked_error()); }

    constexpr T& operator*() & { return value(); }
    constexpr const T& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(*this).value(); }
    constexpr T* operator->() { return &value(); }
    constexpr const T* operator->() const { return &value(); }

    template <class U>
    [[nodiscard]] constexpr T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    // Moves the value out of an expiring Result, where the const& overload copies it. In both, the
    // caller's fallback argument is evaluated even on success.
    template <class U>
    [[nodiscard]] constexpr T value_or(U&& fallback) && {
        return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
    }

    // f: T -> Result<U, E>
    template <class F>
    constexpr auto and_then(F&& f) && {
        using R = std::invoke_result_t<F, T&&>;
        // The error moves into R's failing side without calling f, so R's error type must be
        // constructible from E, though it need not be E.
        if (!has_value()) return R(Unexpected<E>{std::move(*this).error()});
        return std::forward<F>(f)(std::move(*this).value());
    }

    // f: T -> U
    template <class F>
    constexpr auto transform(F&& f) && {
        using U = std::invoke_result_t<F, T&&>;
        if (!has_value()) return Result<U, E>(Unexpected<E>{std::move(*this).error()});
        // With a Result<int, E> holding 4 and an f that doubles, this gives a success holding 8; a
        // failure keeps its error and f is not called.
        return Result<U, E>(std::forward<F>(f)(std::move(*this).value()));
    }

    // f: E -> G
    template <class F>
    constexpr auto transform_error(F&& f) && {
        using G = std::invoke_result_t<F, E&&>;
        if (!has_value()) return Result<T, G>(Unexpected<G>{std::forward<F>(f)(std::move(*this).error())});
        return Result<T, G>(std::move(*this).value());
    }

    // The variant compares the index before the contents, so in a Result<int, int> a success of 3
    // differs from a failure of 3.
    friend constexpr bool operator==(const Result&, const Result&) = default;

private:
    constexpr T& checked_value() {
        assert(has_value() && "Result::value() on a failure");
        return std::get<0>(m_state);
    }
    constexpr E& checked_error() {
        assert(!has_value() && "Result::error() on a success");
        return std::get<1>(m_state);
    }

    // Index 0 is the success and index 1 the failure. Access goes by index, never by type, which
    // keeps T and E apart even when they are the same type.
    std::variant<T, E> m_state;
};

// A success that carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Result() = default;

    template <class G>
        requires std::constructible_from<E, G&&>
    constexpr Result(Unexpected<G>&& failure) : m_error(std::move(failure.error)), m_failed(true) {}

    template <class G>
        requires std::constructible_from<E, const G&>
    constexpr Result(const Unexpected<G>& failure) : m_error(failure.error), m_failed(true) {}

    [[nodiscard]] constexpr bool has_value() const noexcept { return !m_failed; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr void value() const { assert(has_value() && "Result::value() on a failure"); }

    constexpr E& error() & { return checked_error(); }
    constexpr const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    constexpr E&& error() && { return std::move(checked_error()); }

    template <class F>
    constexpr auto and_then(F&& f) && {
        using R = std::invoke_result_t<F>;
        // f takes no argument here, as a success has nothing to hand over; it runs only on
        // success.
        if (!has_value()) return R(Unexpected<E>{std::move(*this).error()});
        return std::forward<F>(f)();
    }

    template <class F>
    constexpr auto transform_error(F&& f) && {
        using G = std::invoke_result_t<F, E&&>;
        if (!has_value()) return Result<void, G>(Unexpected<G>{std::forward<F>(f)(std::move(*this).error())});
        return Result<void, G>();
    }

    friend constexpr bool operator==(const Result&, const Result&) = default;

private:
    constexpr E& checked_error() {
        assert(!has_value() && "Result::error() on a success");
        return m_error;
    }

    // Constructed even on success, so E must be default-constructible. Equality compares this
    // member too, and successes built here all hold E{}.
    E m_error{};
    bool m_failed = false;
};

// Matches unqualified types only, so references and const are stripped before asking; the void
// form matches the specialization as well.
template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};

}  // namespace tamsel

// Evaluates a Result expression; on failure returns its error from the enclosing function (which
// must return a Result whose error type can be built from it), otherwise yields the value.
//     auto doc = TAMSEL_TRY(parse(bytes));
//     TAMSEL_TRY(write_all(fd, bytes));
// Uses a GNU statement expression (g++ and clang both have it).
#define TAMSEL_TRY(...)                                                               \
    __extension__({                                                                   \
        auto&& tamsel_try_result_ = (__VA_ARGS__);                                    \
        static_assert(::tamsel::is_result<std::remove_cvref_t<decltype(tamsel_try_result_)>>::value, \
                      "TAMSEL_TRY takes a Result");                                   \
        if (!tamsel_try_result_.has_value())                                          \
            return ::tamsel::fail(std::move(tamsel_try_result_).error());            \
        std::move(tamsel_try_result_).value();                                        \
    })
