/*
 * Keeps test credentials in a map keyed by the space's text, reads one space ahead on a thread for
 * CredentialReadAhead, and holds the process-wide store in a slot. The reading thread stores its
 * result under the mutex. The first defaultCredential for that space waits for that result and
 * takes it, set and remove drop it, and every other call goes to the wrapped store.
 */
#include "platform/Credentials.h"

#include "platform/ServiceSlot.h"

#include <utility>

QString ProtectionSpace::key() const
{
    return QStringLiteral("%1://%2:%3/%4 %5").arg(protocol, host).arg(port).arg(realm, authenticationMethod);
}

bool InMemoryCredentialStore::setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                                                   QString *error)
{
    // The write is counted even when it is refused, as writes() promises.
    ++m_writes;
    if (!m_writeRefusal.isEmpty()) {
        if (error)
            *error = m_writeRefusal;
        return false;
    }
    if (error)
        error->clear();
    m_credentials.insert(space.key(), credential);
    return true;
}

std::optional<URLCredential> InMemoryCredentialStore::defaultCredential(const ProtectionSpace &space, QString *error)
{
    if (error)
        error->clear();
    const auto found = m_credentials.constFind(space.key());
    if (found == m_credentials.constEnd())
        return std::nullopt;
    return *found;
}

bool InMemoryCredentialStore::removeCredential(const ProtectionSpace &space, QString *error)
{
    if (error)
        error->clear();
    // Removing a key that is absent still answers true, because none is kept afterwards.
    m_credentials.remove(space.key());
    return true;
}

bool InMemoryCredentialStore::unlockStore(int *errorCode)
{
    ++m_unlockRequests;
    if (errorCode)
        *errorCode = m_unlockRefusal;
    return m_unlockRefusal == 0;
}

CredentialReadAhead::CredentialReadAhead(std::shared_ptr<CredentialStore> store,
                                         std::function<std::unique_ptr<CredentialStore>()> makeReader,
                                         const ProtectionSpace &space)
    : m_store(std::move(store)), m_space(space)
{
    // The thread uses this and m_space, so the object must outlive it; the destructor joins it
    // through finish().
    m_thread = std::thread([this, makeReader = std::move(makeReader)] {
        const std::unique_ptr<CredentialStore> reader = makeReader();
        std::optional<std::optional<URLCredential>> read =
            reader ? reader->defaultCredentialWithoutAsking(m_space) : std::nullopt;
        const std::lock_guard lock(m_mutex);
        // A result that arrives after drop() is discarded, but m_done is still set so that a
        // waiter wakes.
        if (!m_taken)
            m_read = std::move(read);
        m_done = true;
        m_readDone.notify_all();
    });
}

CredentialReadAhead::~CredentialReadAhead() { finish(); }

void CredentialReadAhead::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<std::optional<URLCredential>> CredentialReadAhead::takeReadAhead(const ProtectionSpace &space)
{
    if (!(space == m_space))
        return std::nullopt;
    std::unique_lock lock(m_mutex);
    // Only the first ask takes the read; later asks answer nothing here and go to the store.
    if (m_taken)
        return std::nullopt;
    m_readDone.wait(lock, [this] { return m_done; });
    m_taken = true;
    // When the thread gave up, this is empty and the caller falls back to the store; otherwise it
    // holds the read, which may hold no credential.
    return std::exchange(m_read, std::nullopt);
}

void CredentialReadAhead::drop(const ProtectionSpace &space)
{
    if (!(space == m_space))
        return;
    const std::lock_guard lock(m_mutex);
    // Marking it taken without waiting keeps a result read before the write from being answered
    // after it.
    m_taken = true;
    m_read.reset();
}

bool CredentialReadAhead::setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                                               QString *error)
{
    drop(space);
    return m_store->setDefaultCredential(credential, space, error);
}

std::optional<URLCredential> CredentialReadAhead::defaultCredential(const ProtectionSpace &space, QString *error)
{
    if (std::optional<std::optional<URLCredential>> read = takeReadAhead(space)) {
        if (error)
            error->clear();
        // A read that found no credential answers nothing, with the error cleared.
        return *read;
    }
    return m_store->defaultCredential(space, error);
}

bool CredentialReadAhead::removeCredential(const ProtectionSpace &space, QString *error)
{
    drop(space);
    return m_store->removeCredential(space, error);
}

bool CredentialReadAhead::unlockStore(int *errorCode) { return m_store->unlockStore(errorCode); }

namespace {

using CredentialStoreSlot = ServiceSlot<CredentialStore, KeychainCredentialStore>;

} // namespace

void setCredentialStore(std::shared_ptr<CredentialStore> store)
{
    CredentialStoreSlot::shared().registered = std::move(store);
}

std::shared_ptr<CredentialStore> credentialStore() { return CredentialStoreSlot::shared().current(); }
