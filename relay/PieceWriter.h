#pragma once

// Writes a file's pieces and digests them on a thread of its own, so that the next piece
// can arrive meanwhile; one piece in hand at a time, so memory stays at two pieces. Readers
// on other threads may follow the file as it grows (follow()), until the receiving side
// seals it: whole, or broken off.

#include <condition_variable>
#include <mutex>
#include <sodium.h>
#include <string>
#include <thread>

class PieceWriter {
public:
    explicit PieceWriter(int fd);
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    // Finishes the piece in hand.
    ~PieceWriter();

    // Waits for the piece before, then takes `piece`, leaving an empty buffer in its place;
    // false once a write failed.
    [[nodiscard]] bool hand(std::string& piece);
    // Waits until every piece handed is written; false when one failed.
    [[nodiscard]] bool drain();
    // The digest's state after every piece handed; waits for them.
    crypto_generichash_state hashed();

    enum class Seal { Open, Whole, Broken };
    // Ends the file for its readers: nothing more will be written. Sealed again only when no
    // reader follows it any more.
    void seal(Seal how);
    struct Progress {
        int64_t written = 0; // bytes on disk
        Seal seal = Seal::Open;
    };
    // Waits until more than `offset` bytes, and more than `offset` of the first `holdFrom`, are
    // on disk, or the file is sealed. Any thread.
    Progress follow(int64_t offset, int64_t holdFrom);
    // Waits until the file is sealed.
    Seal sealed();

private:
    void run();
    bool writeOut(const std::string& piece);

    const int m_fd;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_piece;       // the thread's while m_busy
    crypto_generichash_state m_hash; // the thread's while m_busy
    bool m_busy = false;       // guarded by m_lock
    bool m_failed = false;     // guarded by m_lock
    bool m_stopping = false;   // guarded by m_lock
    int64_t m_written = 0;     // guarded by m_lock
    Seal m_seal = Seal::Open;  // guarded by m_lock
    std::thread m_thread;
};
