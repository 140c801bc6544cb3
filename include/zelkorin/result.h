/// @file
/// Errors and results: what every function of the library returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zelkorin {

/// What kind of failure an Error is.
enum class ErrorCode {
    invalid_argument, ///< a parameter or an image the operation cannot take
    out_of_memory,    ///< the picture does not fit in the library's picture memory
    read_failed,      ///< a file could not be read as a picture
    write_failed,     ///< a file could not be written
};

/// A failure and its cause, as one line of text.
///
/// The message is the one the zelkorin command prints for the same failure,
/// without the program's name and the file's name in front.
struct Error {
    ErrorCode code;      ///< what kind of failure it is
    std::string message; ///< what failed and why, in one line
};

/// Either a value or the Error that kept it from being made.
///
/// Test it with ok() (or in a boolean context) before taking value();
/// value() on a failed result and error() on a good one are faults of the
/// caller and end the program.
template <class T> class Result {
  public:
    /// A result that holds a value.
    Result(T value) : state_(std::move(value)) {}
    /// A result that holds an error.
    Result(Error error) : state_(std::move(error)) {}

    /// True when the result holds a value.
    bool ok() const noexcept { return state_.index() == 0; }
    /// ok().
    explicit operator bool() const noexcept { return ok(); }

    /// The value; only when ok().
    T& value() & { return std::get<0>(state_); }
    /// The value; only when ok().
    const T& value() const& { return std::get<0>(state_); }
    /// The value, moved out; only when ok().
    T&& value() && { return std::get<0>(std::move(state_)); }

    /// The error; only when !ok().
    const Error& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

/// The result of a function that gives nothing but success or an Error.
template <> class Result<void> {
  public:
    /// Success.
    Result() = default;
    /// A failure.
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    /// True on success.
    bool ok() const noexcept { return !failed_; }
    /// ok().
    explicit operator bool() const noexcept { return ok(); }
    /// The error; only when !ok().
    const Error& error() const { return error_; }

  private:
    Error error_{ErrorCode::invalid_argument, {}};
    bool failed_ = false;
};

} // namespace zelkorin
