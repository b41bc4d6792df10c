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

// The run context: an immutable chain of key and value pairs, so that a context
// handed on never changes underneath. A key matches where its type and its text are equal.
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

Context Background();

Context WithValue(const Context& parent, ContextKey key, ContextValue value);

std::optional<ContextValue> LookupValue(const Context& ctx, const ContextKey& key);

// "<8 random characters>-<value>", and the time in whole Unix seconds where none is there yet.
Context SetContextCorrelationId(const Context& ctx, std::string_view value);

// -1 where there is none.
int64_t GetContextTimeCreated(const Context& ctx);

Context SetContextDebug(const Context& ctx, bool debug);
bool GetContextDebug(const Context& ctx);

}  // namespace tarnel
