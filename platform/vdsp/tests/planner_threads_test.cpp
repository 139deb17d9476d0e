// Two modules, each with its own copy of the Fourier set-ups (as two plug-ins
// in one host), make and destroy set-ups on several threads at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using PlanAndCheck = int (*)(int);

PlanAndCheck Load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return reinterpret_cast<PlanAndCheck>(dlsym(handle, "vlm_plan_and_check"));
}

TEST(PlannerThreads, SetUpsInTwoModulesAtOnceAreCorrect) {
    const std::array<PlanAndCheck, 2> modules{Load(VLM_PLAN_MODULE_A), Load(VLM_PLAN_MODULE_B)};
    ASSERT_NE(modules[0], nullptr) << dlerror();
    ASSERT_NE(modules[1], nullptr) << dlerror();
    ASSERT_NE(modules[0], modules[1]);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { wrong += modules[std::size_t(t % 2)](40); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
