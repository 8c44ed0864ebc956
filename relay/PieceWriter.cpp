#include "relay/PieceWriter.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

PieceWriter::PieceWriter(int fd) : m_fd(fd)
{
    crypto_generichash_init(&m_hash, nullptr, 0, crypto_generichash_BYTES);
    m_thread = std::thread([this] { run(); });
}

PieceWriter::~PieceWriter()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool PieceWriter::hand(std::string& piece)
{
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return !m_busy; });
        if (m_failed)
            return false;
        m_piece.swap(piece);
        piece.clear();
        m_busy = true;
    }
    m_changed.notify_all();
    return true;
}

bool PieceWriter::drain()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_busy; });
    return !m_failed;
}

crypto_generichash_state PieceWriter::hashed()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_busy; });
    return m_hash;
}

void PieceWriter::seal(Seal how)
{
    {
        std::lock_guard lock(m_lock);
        m_seal = how;
    }
    m_changed.notify_all();
}

PieceWriter::Progress PieceWriter::follow(int64_t offset, int64_t holdFrom)
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_seal != Seal::Open || std::min(m_written, holdFrom) > offset; });
    return { m_written, m_seal };
}

PieceWriter::Seal PieceWriter::sealed()
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_seal != Seal::Open; });
    return m_seal;
}

void PieceWriter::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_busy || m_stopping; });
        if (!m_busy)
            return;
        lock.unlock();
        // Written first: a reader that follows the file gets the piece while it is digested.
        const bool written = writeOut(m_piece);
        lock.lock();
        if (written)
            m_written += int64_t(m_piece.size());
        lock.unlock();
        m_changed.notify_all();
        crypto_generichash_update(&m_hash, reinterpret_cast<const unsigned char*>(m_piece.data()), m_piece.size());
        lock.lock();
        m_failed = m_failed || !written;
        m_busy = false;
        m_changed.notify_all();
    }
}

bool PieceWriter::writeOut(const std::string& piece)
{
    const char* data = piece.data();
    size_t length = piece.size();
    while (length > 0) {
        ssize_t written = ::write(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}
