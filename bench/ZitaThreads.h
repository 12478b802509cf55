// The helper threads of one zita-convolver Convproc, watched from outside, so that the peer can be torn
// down safely within a process that goes on running.
//
// Convproc::check_stop() can report a processor stopped while one of its threads still reaches into it:
// - A level whose thread has not begun yet counts as idle: stop_process() sends it nothing, cleanup() frees
//   the level, and when the thread begins later it writes its state into the freed block and waits for ever
//   on a freed semaphore. The heap is corrupt from then on (on a busy machine a short-lived peer often
//   ends before all its threads have run once).
// - A stopping thread marks its level idle one store before its last: check_stop() may see it and
//   cleanup() free the level before that store lands.
// So: after start_process(), waitBegun() until each new thread has been seen asleep (it then waits for its
// trigger, having marked its level running); after check_stop(), waitEnded() until each has left the
// process. A peer whose threads do not do so in time is never freed.
//
// Threads: one thread drives a Convproc and its watcher. Linux only (/proc/self/task).
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace qelbench {

class ZitaThreads {
public:
    // The tasks of this process.
    static std::set<long> tasks()
    {
        std::set<long> ids;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    ids.insert(std::strtol(e->d_name, nullptr, 10));
            closedir(d);
        }
        return ids;
    }

    // Call with tasks() from before start_process(), after it: the tasks it added are the peer's.
    void started(const std::set<long>& before)
    {
        for (long id : tasks())
            if (!before.count(id))
                threads.insert(id);
    }

    // True once every thread has been seen asleep (or has gone); false after `seconds`.
    bool waitBegun(double seconds)
    {
        std::set<long> waiting = threads;
        return waitUntil(seconds, [&] {
            for (auto it = waiting.begin(); it != waiting.end();) {
                const char s = state(*it);
                it = s == 'S' || s == 0 ? waiting.erase(it) : std::next(it);
            }
            return waiting.empty();
        });
    }

    // True once every thread has left the process; false after `seconds`.
    bool waitEnded(double seconds)
    {
        return waitUntil(seconds, [&] {
            for (long id : threads)
                if (state(id) != 0)
                    return false;
            return true;
        });
    }

private:
    // The scheduler state letter of a task of this process, 0 when it is gone.
    static char state(long id)
    {
        std::ifstream f("/proc/self/task/" + std::to_string(id) + "/stat");
        std::string line;
        if (!std::getline(f, line))
            return 0;
        const size_t close = line.rfind(')');  // the command name may hold blanks and parentheses
        return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
    }

    template <class Done>
    static bool waitUntil(double seconds, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::set<long> threads;
};

}  // namespace qelbench
