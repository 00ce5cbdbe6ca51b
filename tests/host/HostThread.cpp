/*
 * Runs a caller's function on a new thread with a chosen stack size and blocks until it ends,
 * through CreateThread on Windows and pthreads elsewhere. The function's address travels as the
 * untyped thread argument, and runBody casts it back and calls it.
 */
#include "HostThread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace testhost {

namespace {

#if defined(_WIN32)
DWORD WINAPI runBody(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}
#else
void* runBody(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}
#endif

}  // namespace

bool runOnThread(std::size_t stackBytes, const std::function<void()>& body) {
    // Only the address is passed, not a copy: the caller's function outlives the thread because
    // each successful start is followed by a wait.
    void* argument = const_cast<std::function<void()>*>(&body);
#if defined(_WIN32)
    // The size reserved for the stack, not only its first commit.
    const HANDLE thread =
        CreateThread(nullptr, stackBytes, runBody, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                      pthread_create(&thread, &attributes, runBody, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (made) pthread_join(thread, nullptr);
    return made;
#endif
}

}  // namespace testhost
