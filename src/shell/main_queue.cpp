// One FIFO of work for the main thread: replies, events and channel messages posted from
// any thread run there in the order they were posted.
#include <glib.h>

#include <deque>
#include <mutex>

#include "shell.h"

namespace tw::shell {
namespace {

std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

gboolean drain(gpointer) {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(g_mutex);
            if (g_queue.empty()) {
                g_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            fn = std::move(g_queue.front());
            g_queue.pop_front();
        }
        fn();
    }
}

}  // namespace

void post_to_main(std::function<void()> fn) {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(fn));
    if (!g_scheduled) {
        g_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    }
}

}  // namespace tw::shell
