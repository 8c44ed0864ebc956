#pragma once

// The question whether to take a newer site list from the server. The screens ask it in
// the message box (yes and no buttons, warning icon, system-modal); a command line asks on
// the terminal.

#include "platform/base/WString.h"

#include <cstdint>

inline constexpr char16_t kUpdateQuestionText[] = u"Your site lists\r\nhave been updated.\r\nContinue to update?";
inline constexpr char16_t kUpdateQuestionCaption[] = u"Snapdeck";
inline constexpr uint32_t kUpdateQuestionStyle = 4148; // yes/no, warning icon, system-modal

class UpdateQuestion {
public:
    virtual ~UpdateQuestion() = default;
    // True for yes.
    virtual bool askToUpdate(const WString& text, const WString& caption, uint32_t style) = 0;
};
