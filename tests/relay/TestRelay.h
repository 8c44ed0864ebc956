#pragma once

// The relay one test runs: started (and started again, with other arguments) when the test
// says so, in a data folder of its own, and stopped with the test.

#include "data/TempFolder.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TestRelay {
public:
    // Stops the relay that runs, then starts one with `arguments` on the same data folder; a
    // failure that carries the relay's log when it does not listen.
    ::testing::AssertionResult start(std::vector<std::string> arguments = {})
    {
        m_process.reset();
        m_process = std::make_unique<RelayProcess>(m_data.path(), std::move(arguments));
        if (m_process->port() == 0)
            return ::testing::AssertionFailure() << "the relay did not start: " << m_process->log();
        return ::testing::AssertionSuccess();
    }

    // As a crash would not: the relay ends and is waited for.
    void stop() { m_process.reset(); }

    RelayProcess* operator->() const { return m_process.get(); }
    RelayProcess& operator*() const { return *m_process; }
    // "127.0.0.1:PORT" of the relay that runs.
    std::string host() const { return m_process->host(); }
    const std::filesystem::path& data() const { return m_data.path(); }

private:
    TempFolder m_data;
    std::unique_ptr<RelayProcess> m_process;
};
