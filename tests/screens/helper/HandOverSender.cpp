// The second start's part of a browser login, alone: sends its argument (UTF-16 with the
// terminator) to the waiting login window. Exit status 0 when the window took it, 1 when no
// window waits, 2 when the window answered otherwise.

#include "platform/shell/RemoteWindow.h"
#include "protocol/LoginHandOver.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto window = RemoteWindow::findByClass(kWaitLoginClass);
    if (!window)
        return 1;
    const std::u16string units = WString::fromUtf8(argv[1]).c_str();
    const std::string bytes(reinterpret_cast<const char*>(units.c_str()), (units.size() + 1) * sizeof(char16_t));
    Result<LRESULT> answer = window->sendCopyData(0, bytes);
    return answer && *answer == 1 ? 0 : 2;
}
