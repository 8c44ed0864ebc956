#pragma once

// The exit status of pictapost-send: 0 every file done, 1 a file failed or was stopped, 2 usage
// or missing input, 3 login failed, 4 the relay failed us (not reached, no usable answer), 5 the
// data folder stayed locked by another program, 6 no systemd user instance runs (schedule), 7
// the data or settings folder cannot be written (read-only, or no space left on its device).

enum ExitStatus : int {
    kExitDone = 0,
    kExitFileFailed = 1,
    kExitUsage = 2,
    kExitLoginFailed = 3,
    kExitUnreachable = 4,
    kExitFolderBusy = 5,
    kExitNoUserManager = 6,
    kExitFolderUnwritable = 7,
};
