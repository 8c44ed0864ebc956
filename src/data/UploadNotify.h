#pragma once

// The first parameter of WM_UPLOAD_NOTIFY. The transport sends 1 to 6 during a request,
// an upload job 10 to 12 when its file ends, the site-list update 20 and 21.

#include "platform/win/Message.h"

enum UploadNotify : WPARAM {
    UN_REQUEST_OPENED = 1,
    UN_TOTAL_SIZE = 2,
    UN_BYTES_SENT = 3,
    UN_BODY_SENT = 4,
    UN_ANSWER_RECEIVED = 5,
    UN_TRANSPORT_FAILED = 6,
    UN_FILE_DONE = 10,
    UN_FILE_FAILED = 11,
    UN_FILE_STOPPED = 12,
    UN_UPDATE_TOTAL = 20,
    UN_UPDATE_PROGRESS = 21,
};
