#pragma once
// A fixed list of pids with which a product names the parameters whose change
// triggers one recalculation.

#include <cstdint>

class VLMParameterList {
public:
    std::int32_t count;
    std::int32_t* pids;

    // `count` pids follow as int arguments. A negative count gives an empty list.
    explicit VLMParameterList(int count, ...);
    ~VLMParameterList();
    VLMParameterList(const VLMParameterList&) = delete;
    VLMParameterList& operator=(const VLMParameterList&) = delete;

    bool contains(int pid) const noexcept;
};
