// Reference counting for the library's interfaces: supplies add_ref, release and ref_count
// over an atomic count, and ends the object's life when the count falls to 0. Any thread may
// take or drop references; destruction happens once, on the thread of the last release.
#ifndef VORNAK_TOOL_REF_ADAPTER_H
#define VORNAK_TOOL_REF_ADAPTER_H

#include <cstdint>

#include "platform/platform.h"

template <class Interface>
class _RefAdapter : public Interface {
public:
    int32_t add_ref() override { return count.increment(); }

    int32_t release() override {
        const int32_t left = count.decrement();
        // Once the count has fallen, another thread may destroy the object: touch nothing of it
        // unless this call made the count 0.
        if (left == 0) {
            delete this;
        }
        return left;
    }

    int32_t ref_count() override { return count.value(); }

    // Declared here, behind the interface's operations, so a host can end the object's life
    // only through release.
    virtual ~_RefAdapter() = default;

private:
    vornak::platform::ref_counter count;
};

#endif
