#pragma once

// The file-open dialog: a full-screen touch picker below the task bar. It lists the folders
// and the files of the current folder that match the filter (patterns such as
// "*.jpg;*.bmp", matched ignoring case), pictures with their thumbnails. A tap on a folder
// opens it, "Up" goes to the parent; a tap on a file selects it and a second tap, or OK,
// picks it. The list scrolls with the finger.

#include "platform/controls/Dialog.h"
#include "platform/gdi/Bitmap.h"

#include <filesystem>
#include <optional>
#include <vector>

struct OpenFileRequest {
    WString title;
    std::filesystem::path startFolder;
    WString filterName; // shown, e.g. "(*.jpg,*.bmp)"
    WString patterns;   // matched, e.g. "*.jpg;*.bmp"; empty matches every file
};

// True when `name` matches one of the ';'-separated patterns ('*' and '?'), ignoring case.
bool matchesFilter(const WString& name, const WString& patterns);

class FileOpenDialog : public Dialog {
public:
    explicit FileOpenDialog(OpenFileRequest request);

    // The full path of the picked file, or nothing when cancelled.
    std::optional<std::filesystem::path> run(HWND owner);

    struct Entry {
        std::filesystem::path path;
        WString name;
        bool isFolder = false;
        bool thumbnailTried = false;
        Bitmap thumbnail;
    };
    const std::filesystem::path& folder() const { return m_folder; }
    const std::vector<Entry>& entries() const { return m_entries; }
    int selected() const { return m_selected; }
    // Client coordinates; rows move with the scroll offset.
    Rect rowRect(int index) const;
    Rect upRect() const;
    Rect okRect() const;
    Rect cancelRect() const;
    // Lists `folder`; false (and the list unchanged) when it cannot be read.
    bool openFolder(const std::filesystem::path& folder);

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    Rect initialRect(HWND owner) const override;
    // Above the soft-key bar, which it covers with its own OK and Cancel.
    uint32_t extendedStyle() const override { return WS_EX_TOPMOST; }

private:
    Rect listRect() const;
    int maxScroll() const;
    void scrollTo(int offset);
    void select(int index);
    void tap(Point client);
    void pick();
    void paint();
    void paintRow(class DC& dc, int index);

    OpenFileRequest m_request;
    std::filesystem::path m_folder;
    std::vector<Entry> m_entries;
    int m_selected = -1;
    int m_scroll = 0;
    std::optional<std::filesystem::path> m_picked;
    Point m_downAt;
    int m_downScroll = 0;
    bool m_tracking = false;
    bool m_dragging = false;
};
