#pragma once

// Per-file upload state, kept by the running job and by the rows of a loaded group.

#include <cstdint>

enum FileStatus : int32_t {
    UFS_BEFORE = 0,
    UFS_NOW = 1,
    UFS_DONE = 2,
    UFS_FAILED = 3,
    UFS_STOPPED = 4, // only a running job is ever stopped
};
