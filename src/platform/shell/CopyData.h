#pragma once

// The record that WM_COPYDATA carries in lParam. The receiver may read `lpData` only
// while it handles the message.

#include <cstdint>

struct COPYDATASTRUCT {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};
