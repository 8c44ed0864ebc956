#pragma once

// The numbers the main frame and its screens share: the frame's states, the screens'
// control ids, the soft-key menus and their commands, and the messages screens post to the
// frame (who posts what to whom: ScreenFrame.h). Posted messages carry keys that the frame
// looks up (a site's catalogue key, a reservation's key), never pointers: one whose target
// is gone is dropped.

#include "platform/win/Message.h"

#include <cstdint>

enum class FrameState : int {
    FS_HOME = 0,
    FS_PICK_SITE = 1,
    FS_EDITOR = 2,
    FS_UPLOAD_SETTINGS = 3,
    FS_PREFERRED_LIST = 4,
    FS_LOGIN = 5,
    FS_UPLOAD_DETAIL = 6,
    FS_RESERVATION = 7,
    FS_RESERVATION_LIST = 8,
    FS_DISCLAIMER_ACCEPT = 9,
    FS_DISCLAIMER_VIEW = 10,
};

// Control ids of the eight screens, in creation order.
enum : uint32_t {
    kHomeScreenId = 59649,
    kEditorScreenId = 59650,
    kUploadSettingsScreenId = 59651,
    kLoginScreenId = 59652,
    kUploadDetailScreenId = 59653,
    kReservationScreenId = 59654,
    kReservationListScreenId = 59655,
    kDisclaimerScreenId = 59656,
};

// Soft-key menu bars.
enum : int {
    kMenuHome = 142,
    kMenuPickSite = 143,
    kMenuEditor = 149,
    kMenuNoCommand = 173,
    kMenuPreferredList = 180,
    kMenuAddSites = 181,
    kMenuRemoveSites = 1182,
    kMenuLogin = 184,
    kMenuDetailRetry = 185,
    kMenuDetailStop = 186,
    kMenuDetailDelete = 1187, // "Delete" and "Retry": the shown group waits in the outbox
    kMenuReservation = 193,
    kMenuDisclaimerAccept = 246,
    kMenuDisclaimerView = 248,
};

// Menu commands. IDOK (1) is the caption's OK button.
enum : uint32_t {
    ID_OPTIONS = 32771,
    ID_UPLOAD = 32773,
    ID_PICK_CANCEL = 32775,
    ID_ADD_FILES = 32778,
    ID_EDITOR_UPLOAD = 32779,
    ID_NONE = 32781,
    ID_NEW = 32784,
    ID_DELETE = 32786,
    ID_EDIT_DONE = 32789,
    ID_ADD_ALL = 32790,
    ID_DELETE_ALL = 32792,
    ID_LOGIN_DONE = 32795,
    ID_LOGIN_CANCEL = 32797,
    ID_DETAIL_RETRY = 32799,
    ID_DETAIL_STOP = 32801,
    ID_DETAIL_DELETE = 32815,
    ID_RESERVATION_SAVE = 32803,
    ID_DISCLAIMER_CANCEL = 32810,
    ID_DISCLAIMER_ACCEPT = 32811,
    ID_DISCLAIMER_CLOSE = 32812,
};

inline constexpr intptr_t kShowFirstUnsent = 1;

// Messages posted to the frame. WM_PICK_NOTIFY (2025) from a screen carries the catalogue
// key of the picked site (SiteInfo::key) as lParam.
enum : uint32_t {
    // wParam: the catalogue key of the site; lParam: how the editor starts
    // (ReservationForm::EditorStart).
    WM_RESERVATION_EDITOR = WM_USER + 1003,
    // lParam kShowFirstUnsent: the oldest group that waits in the outbox; else the last group.
    WM_SHOW_UPLOAD_DETAIL = WM_USER + 1004,
    // lParam: the key the reservation list gave the reservation.
    WM_OPEN_RESERVATION = WM_USER + 1005,
    // lParam 0: the reservation screen; otherwise the reservation list.
    WM_RESERVATION_STEP = WM_USER + 1011,
};
