#pragma once
// Early return for functions answering std::expected: a step that fails
// hands its error up unchanged, so a caller sees the first failure.

#include <expected>
#include <utility>

// Binds `name` to the value of `expr`, or returns its error.
#define QZ_TRY(name, expr)                                                        \
  auto name##_result_ = (expr);                                                   \
  if (!name##_result_) return std::unexpected(std::move(name##_result_.error())); \
  auto name = std::move(*name##_result_)

// Returns the error of `expr` (a step without a value), if any.
#define QZ_CHECK(expr)                                                                  \
  do {                                                                                  \
    auto qz_check_result_ = (expr);                                                     \
    if (!qz_check_result_) return std::unexpected(std::move(qz_check_result_.error())); \
  } while (false)
