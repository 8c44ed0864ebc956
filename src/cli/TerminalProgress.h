#pragma once

// Upload progress for the command line: a bar per file on a terminal, plain lines
// otherwise. It takes WM_UPLOAD_NOTIFY like the progress popup does and finds the file
// among the runner's jobs, so it can stand in for the popup too. Each run it follows is
// of fresh jobs (none done before), as every run of the command line is.

#include "data/ProgressPopup.h"
#include "platform/win/Window.h"

#include <cstdint>
#include <cstdio>
#include <string>

class UploadRunner;

class TerminalProgress : public Window, public ProgressPopup {
public:
    TerminalProgress(const UploadRunner& runner, std::FILE* out);

    HWND window() const override { return handle(); }
    void showSiteListUpdate() override {}
    void showUpload(HWND) override {}
    void hide() override {}

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void drawBar(int64_t sent);
    // The command prints each file's final state itself.
    void clearBar();

    const UploadRunner& m_runner;
    std::FILE* m_out;
    bool m_terminal;
    std::string m_label; // "2/3 photo.jpg" of the file being sent
    int64_t m_total = 0;
    int32_t m_filesEnded = 0; // in the run being followed
    bool m_lineOpen = false;
};
