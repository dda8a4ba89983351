/*
 * Copies files from one backend to another on a pool of worker threads, with all shared state
 * behind one mutex. The caller submits jobs into a queue. Workers pop them, copy each through
 * create_file_from, and push a Result. The caller drains results with take_finished, optionally
 * blocking first in wait_for_finished. A job counts as outstanding from submit until its result is
 * taken, not merely until it finishes. stop, which the destructor also runs, turns queued jobs
 * into Dropped results and joins the threads; a running copy ends when its progress callback sees
 * stopping_.
 */
#include "core/operations/parallel_copies.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace velmor {

// With `threads` of zero or less no worker starts, and submitted jobs sit in the queue until stop
// turns them into Dropped results.
ParallelCopies::ParallelCopies(Backend& source, Backend& target, int threads) : source_(source), target_(target)
{
    for (int i = 0; i < threads; ++i) {
        try {
            // Each worker uses this object's members through `this`, so every thread must be
            // joined before the members go away; the destructor's stop does that.
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still work; none at all is the caller's to handle.
            if (threads_.empty())
                throw;
            break;
        }
    }
}

ParallelCopies::~ParallelCopies()
{
    stop();
}

void ParallelCopies::submit(Job job)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
        ++outstanding_;
        // idle_workers_ is read under the same lock a worker takes before waiting. A worker
        // therefore either finds the job through its wait predicate or is counted here and gets
        // notified.
        wake = idle_workers_ > 0;
    }
    // Waking a thread is a system call; busy ones come back for more by themselves.
    if (wake)
        work_ready_.notify_one();
}

int ParallelCopies::outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}

std::vector<ParallelCopies::Result> ParallelCopies::take_finished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Result> taken;
    taken.swap(finished_);
    // The count falls only here. A result that is finished but not yet taken still counts as
    // outstanding, which keeps wait_for_finished's clamp correct.
    outstanding_ -= static_cast<int>(taken.size());
    return taken;
}

void ParallelCopies::wait_for_finished(int count, int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The target is clamped to what can still arrive. For example, count 10 with 3 outstanding
    // waits for 3, and count 0 waits for 1. With nothing outstanding the target is still 1, so the
    // call sleeps the full time unless a result is already waiting.
    wake_at_ = std::max(1, std::min(count, outstanding_));
    job_finished_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return static_cast<int>(finished_.size()) >= wake_at_; });
    // Back to 0 so that workers stop notifying a caller that is no longer waiting.
    wake_at_ = 0;
}

void ParallelCopies::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Queued jobs become Dropped results rather than vanishing, so take_finished still returns
        // them and the outstanding count can reach zero.
        for (Job& job : queue_)
            finished_.push_back({std::move(job), Outcome::Dropped, 0, BackendError::Kind::Other, {}});
        queue_.clear();
    }
    // Every idle worker must wake to see stopping_ and return, not just one.
    work_ready_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
    // Emptying the list makes a second stop, such as the destructor's after an explicit call, join
    // nothing.
    threads_.clear();
}

void ParallelCopies::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_workers_;
            work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_workers_;
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        Result result;
        try {
            const bool made = target_.create_file_from(source_, job.source, job.target, [&](qint64 copied) {
                result.copied = copied;
                // stopping_ is atomic because this runs outside the lock. Throwing from the
                // progress callback aborts the copy, which ends as Dropped.
                if (stopping_)
                    throw OperationCancelled();
            });
            result.outcome = made ? Outcome::Done : Outcome::Unsupported;
        } catch (const BackendError& error) {
            // A taken name becomes Exists so that the caller can ask the user, while every other
            // backend failure is Failed with its kind kept.
            result.outcome = error.kind() == BackendError::Kind::AlreadyExists ? Outcome::Exists : Outcome::Failed;
            result.kind = error.kind();
            result.message = error.message();
        } catch (const UserError& error) {
            result.outcome = Outcome::Failed;
            result.message = error.message();
        } catch (const OperationCancelled&) {
            result.outcome = Outcome::Dropped;
        } catch (const std::exception& error) {
            result.outcome = Outcome::Failed;
            result.message = QString::fromLocal8Bit(error.what());
        }
        result.job = std::move(job);
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.push_back(std::move(result));
            // A worker notifies only when the waiting caller's threshold is reached; wake_at_ of 0
            // means nobody waits.
            wake = wake_at_ > 0 && static_cast<int>(finished_.size()) >= wake_at_;
        }
        if (wake)
            job_finished_.notify_all();
    }
}

}  // namespace velmor
