// Work the user does not wait for, kept off the GUI thread's way: freeing a list of ten
// thousand records, or a table of as many paths, takes milliseconds that a window must
// spend on answering input; and bookkeeping on a worker (page counts, the list's width,
// remembered turns) must not take a core the GUI thread wants.
#pragma once

#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lvbackground {

// AValue is freed on a worker of Qt's global pool (the worker deletes the task that holds
// it). Only for a value nobody else uses any more; what it shares with others (implicitly
// shared Qt containers, shared pointers) is counted atomically and stays theirs.
template <typename T> void Dispose(T&& AValue) {
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(AValue));
    QThreadPool::globalInstance()->start([held = std::move(held)] { (void)held; });
}

// The calling worker thread yields to the GUI thread from now on: a nice value of 10 gives
// it about a tenth of a core the GUI thread also wants, and all of a core nobody else
// wants. Not the idle class, which would starve it on a busy machine. Only for threads of
// a pool of the caller's own.
inline void LowerThisThread() {
#ifdef __linux__
    thread_local const bool lowered =
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) == 0;
    (void)lowered;
#endif
}

// A pool of the process's own whose threads are lowered as above, for work that may take
// longer than a frame and that no one waits for at once (a fresh scan of ten thousand
// files). Not a pool of a window's: closing the window does not wait for its work.
inline QThreadPool& LoweredPool() {
    static QThreadPool pool;
    return pool;
}

// AWork runs on LoweredPool(), its thread lowered.
template <typename F> void RunLowered(F&& AWork) {
    LoweredPool().start([work = std::forward<F>(AWork)]() mutable {
        LowerThisThread();
        work();
    });
}

} // namespace lvbackground
