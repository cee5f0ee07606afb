#include "firebirdclient.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace {

// From the library's public header.
constexpr int shutConfirmation = 1; // fb_shut_confirmation
constexpr int reasonAppStopped = -3; // fb_shutrsn_app_stopped
constexpr int reasonSignal = -5; // fb_shutrsn_signal

using Status = std::intptr_t; // ISC_STATUS
using ShutdownCallback = int (*)(int reason, int mask, void *arg);
using AddCallback = Status (*)(Status *status, ShutdownCallback callback, int mask, void *arg);
using Shutdown = int (*)(unsigned int timeoutMs, int reason);

void *s_library = nullptr;
int s_threadsBefore = 0;

int threadCount()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end;
         !error && it != end; it.increment(error))
        ++count;
    return count;
}

// A non-zero answer to the confirmation call refuses the shutdown.
int refuseSignalShutdown(int reason, int, void *)
{
    return reason == reasonSignal ? 1 : 0;
}

void stopThreads()
{
    if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(s_library, "fb_shutdown")))
        shutdown(5000, reasonAppStopped);
    // The library's threads may still be ending when it returns; a leak
    // check that stops every thread to read it crashes on one that is. They
    // end within milliseconds, but a loaded machine can hold them for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadCount() > s_threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

void adoptFirebirdClient()
{
    static std::once_flag once;
    std::call_once(once, [] {
        s_threadsBefore = threadCount();
        s_library = dlopen("libfbclient.so.2", RTLD_LAZY);
        if (!s_library)
            return;
        if (auto add = reinterpret_cast<AddCallback>(dlsym(s_library, "fb_shutdown_callback"))) {
            Status status[20] = {};
            add(status, &refuseSignalShutdown, shutConfirmation, nullptr);
        }
        std::atexit(stopThreads);
    });
}
