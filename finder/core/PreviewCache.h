#pragma once
// The last few previews, bounded in bytes and in number: the one used longest ago goes first.
// Not locked: its owner serialises the calls.
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/core/Assert.h"

namespace Morvenic {

template <class Value>
class TPreviewCache {
public:
    TPreviewCache(size_t maxBytes, size_t maxEntries) : maxBytes_(maxBytes), maxEntries_(maxEntries) {}

    // The value kept under `key` (now the most recently used), or nothing.
    std::optional<Value> Find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->value;
    }

    // Keeps `value` under `key` at a cost of `bytes`, dropping the oldest entries to make
    // room; a value larger than the whole bound is not kept.
    void Put(const std::string& key, Value value, size_t bytes) {
        Erase(key);
        if (bytes > maxBytes_ || maxEntries_ == 0) return;
        while (!entries_.empty() && (bytes_ + bytes > maxBytes_ || entries_.size() >= maxEntries_)) {
            bytes_ -= entries_.back().bytes;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
        entries_.push_front(Entry{key, std::move(value), bytes});
        index_[key] = entries_.begin();
        bytes_ += bytes;
        MORVENIC_ASSERT(bytes_ <= maxBytes_ && entries_.size() <= maxEntries_);
        if (bytes_ > peak_) peak_ = bytes_;
    }

    void Clear() {
        entries_.clear();
        index_.clear();
        bytes_ = 0;
    }

    size_t Bytes() const { return bytes_; }
    // The most bytes held at once since the cache was made.
    size_t PeakBytes() const { return peak_; }
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        Value value;
        size_t bytes;
    };

    void Erase(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        bytes_ -= it->second->bytes;
        entries_.erase(it->second);
        index_.erase(it);
    }

    size_t maxBytes_;
    size_t maxEntries_;
    size_t bytes_ = 0;
    size_t peak_ = 0;
    std::list<Entry> entries_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace Morvenic
