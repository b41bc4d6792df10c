// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>

namespace tarnel {

// The run context: an immutable chain of key and value pairs, and deadlines. Adding to it makes
// a child that refers to its parent, so that a context handed on is never changed underneath.

// A key matches only when its type and its text are equal.
struct CorrelationContextKey {};
struct TimeCreatedContextKey {};
struct DebugContextKey {};

struct ContextKey {
  std::type_index type;
  std::string text;
};

template <typename KeyType>
ContextKey MakeContextKey(std::string_view text) {
  return ContextKey{std::type_index(typeid(KeyType)), std::string(text)};
}

using ContextValue = std::variant<std::string, int64_t, bool>;

struct ContextNode;

struct Context {
  std::shared_ptr<const ContextNode> node;  // null for the background context
};

// The root: no values and no deadline.
Context Background();

Context WithValue(const Context& parent, ContextKey key, ContextValue value);

// The value of the newest pair whose key matches, if any.
std::optional<ContextValue> LookupValue(const Context& ctx, const ContextKey& key);

// A child whose deadline is the earlier of `deadline` and its parent's.
Context WithDeadline(const Context& parent, std::chrono::steady_clock::time_point deadline);

// The nearest deadline of the chain, if any.
std::optional<std::chrono::steady_clock::time_point> ContextDeadline(const Context& ctx);

// Adds a correlation identifier "<8 random characters>-<value>" and, where the context has no
// creation time yet, the current time in whole Unix seconds.
Context SetContextCorrelationId(const Context& ctx, std::string_view value);

// The creation time in whole Unix seconds, or -1 where there is none.
int64_t GetContextTimeCreated(const Context& ctx);

Context SetContextDebug(const Context& ctx, bool debug);
bool GetContextDebug(const Context& ctx);

}  // namespace tarnel
