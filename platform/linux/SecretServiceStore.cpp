/*
 * Reads, writes and deletes secrets in the desktop's Secret Service through libsecret, whose
 * blocking calls run on one worker thread. read(), write() and remove() queue a job through
 * Worker::call() and wait for its result up to the timeout; warmUp() queues a connection attempt
 * and does not wait. Each job connects if needed, searches by service and account, then acts on
 * the items found. The connection belongs to the worker thread, while the queue, the stop flag and
 * the count of abandoned calls are shared under the mutex.
 */
#include "SecretServiceStore.h"

#include "platform/Log.h"

// glib's headers use "signals" as an identifier.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Zeroing the struct matters: the attribute list ends at the first entry with a null name, here
// the third. With SECRET_SCHEMA_NONE the schema name takes part in matching too, so a changed name
// would no longer find items stored under the old one.
const SecretSchema &tokenSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = SecretServiceStore::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// Owns a GError across calls. out() clears an earlier error first, because GLib wants the pointer
// to be null when a call starts.
struct GErrorHolder {
    GError *error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
    GError **out()
    {
        g_clear_error(&error);
        return &error;
    }
};

// The table frees its keys and values with g_free, so even the literal keys have to be duplicated.
struct Attributes {
    GHashTable *table;
    Attributes(const QString &service, const QString &account)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
        g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// The items a search found, split by lock state; the most recently modified unlocked one first.
struct Found {
    GList *all = nullptr;
    // Borrowed from all, which holds the references, so these pointers must not outlive this
    // Found.
    QList<SecretItem *> unlocked;
    bool anyLocked = false;
    ~Found() { g_list_free_full(all, g_object_unref); }
};

// Tells a lost or unreachable service from one that answered with a refusal. fail() drops the
// cached connection for the former, so a code added here also forces a reconnect. For example,
// G_DBUS_ERROR_NO_REPLY gives true, while G_DBUS_ERROR_ACCESS_DENIED takes the default and ends as
// Failed.
bool isConnectionError(const GError *e)
{
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_ADDRESS_IN_USE:
        case G_DBUS_ERROR_BAD_ADDRESS:
        case G_DBUS_ERROR_LIMITS_EXCEEDED:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
            return true;
        default:
            return false;
        }
    }
    return e->domain == G_IO_ERROR
           && (e->code == G_IO_ERROR_CANCELLED || e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_TIMED_OUT
               || e->code == G_IO_ERROR_CONNECTION_REFUSED || e->code == G_IO_ERROR_NOT_FOUND
               || e->code == G_IO_ERROR_BROKEN_PIPE);
}

} // namespace

struct SecretServiceStore::Worker {
    std::chrono::milliseconds timeout;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex, as is stopping. Jobs run one at a time in the order queued, so a slow one
    // delays those behind it.
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    GCancellable *inFlight = nullptr; // guarded by mutex
    // Calls given up on whose job still runs (guarded by mutex): while one does, the service is not
    // answering, and a call returns at once instead of queueing behind it for a wait of its own.
    int abandoned = 0;

    SecretService *service = nullptr; // worker thread only

    explicit Worker(std::chrono::milliseconds t) : timeout(t)
    {
        // Started in the body, once the mutex, condition variable and queue declared after thread
        // are constructed, because run() uses them at once.
        thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            if (inFlight)
                g_cancellable_cancel(inFlight);
        }
        wake.notify_all();
        thread.join();
        g_clear_object(&service);
    }

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Checked before the queue is, so jobs still waiting at shutdown are dropped
                // without running.
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs with the mutex released: the jobs made by call() lock it themselves, and
            // callers must be able to queue more meanwhile.
            job();
        }
    }

    // Queues fn on the worker without waiting for it.
    void post(std::function<void()> fn)
    {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            jobs.push_back(std::move(fn));
        }
        wake.notify_one();
    }

    // Runs fn(cancellable) on the worker and waits at most `timeout` for its result. Waits at most
    // once for a service that does not answer: until the job given up on ends (the service answers,
    // or D-Bus gives up on it), later calls are unavailable at once.
    template <typename R>
    R call(const char *what, R unavailable, std::function<R(GCancellable *)> fn)
    {
        // Shared by caller and job under the mutex, so that they agree on who finishes. Either the
        // job sets done first and the caller takes the result, or the caller sets abandoned first
        // and the job lowers the count when it ends.
        struct Progress {
            bool done = false;
            bool abandoned = false;
        };
        GCancellable *cancellable = g_cancellable_new();
        auto promise = std::make_shared<std::promise<R>>();
        auto progress = std::make_shared<Progress>();
        std::future<R> future = promise->get_future();
        {
            std::lock_guard lock(mutex);
            if (stopping || abandoned > 0) {
                g_object_unref(cancellable);
                if (!stopping)
                    qCWarning(lcTokenStore, "Secret service still not answering (%s)", what);
                return unavailable;
            }
            // One reference for the job and one for the caller, since either may finish first;
            // each drops its own.
            g_object_ref(cancellable);
            jobs.push_back([this, promise, progress, cancellable, unavailable, fn = std::move(fn)] {
                {
                    std::lock_guard lock(mutex);
                    inFlight = cancellable;
                }
                R result = g_cancellable_is_cancelled(cancellable) ? unavailable : fn(cancellable);
                {
                    std::lock_guard lock(mutex);
                    inFlight = nullptr;
                    progress->done = true;
                    if (progress->abandoned)
                        --abandoned;
                }
                g_object_unref(cancellable);
                promise->set_value(std::move(result));
            });
        }
        wake.notify_one();
        if (future.wait_for(timeout) != std::future_status::ready) {
            bool gaveUp = false;
            {
                std::lock_guard lock(mutex);
                // done can be set while the future is not ready yet, as set_value() comes after
                // the lock is released. The caller then does not give up, and future.get() below
                // waits for that last step.
                if (!progress->done) {
                    // Not cancelled: a cancelled call frees the worker at once, and the next call
                    // would wait for the same silent service all over again.
                    progress->abandoned = true;
                    // If two queued calls time out, the count is 2; the first job's end lowers it
                    // to 1, and new calls are still refused until the second has run. Abandoned
                    // jobs are not withdrawn, so a write reported as Unavailable may still be
                    // stored later.
                    ++abandoned;
                    gaveUp = true;
                }
            }
            if (gaveUp) {
                g_object_unref(cancellable);
                qCWarning(lcTokenStore, "Secret service did not answer in time (%s)", what);
                return unavailable;
            }
        }
        g_object_unref(cancellable);
        try {
            return future.get();
        } catch (const std::future_error &) { // the worker shut down first
            return unavailable;
        }
    }

    // The following run on the worker thread.

    Status fail(const char *what, const GError *e)
    {
        // Expects e to be set. A lock and a lost connection both become Unavailable, which leaves
        // open that the secret exists; an error not recognised here is Failed.
        qCWarning(lcTokenStore, "Secret service %s failed: %s", what, e->message);
        if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)
            return Unavailable;
        if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT)
            return ItemNotFound;
        if (isConnectionError(e)) {
            g_clear_object(&service); // reconnect next time: the daemon may come back
            return Unavailable;
        }
        return Failed;
    }

    // Opens the connection on first use and again after fail() has dropped it. The worker keeps
    // the reference, so callers must not release it. *status is written on failure alone.
    SecretService *connect(GCancellable *c, Status *status)
    {
        if (service)
            return service;
        GErrorHolder err;
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, err.out());
        if (!service) {
            fail("connection", err.error);
            *status = Unavailable; // whatever went wrong, there is no service to talk to
        }
        return service;
    }

    bool search(const QString &svc, const QString &account, bool loadSecrets, GCancellable *c, Found *found,
                Status *status)
    {
        Attributes attrs(svc, account);
        GErrorHolder err;
        // Without SECRET_SEARCH_ALL just one match would come back, and duplicates would go
        // unnoticed. SECRET_SEARCH_UNLOCK is left out, so locked items are noted but not unlocked.
        const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        found->all = secret_service_search_sync(service, &tokenSchema(), attrs.table, SecretSearchFlags(flags), c,
                                                err.out());
        if (err.error) {
            *status = fail("search", err.error);
            // A no-such-object error from the search itself does not prove that the secret is
            // missing, so it must not pass as ItemNotFound. A search with no match is no error:
            // the list is empty and the result true.
            if (*status == ItemNotFound)
                *status = Failed;
            return false;
        }
        for (GList *l = found->all; l; l = l->next) {
            auto *item = static_cast<SecretItem *>(l->data);
            if (secret_item_get_locked(item))
                found->anyLocked = true;
            else
                found->unlocked << item;
        }
        // Modification times 100, 300, 200 come out as 300, 200, 100, and equal times keep the
        // search order. read() and write() both take the first, so they choose by the same rule.
        std::stable_sort(found->unlocked.begin(), found->unlocked.end(), [](SecretItem *a, SecretItem *b) {
            return secret_item_get_modified(a) > secret_item_get_modified(b);
        });
        return true;
    }

    // The collection new items go to; null with *status set when there is none or it is locked.
    SecretCollection *defaultCollection(GCancellable *c, Status *status)
    {
        GErrorHolder err;
        SecretCollection *collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, err.out());
        if (err.error) {
            *status = fail("collection lookup", err.error);
            if (*status == ItemNotFound)
                *status = Unavailable;
            return nullptr;
        }
        // Null without an error means that no collection has the default alias.
        if (!collection) {
            *status = Unavailable;
            return nullptr;
        }
        if (secret_collection_get_locked(collection)) {
            g_object_unref(collection);
            *status = Unavailable;
            return nullptr;
        }
        return collection;
    }

    // With nothing found: a locked (or missing) default collection may hide the item.
    Status notFoundOrHidden(GCancellable *c)
    {
        Status status = ItemNotFound;
        // ItemNotFound needs proof that the default collection is there and open. Otherwise
        // defaultCollection() has already put the reason in status.
        if (SecretCollection *collection = defaultCollection(c, &status)) {
            g_object_unref(collection);
            return ItemNotFound;
        }
        return status;
    }

    ReadResult read(const QString &svc, const QString &account, GCancellable *c)
    {
        Status status = Unavailable;
        Found found;
        if (!connect(c, &status) || !search(svc, account, true, c, &found, &status))
            return {status, {}};
        if (!found.unlocked.isEmpty()) {
            SecretItem *item = found.unlocked.first();
            SecretValue *value = secret_item_get_secret(item);
            if (!value) {
                GErrorHolder err;
                if (!secret_item_load_secret_sync(item, c, err.out()))
                    return {fail("read", err.error), {}};
                value = secret_item_get_secret(item);
            }
            if (!value)
                return {Unavailable, {}};
            gsize length = 0;
            const gchar *data = secret_value_get(value, &length);
            // Copies the bytes by length, so embedded zero bytes survive and the value can be
            // released before returning.
            ReadResult result{Success, QByteArray(data, qsizetype(length))};
            secret_value_unref(value);
            return result;
        }
        if (found.anyLocked)
            return {Unavailable, {}};
        return {notFoundOrHidden(c), {}};
    }

    Status write(const QString &svc, const QString &account, const QByteArray &bytes, GCancellable *c)
    {
        Status status = Unavailable;
        Found found;
        if (!connect(c, &status) || !search(svc, account, false, c, &found, &status))
            return status;
        SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
        GErrorHolder err;
        if (!found.unlocked.isEmpty()) {
            const bool ok = secret_item_set_secret_sync(found.unlocked.first(), value, c, err.out());
            secret_value_unref(value);
            return ok ? Success : fail("update", err.error);
        }
        // A new item beside the locked one would be a second copy of the same secret, so the write
        // is refused instead.
        if (found.anyLocked) {
            secret_value_unref(value);
            return Unavailable;
        }
        SecretCollection *collection = defaultCollection(c, &status);
        if (!collection) {
            secret_value_unref(value);
            return status;
        }
        Attributes attrs(svc, account);
        const QByteArray label = QStringLiteral("Quorvane: %1").arg(account).toUtf8();
        // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes in this
        // collection, should one have appeared since the search.
        SecretItem *item = secret_item_create_sync(collection, &tokenSchema(), attrs.table, label.constData(), value,
                                                   SECRET_ITEM_CREATE_REPLACE, c, err.out());
        secret_value_unref(value);
        g_object_unref(collection);
        if (!item)
            return fail("create", err.error);
        g_object_unref(item);
        return Success;
    }

    Status remove(const QString &svc, const QString &account, GCancellable *c)
    {
        Status status = Unavailable;
        Found found;
        if (!connect(c, &status) || !search(svc, account, false, c, &found, &status))
            return status;
        // Every unlocked copy has to go, or the next read() would find one that is left. An item
        // that vanished since the search counts as deleted.
        for (SecretItem *item : std::as_const(found.unlocked)) {
            GErrorHolder err;
            if (!secret_item_delete_sync(item, c, err.out())) {
                const Status s = fail("delete", err.error);
                if (s != ItemNotFound)
                    return s;
            }
        }
        // With two unlocked copies and one locked, the two are gone by now, yet the result is
        // Unavailable because the secret still exists.
        if (found.anyLocked)
            return Unavailable;
        if (!found.unlocked.isEmpty())
            return Success;
        return notFoundOrHidden(c);
    }
};

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout)
    : m_worker(std::make_unique<Worker>(timeout))
{
}

// Defined here, where Worker is complete, because deleting it needs its destructor. That
// destructor joins the thread, so this waits for the running job to end.
SecretServiceStore::~SecretServiceStore() = default;

void SecretServiceStore::warmUp()
{
    // The raw pointer stays valid because Worker joins its thread before its members go. A failed
    // connection is logged by fail() and otherwise ignored; the next job tries again.
    m_worker->post([w = m_worker.get()] {
        Status status = Success;
        w->connect(nullptr, &status);
    });
}

SecureStore::ReadResult SecretServiceStore::read(const QString &service, const QString &account)
{
    // The strings are captured by value, because the job may still run after this call has timed
    // out and returned.
    return m_worker->call<ReadResult>("read", ReadResult{Unavailable, {}},
                                      [=, w = m_worker.get()](GCancellable *c) { return w->read(service, account, c); });
}

SecureStore::Status SecretServiceStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    return m_worker->call<Status>("write", Unavailable, [=, w = m_worker.get()](GCancellable *c) {
        return w->write(service, account, value, c);
    });
}

SecureStore::Status SecretServiceStore::remove(const QString &service, const QString &account)
{
    return m_worker->call<Status>("delete", Unavailable, [=, w = m_worker.get()](GCancellable *c) {
        return w->remove(service, account, c);
    });
}
