#include "store_worker.h"

#include "storage/store_backend.h"
#include "store/settings_store.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zc {

struct StoreWorker::Shared {
    struct Job {
        std::function<void(SettingsStore*)> work;
        std::function<void()> answer;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    bool started = false;
    bool working = false;
    QObject* context = nullptr; // null once the owner has gone
    Connect connect;
    std::thread thread;

    // The worker's thread: its store lives and dies here.
    static void serve(const std::shared_ptr<Shared>& self) {
        std::unique_ptr<StoreBackend> backend;
        std::unique_ptr<SettingsStore> store;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(self->mutex);
                self->working = false;
                self->wake.wait(lock, [&] { return self->stopping || !self->jobs.empty(); });
                if (self->stopping)
                    return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
                self->working = true;
            }
            if (!backend) {
                backend = self->connect();
                store = backend ? std::make_unique<SettingsStore>(*backend) : nullptr;
            }
            job.work(store.get());
            std::lock_guard lock(self->mutex);
            // Posted under the lock: the owner cannot go in the meantime.
            if (self->context)
                QMetaObject::invokeMethod(self->context, std::move(job.answer),
                                          Qt::QueuedConnection);
        }
    }
};

StoreWorker::StoreWorker(Connect connect)
    : shared_(std::make_shared<Shared>())
    , context_(std::make_unique<QObject>()) {
    shared_->connect = std::move(connect);
    shared_->context = context_.get();
}

StoreWorker::~StoreWorker() {
    bool busy = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->context = nullptr;
        shared_->jobs.clear();
        busy = shared_->working;
    }
    shared_->wake.notify_all();
    if (!shared_->thread.joinable())
        return;
    // An idle thread ends at once; one that waits for the server ends when
    // its wait is over, by itself.
    if (busy)
        shared_->thread.detach();
    else
        shared_->thread.join();
}

void StoreWorker::run(std::function<void(SettingsStore*)> work, std::function<void()> answer) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back({std::move(work), std::move(answer)});
        if (!shared_->started) {
            shared_->started = true;
            shared_->thread = std::thread(&Shared::serve, shared_);
        }
    }
    shared_->wake.notify_one();
}

} // namespace zc
