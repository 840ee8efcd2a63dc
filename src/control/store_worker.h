#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace zc {

class SettingsStore;
class StoreBackend;

// A thread of its own, with a connection of its own to the store, for the
// store work a seat does on its timers, so that a server that stalls keeps
// that thread waiting and never the one that serves the windows or the bus.
// Pieces of work run one after another, in the order given; each one's
// answer runs afterwards on the thread of the worker's owner, from its event
// loop.
//
// The connection is made on the worker's thread at the first piece of work,
// and again at the next one while it cannot be made.
class StoreWorker {
public:
    using Connect = std::function<std::unique_ptr<StoreBackend>()>;
    explicit StoreWorker(Connect connect);
    // A piece of work under way is left to finish on its own (it is
    // bounded by the store's time limits); its answer, and the work not
    // begun, are dropped.
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // work runs on the worker's thread with its store (nullptr while no
    // connection can be made), then answer on the owner's thread.
    void run(std::function<void(SettingsStore*)> work, std::function<void()> answer);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    // The answers are delivered to it; gone with the worker, and with it any
    // answer not yet delivered.
    std::unique_ptr<QObject> context_;
};

} // namespace zc
