#include "core/json_builder.h"

#include <algorithm>
#include <functional>

#include "core/json_members.h"

namespace qz::core {

namespace {

using detail::Members;
using detail::members_of;

}  // namespace

void append_member(Json& object, std::string key, Json value) {
  if (!object.is_object()) object = Json::object();
  // Appending to the vector skips the map's search for the key.
  Members& members = members_of(object);
  if (members.size() == members.capacity()) {
    // A member's key is const, so the vector's own growth may not move a
    // member and copies each one whole, values and all their contents. Grow
    // it here instead: keys are copied, values moved.
    Members grown;
    grown.reserve(std::max<std::size_t>(4, members.size() * 2));
    for (auto& m : members) grown.emplace_back(m.first, std::move(m.second));
    members.swap(grown);
  }
  members.emplace_back(std::move(key), std::move(value));
}

Json object_with_room(std::size_t members) {
  Json out = Json::object();
  members_of(out).reserve(members);
  return out;
}

namespace {

// Free slots stay above half of the table.
std::size_t slots_for(std::size_t members) {
  std::size_t n = 16;
  while (n < members * 2 + 2) n *= 2;
  return n;
}

}  // namespace

ObjectBuilder::ObjectBuilder(std::size_t expected_members) {
  members_.reserve(expected_members);
  hashes_.reserve(expected_members);
  slots_.assign(slots_for(expected_members), 0);
}

void ObjectBuilder::grow(std::size_t slots) {
  slots_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t at = 0; at < members_.size(); ++at) {
    std::size_t i = hashes_[at] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = at + 1;
  }
}

void ObjectBuilder::set(std::string key, Json value) {
  if (slots_.size() < slots_for(members_.size() + 1)) grow(slots_for(members_.size() + 1));
  const std::size_t hash = std::hash<std::string_view>{}(key);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    const std::size_t at = slots_[i] - 1;
    if (hashes_[at] == hash && members_[at].first == key) {
      members_[at].second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  hashes_.push_back(hash);
  slots_[i] = members_.size();
}

Json ObjectBuilder::build() {
  Json out = Json::object();
  Members& members = members_of(out);
  members.reserve(members_.size());
  for (auto& [key, value] : members_) members.emplace_back(std::move(key), std::move(value));
  members_.clear();
  hashes_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
  return out;
}

bool MemoryBudget::take(std::uint64_t bytes) {
  std::uint64_t now = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > max_bytes_ || now > max_bytes_ - bytes) {
      refused_.store(true, std::memory_order_relaxed);
      return false;
    }
  } while (!held_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

void MemoryBudget::give_back(std::uint64_t bytes) {
  std::uint64_t now = held_.load(std::memory_order_relaxed);
  while (!held_.compare_exchange_weak(now, now - std::min(now, bytes), std::memory_order_relaxed)) {
  }
}

std::string MemoryBudget::exceeded_text() const {
  return "read too large: it needs more than " + std::to_string(max_bytes_ / (1024 * 1024)) +
         " MiB of memory (document and work)";
}

bool DocumentBudget::take(std::uint64_t values, std::uint64_t bytes) {
  values_ = values > UINT64_MAX - values_ ? UINT64_MAX : values_ + values;
  bytes_ = bytes > UINT64_MAX - bytes_ ? UINT64_MAX : bytes_ + bytes;
  if (values_ > max_values_ || bytes_ > max_bytes_) return false;
  if (memory_ == nullptr) return true;
  // Once refused, every later take fails too, as the other limits do.
  if (memory_->refused()) return false;
  const std::uint64_t cost =
      values > (UINT64_MAX - bytes) / DOCUMENT_VALUE_BYTES ? UINT64_MAX : values * DOCUMENT_VALUE_BYTES + bytes;
  return memory_->take(cost);
}

bool DocumentBudget::take_tree(const Json& v) {
  std::uint64_t values = 0, bytes = 0;
  // An explicit stack: outside data may nest deeply.
  std::vector<const Json*> pending{&v};
  while (!pending.empty()) {
    const Json* j = pending.back();
    pending.pop_back();
    ++values;
    if (j->is_string()) {
      bytes += j->get_ref<const std::string&>().size();
    } else if (j->is_object()) {
      for (const auto& [key, member] : j->items()) {
        bytes += key.size();
        pending.push_back(&member);
      }
    } else if (j->is_array()) {
      for (const auto& item : *j) pending.push_back(&item);
    }
  }
  return take(values, bytes);
}

std::string DocumentBudget::exceeded_text() const {
  if (memory_ != nullptr && memory_->refused()) return memory_->exceeded_text();
  return "document too large: more than " + std::to_string(max_values_) + " values or " + std::to_string(max_bytes_) +
         " bytes";
}

}  // namespace qz::core
