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

// The run context: an immutable chain of key and value pairs. Adding a value makes a new context
// that refers to its parent; a lookup walks from the newest pair to the oldest. It also carries
// the request deadline and its cancellation.

// Key types: a key matches only when its type and its text are equal.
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

struct ContextNode {
  Context parent;
  std::optional<ContextKey> key;  // absent on deadline nodes
  ContextValue value;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::shared_ptr<bool> cancelled;  // set when the deadline is released
};

// The root: no values, no deadline, no cancellation.
Context Background();

Context WithValue(const Context& parent, ContextKey key, ContextValue value);

// The value stored under `key` by the newest pair that matches, if any.
std::optional<ContextValue> LookupValue(const Context& ctx, const ContextKey& key);

// A child whose deadline is the earlier of `deadline` and its parent's; `release` cancels it.
struct DeadlineContext {
  Context ctx;
  std::shared_ptr<bool> cancelled;
};
DeadlineContext WithDeadline(const Context& parent, std::chrono::steady_clock::time_point deadline);
void ReleaseDeadline(const DeadlineContext& child);

// The nearest deadline of the chain, if any.
std::optional<std::chrono::steady_clock::time_point> ContextDeadline(const Context& ctx);

// Adds a correlation identifier "<8 random characters>-<value>" and, when the context has no
// creation time yet, the current wall-clock time in whole Unix seconds.
Context SetContextCorrelationId(const Context& ctx, std::string_view value);

// The creation time in whole Unix seconds, or -1 when there is none.
int64_t GetContextTimeCreated(const Context& ctx);

Context SetContextDebug(const Context& ctx, bool debug);
bool GetContextDebug(const Context& ctx);

// The correlation identifier, or the empty text.
std::string GetContextCorrelationId(const Context& ctx);

// The random part of a correlation identifier: 8 characters of [a-zA-Z0-9].
std::string RandomCorrelationPrefix();

}  // namespace tarnel
