/*
 * Keeps the process-wide link in an atomic pointer; while that is null, dataLink() returns a
 * static link that is up at once.
 */
#include "protocol/DataLink.h"

#include <atomic>

namespace {

class AlwaysUpLink final : public DataLink {
public:
    bool bringUp(std::chrono::milliseconds) override { return true; }
};

AlwaysUpLink gAlwaysUp;
std::atomic<DataLink*> gLink { nullptr };

} // namespace

void setDataLink(DataLink* link) { gLink.store(link); }

DataLink& dataLink()
{
    DataLink* link = gLink.load();
    return link ? *link : gAlwaysUp;
}
