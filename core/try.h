#pragma once
// Early return on a failed read inside the account extractors: every read
// answers a value or one text, and an extractor passes the first text up
// unchanged.

#include <expected>
#include <utility>

// Binds `name` to the value of `expr`, or returns its failure text.
#define QZ_TRY(name, expr)                                                        \
  auto name##_result_ = (expr);                                                   \
  if (!name##_result_) return std::unexpected(std::move(name##_result_.error())); \
  auto name = std::move(*name##_result_)

// Returns the failure text of `expr` (a read without a value), if any.
#define QZ_CHECK(expr)                                                                  \
  do {                                                                                  \
    auto qz_check_result_ = (expr);                                                     \
    if (!qz_check_result_) return std::unexpected(std::move(qz_check_result_.error())); \
  } while (false)
