// What a receiver has found and its host has not taken yet, oldest first. At most most_waiting
// results wait: when one more comes, the oldest is dropped and counted, so that a host that stops
// taking them loses the oldest, never the newest, and the receiver's memory stays bounded. One
// thread at a time, as its receiver.
#ifndef VORNAK_CID_RESULT_QUEUE_H
#define VORNAK_CID_RESULT_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace vornak_cid::detail {

template <typename Result>
class result_queue {
public:
    static constexpr size_t most_waiting = 64;

    void add(Result r) {
        if (results_.size() == most_waiting) {
            results_.pop_front();
            ++dropped_;
        }
        results_.push_back(std::move(r));
    }

    std::optional<Result> next() {
        if (results_.empty()) {
            return std::nullopt;
        }
        Result r = std::move(results_.front());
        results_.pop_front();
        return r;
    }

    size_t waiting() const { return results_.size(); }
    uint64_t dropped() const { return dropped_; }

private:
    std::deque<Result> results_;
    uint64_t dropped_ = 0;
};

}  // namespace vornak_cid::detail

#endif
