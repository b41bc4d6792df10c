// SPDX-License-Identifier: Apache-2.0
#include "config/context.h"

#include <sys/random.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace tarnel {

struct ContextNode {
  Context parent;
  std::optional<ContextKey> key;
  ContextValue value;
};

namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A 64-bit generator of one word of state (splitmix64): eight draws need no more, where a
// Mersenne twister fills and stirs 312 words first, a hundredth of a run that only prints its
// usage.
class SplitMix64 {
 public:
  using result_type = uint64_t;
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }
  result_type operator()() {
    uint64_t z = state_ += 0x9e3779b97f4a7c15U;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
  }

 private:
  uint64_t state_;
};

// Seeded from the kernel's entropy on first use, so that identifiers differ from run to run. One
// getrandom call: std::random_device would first probe the processor with CPUID, an instruction
// that a virtual machine traps, at several microseconds each. Should the kernel give nothing (only
// before its entropy pool is ready, early in boot), the clock still varies.
SplitMix64& randomSource() {
  static SplitMix64 source = [] {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
      seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return SplitMix64(seed);
  }();
  return source;
}

bool sameKey(const ContextKey& a, const ContextKey& b) {
  return a.type == b.type && a.text == b.text;
}

template <typename T>
std::optional<T> lookupAs(const Context& ctx, const ContextKey& key) {
  const auto value = LookupValue(ctx, key);
  if (!value) return std::nullopt;
  if (!std::holds_alternative<T>(*value)) std::abort();  // a key always holds its own kind
  return std::get<T>(*value);
}

ContextKey correlationKey() { return MakeContextKey<CorrelationContextKey>("cid"); }
ContextKey timeCreatedKey() { return MakeContextKey<TimeCreatedContextKey>("timeCreated"); }
ContextKey debugKey() { return MakeContextKey<DebugContextKey>("debug"); }

std::string randomPrefix() {
  std::uniform_int_distribution<size_t> draw(0, kAlphabet.size() - 1);
  std::string prefix;
  for (int i = 0; i < 8; ++i) prefix += kAlphabet[draw(randomSource())];
  return prefix;
}

}  // namespace

Context Background() { return Context{}; }

Context WithValue(const Context& parent, ContextKey key, ContextValue value) {
  auto node = std::make_shared<ContextNode>();
  node->parent = parent;
  node->key = std::move(key);
  node->value = std::move(value);
  return Context{std::move(node)};
}

std::optional<ContextValue> LookupValue(const Context& ctx, const ContextKey& key) {
  for (const ContextNode* node = ctx.node.get(); node != nullptr; node = node->parent.node.get()) {
    if (node->key && sameKey(*node->key, key)) return node->value;
  }
  return std::nullopt;
}

Context SetContextCorrelationId(const Context& ctx, std::string_view value) {
  std::string id = randomPrefix();
  id += '-';
  id += value;
  Context newctx = WithValue(ctx, correlationKey(), std::move(id));
  if (GetContextTimeCreated(ctx) == -1) {
    const auto t = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    newctx = WithValue(newctx, timeCreatedKey(), static_cast<int64_t>(t));
  }
  return newctx;
}

int64_t GetContextTimeCreated(const Context& ctx) {
  return lookupAs<int64_t>(ctx, timeCreatedKey()).value_or(-1);
}

Context SetContextDebug(const Context& ctx, bool debug) {
  return WithValue(ctx, debugKey(), debug);
}

bool GetContextDebug(const Context& ctx) { return lookupAs<bool>(ctx, debugKey()).value_or(false); }

}  // namespace tarnel
