/*
 * Finds a site's capability by linear scan, where the first match wins.
 */
#include "data/SiteInfo.h"

const SiteCapability* SiteInfo::capability(CapabilityKind kind) const
{
    for (const auto& capability : capabilities) {
        if (capability.kind == kind)
            return &capability;
    }
    return nullptr;
}
