#pragma once

#include "core/backends/backend.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor {

// New files copied on background threads, so that the file system's work for
// many small files runs on more than one core. Only for copies that need
// nothing from the user (new names in a folder the run has just made) between
// two storages whose create_file_from may run off the GUI thread. Everything
// the user sees (progress, questions, errors) stays with the caller, which
// collects the results on its own thread.
class ParallelCopies final {
public:
    struct Job {
        QString source;
        QString target;
        qint64 size = -1;
        qint64 weight = 1;
    };
    enum class Outcome {
        Done,         // the file stands complete under its name
        Unsupported,  // this storage cannot make files that way: copy it the usual way
        Exists,       // the name was taken meanwhile: ask as usual
        Failed,       // `kind` and `message` say why
        Dropped,      // stopped before or while it ran; nothing was made
    };
    struct Result {
        Job job;
        Outcome outcome = Outcome::Dropped;
        qint64 copied = 0;
        BackendError::Kind kind = BackendError::Kind::Other;
        QString message;
    };

    ParallelCopies(Backend& source, Backend& target, int threads);
    // Stops: jobs not started are dropped, running ones end at their next block.
    ~ParallelCopies();
    ParallelCopies(const ParallelCopies&) = delete;
    ParallelCopies& operator=(const ParallelCopies&) = delete;

    void submit(Job job);
    // Jobs submitted and not yet taken back through take_finished.
    int outstanding() const;
    // The results finished since the last call, in the order they finished.
    std::vector<Result> take_finished();
    // Waits at most `milliseconds` until `count` finished results are ready to
    // be taken (or every outstanding job has finished, if that is fewer).
    void wait_for_finished(int count, int milliseconds);
    // Drops the jobs not started, lets the running ones stop, and waits for them.
    void stop();

private:
    void work();

    Backend& source_;
    Backend& target_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_finished_;
    std::deque<Job> queue_;
    std::vector<Result> finished_;
    int outstanding_ = 0;
    int idle_workers_ = 0;
    int wake_at_ = 0;  // the caller sleeps until this many results are ready; 0 when awake
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

}  // namespace velmor
