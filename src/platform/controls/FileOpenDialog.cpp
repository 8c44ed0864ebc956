#include "platform/controls/FileOpenDialog.h"

#include "platform/base/Paths.h"
#include "platform/gdi/DC.h"
#include "platform/imaging/Image.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>

namespace {

constexpr int kTitleHeight = 32;
constexpr int kFolderBarHeight = 26;
constexpr int kButtonBarHeight = 32;
constexpr int kRowHeight = 44;
constexpr int kThumbSize = 36;
constexpr int kUpWidth = 44;
constexpr int kDragSlop = 6;
constexpr Colour kPage = 0xFFFFFF;
constexpr Colour kBar = 0xF0F0F0;
constexpr Colour kLine = 0xCCCCCC;
constexpr Colour kAccent = 0x0670A5;
constexpr Colour kText = 0x000000;
constexpr Colour kDimText = 0x808080;
constexpr Colour kSelectedRow = 0xD6E9F3;

// Characters are compared exactly here, so the caller folds case on both sides first.
bool globMatch(std::u16string_view name, std::u16string_view pattern)
{
    // Iterative matching with one backtrack point: linear in practice, no recursion.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // The star first stands for nothing; its place in the pattern and in the name are kept
            // so that a later mismatch can widen it.
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // Lets the last star take one more character and tries again. For "ab.jpg" and "*.jpg"
            // the dot fails at n = 0 and n = 1, then fits at n = 2.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may remain in the pattern: "a*" still matches "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool isPictureName(const WString& name)
{
    return matchesFilter(name, u"*.jpg;*.jpeg;*.bmp;*.png;*.gif");
}

// Gives an empty bitmap on any failure, which makes the row fall back to a drawn icon.
Bitmap thumbnailOf(const std::filesystem::path& path)
{
    auto image = Image::fromFile(path);
    if (!image.ok())
        return {};
    auto pixels = image->thumbnail(kThumbSize, kThumbSize);
    if (!pixels.ok() || pixels->empty())
        return {};
    return Bitmap::fromPixels(pixels->width(), pixels->height(),
        std::span<const uint32_t>(pixels->data(), size_t(pixels->width()) * pixels->height()), PixelFormat::Alpha);
}

void drawFolderIcon(DC& dc, Rect r)
{
    dc.fillRect({ r.left + 2, r.top + 6, r.left + 16, r.top + 10 }, 0xE0A526);
    dc.fillRect({ r.left + 2, r.top + 9, r.right - 2, r.bottom - 5 }, 0xF2C14E);
}

// With `clip` the page is dark and gets a column of white squares down each side; otherwise it is
// a plain light sheet.
void drawFileIcon(DC& dc, Rect r, bool clip)
{
    Rect page { r.left + 6, r.top + 3, r.right - 6, r.bottom - 3 };
    dc.fillRect(page, clip ? 0x30363D : 0xFAFAFA);
    dc.frameRect(page, 0x8A96A3);
    if (clip)
        for (int y = page.top + 3; y < page.bottom - 3; y += 6) {
            dc.fillRect({ page.left + 2, y, page.left + 5, y + 3 }, 0xFFFFFF);
            dc.fillRect({ page.right - 5, y, page.right - 2, y + 3 }, 0xFFFFFF);
        }
}

} // namespace

bool matchesFilter(const WString& name, const WString& patterns)
{
    WString folded = name.lower();
    WString all = patterns.lower();
    // A blank pattern list accepts every name, before any splitting is done.
    if (all.trimmed().empty())
        return true;
    size_t from = 0;
    while (from <= all.length()) {
        size_t end = all.find(u';', from);
        // Trimming allows spaces around the separators: "*.jpg; *.bmp" is cut at 5, and the second
        // piece starts at 6 with a space that is dropped. Empty pieces match nothing.
        WString pattern = all.substr(from, end == WString::npos ? WString::npos : end - from).trimmed();
        if (!pattern.empty() && globMatch(folded.view(), pattern.view()))
            return true;
        if (end == WString::npos)
            break;
        from = end + 1;
    }
    return false;
}

FileOpenDialog::FileOpenDialog(OpenFileRequest request) : m_request(std::move(request))
{
    setTitle(m_request.title);
    std::error_code error;
    std::filesystem::path start = m_request.startFolder;
    // The error_code form keeps an unreadable start folder from throwing; it falls back to the
    // home folder, and to the root if that cannot be opened either.
    if (start.empty() || !std::filesystem::is_directory(start, error))
        start = paths::homeFolder();
    if (!openFolder(start))
        openFolder("/");
}

std::optional<std::filesystem::path> FileOpenDialog::run(HWND owner)
{
    // Clears the pick of an earlier run, so that a stale path cannot be returned.
    m_picked.reset();
    if (doModal(owner) != IDOK)
        return std::nullopt;
    return m_picked;
}

bool FileOpenDialog::openFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // Resolving links and ".." lets "Up" simply take the parent path. `folder` may refer to a path
    // inside m_entries, so it is read only here, before that list is replaced.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    // With skip_permission_denied a folder that refuses access gives no error but an end iterator,
    // so it is listed as empty.
    std::filesystem::directory_iterator it(canonical, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return false;
    std::vector<Entry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        WString name = WString::fromUtf8(it->path().filename().string());
        if (name.startsWith(u"."))
            continue;
        std::error_code kindError;
        // A failed query answers false, so an entry whose kind cannot be told, such as a dangling
        // link, is left out without ending the listing.
        bool isFolder = it->is_directory(kindError);
        if (!isFolder && !(it->is_regular_file(kindError) && matchesFilter(name, m_request.patterns)))
            continue;
        entries.push_back({ it->path(), name, isFolder, false, Bitmap() });
    }
    // Folders come first, then names ignoring case. The exact comparison settles names that differ
    // only in case, so their order does not vary between listings.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        int byCase = a.name.compareNoCase(b.name);
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    // Members change only from here on, after the early returns, so a failed call keeps the old
    // list. The selection and scroll offset belong to the old rows and must be reset with it.
    m_folder = canonical;
    m_entries = std::move(entries);
    m_selected = -1;
    m_scroll = 0;
    invalidate();
    return true;
}

Rect FileOpenDialog::initialRect(HWND) const
{
    Size screen = screenSize();
    return { 0, kTaskBarHeight, screen.width, screen.height };
}

// The space left between the bars: a client 320 high gives a list from 58 to 288, which is 230
// pixels.
Rect FileOpenDialog::listRect() const
{
    Rect all = clientRect();
    return { 0, kTitleHeight + kFolderBarHeight, all.right, all.bottom - kButtonBarHeight };
}

// Not clipped to the list, so a row may lie partly or wholly under a bar. With an offset of 50,
// row 2 has its top at 58 + 88 - 50 = 96.
Rect FileOpenDialog::rowRect(int index) const
{
    Rect list = listRect();
    int top = list.top + index * kRowHeight - m_scroll;
    return { 0, top, list.right, top + kRowHeight };
}

// Empty when there is nowhere to go up to. The root needs its own test because its parent path is
// the root itself.
Rect FileOpenDialog::upRect() const
{
    return m_folder.has_parent_path() && m_folder != m_folder.root_path() ? Rect { 0, kTitleHeight, kUpWidth, kTitleHeight + kFolderBarHeight }
                                                                           : Rect {};
}

Rect FileOpenDialog::okRect() const
{
    Rect all = clientRect();
    return { 0, all.bottom - kButtonBarHeight, all.right / 2, all.bottom };
}

Rect FileOpenDialog::cancelRect() const
{
    Rect all = clientRect();
    return { all.right / 2, all.bottom - kButtonBarHeight, all.right, all.bottom };
}

// Ten rows in a list 230 high give 440 - 230 = 210. A short list gives 0, never a negative value,
// which scrollTo needs as a valid upper bound for its clamp.
int FileOpenDialog::maxScroll() const
{
    return std::max(int(m_entries.size()) * kRowHeight - listRect().height(), 0);
}

void FileOpenDialog::scrollTo(int offset)
{
    offset = std::clamp(offset, 0, maxScroll());
    if (offset != m_scroll) {
        m_scroll = offset;
        invalidate();
    }
}

// An index outside the list is ignored, so the arrow keys stop at the first and last row. Scrolls
// just far enough to bring the whole row into view.
void FileOpenDialog::select(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    m_selected = index;
    Rect row = rowRect(index);
    Rect list = listRect();
    if (row.top < list.top)
        scrollTo(m_scroll - (list.top - row.top));
    else if (row.bottom > list.bottom)
        scrollTo(m_scroll + (row.bottom - list.bottom));
    // Needed even after scrollTo, which repaints only when the offset changes.
    invalidate();
}

// Does nothing without a selected file, leaving the dialog open. The path is stored before
// endDialog because run() reads it once the dialog has ended with IDOK.
void FileOpenDialog::pick()
{
    if (m_selected < 0 || m_entries[m_selected].isFolder)
        return;
    m_picked = m_entries[m_selected].path;
    endDialog(IDOK);
}

void FileOpenDialog::tap(Point p)
{
    if (okRect().contains(p)) {
        pick();
    } else if (cancelRect().contains(p)) {
        endDialog(IDCANCEL);
    } else if (upRect().contains(p)) {
        openFolder(m_folder.parent_path());
    } else if (listRect().contains(p)) {
        // Reverses rowRect: with an offset of 50, a tap at y = 150 gives (150 - 58 + 50) / 44 = 3.
        // The area below the last row gives an index past the end, which is dropped.
        int index = (p.y - listRect().top + m_scroll) / kRowHeight;
        if (index >= int(m_entries.size()))
            return;
        if (m_entries[index].isFolder) {
            openFolder(m_entries[index].path);
        } else if (index == m_selected) {
            pick();
        } else {
            select(index);
        }
    }
}

void FileOpenDialog::paintRow(DC& dc, int index)
{
    Entry& entry = m_entries[index];
    Rect row = rowRect(index);
    if (index == m_selected)
        dc.fillRect(row, kSelectedRow);
    dc.fillRect({ row.left, row.bottom - 1, row.right, row.bottom }, kLine);
    Rect icon = Rect::fromSize(6, row.top + (kRowHeight - kThumbSize) / 2, kThumbSize, kThumbSize);
    if (entry.isFolder) {
        drawFolderIcon(dc, icon);
    } else {
        // Decoded when first shown, then kept.
        if (!entry.thumbnailTried && isPictureName(entry.name)) {
            // Marked as tried whatever the result, so a picture that cannot be decoded is not read
            // again at each repaint.
            entry.thumbnail = thumbnailOf(entry.path);
            entry.thumbnailTried = true;
        }
        if (!entry.thumbnail.isEmpty())
            dc.drawImage(entry.thumbnail, { icon.left + (kThumbSize - entry.thumbnail.width()) / 2, icon.top + (kThumbSize - entry.thumbnail.height()) / 2 });
        else
            drawFileIcon(dc, icon, !isPictureName(entry.name));
    }
    Rect text { icon.right + 8, row.top, row.right - 6, row.bottom };
    dc.setTextColour(kText);
    dc.drawText(entry.name, text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void FileOpenDialog::paint()
{
    DC dc = DC::beginPaint(*this);
    Rect all = clientRect();
    dc.fillRect(all, kPage);
    // Rows first: the bars drawn afterwards cover the parts scrolled under them.
    dc.setFont(Font::create({ u"Tahoma", -13 }));
    // Only rows that touch the list are painted, which also limits which thumbnails get decoded.
    // An offset of 50 in a list 230 high gives rows 1 to 6; an empty list gives last = -1 and no
    // pass through the loop.
    int first = m_scroll / kRowHeight;
    int last = std::min(int(m_entries.size()) - 1, (m_scroll + listRect().height()) / kRowHeight);
    for (int i = first; i <= last; ++i)
        paintRow(dc, i);
    if (m_entries.empty()) {
        dc.setTextColour(kDimText);
        Rect empty = listRect();
        dc.drawText(u"No files", empty, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

    dc.fillRect({ 0, 0, all.right, kTitleHeight }, kPage);
    dc.setFont(Font::create({ u"Tahoma", -15, FW_BOLD }));
    dc.setTextColour(kText);
    Rect titleRect { 8, 0, all.right - 8, kTitleHeight };
    dc.drawText(title(), titleRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    Rect bar { 0, kTitleHeight, all.right, kTitleHeight + kFolderBarHeight };
    dc.fillRect(bar, kBar);
    dc.fillRect({ 0, bar.bottom - 1, all.right, bar.bottom }, kLine);
    dc.setFont(Font::create({ u"Tahoma", -12 }));
    Rect up = upRect();
    if (!up.isEmpty()) {
        dc.setTextColour(kAccent);
        dc.drawText(u"Up", up, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        dc.fillRect({ up.right, bar.top + 4, up.right + 1, bar.bottom - 4 }, kLine);
    }
    dc.setTextColour(kDimText);
    Rect filter { bar.left, bar.top, bar.right - 6, bar.bottom };
    // Measured with the bar's font already selected; the width then keeps the folder name clear of
    // the filter text on the right.
    Size filterSize = dc.measureText(m_request.filterName);
    dc.drawText(m_request.filterName, filter, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.setTextColour(kText);
    Rect where { (up.isEmpty() ? 0 : up.right) + 6, bar.top, bar.right - filterSize.width - 12, bar.bottom };
    // The root has no filename, so its full path is shown instead.
    WString folderName = WString::fromUtf8(m_folder.filename().empty() ? m_folder.string() : m_folder.filename().string());
    dc.drawText(folderName, where, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    Rect ok = okRect(), cancel = cancelRect();
    dc.fillRect({ 0, ok.top, all.right, all.bottom }, 0x1F2A36);
    dc.setFont(Font::create({ u"Tahoma", -13, FW_BOLD }));
    // The same condition as in pick(), so OK looks enabled exactly when it would act.
    bool canPick = m_selected >= 0 && !m_entries[m_selected].isFolder;
    dc.setTextColour(canPick ? 0xFFFFFF : 0x8A96A3);
    dc.drawText(u"OK", ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.setTextColour(0xFFFFFF);
    dc.drawText(u"Cancel", cancel, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.fillRect({ cancel.left, cancel.top + 6, cancel.left + 1, cancel.bottom - 6 }, 0x3A4856);
}

LRESULT FileOpenDialog::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_SIZE:
        scrollTo(m_scroll);
        invalidate();
        return 0;
    case WM_LBUTTONDOWN:
        m_downAt = pointFromLParam(lParam);
        m_downScroll = m_scroll;
        m_tracking = true;
        m_dragging = false;
        setCapture(handle());
        return 0;
    case WM_MOUSEMOVE: {
        if (!m_tracking)
            return 0;
        int dy = pointFromLParam(lParam).y - m_downAt.y;
        if (!m_dragging && std::abs(dy) > kDragSlop && listRect().contains(m_downAt))
            m_dragging = true;
        if (m_dragging)
            scrollTo(m_downScroll - dy);
        return 0;
    }
    case WM_LBUTTONUP:
        if (!m_tracking)
            return 0;
        m_tracking = false;
        releaseCapture();
        if (!m_dragging)
            tap(pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        m_tracking = false;
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            select(m_selected < 0 ? 0 : m_selected + (wParam == VK_UP ? -1 : 1));
            return 0;
        }
        // The picker's own keys cover the soft-key bar: F1 is OK, F2 Cancel.
        if (wParam == VK_F1) {
            pick();
            return 0;
        }
        if (wParam == VK_F2) {
            endDialog(IDCANCEL);
            return 0;
        }
        if (wParam == VK_RETURN && m_selected >= 0) {
            if (m_entries[m_selected].isFolder)
                openFolder(m_entries[m_selected].path);
            else
                pick();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (loWord(wParam) == IDOK) {
            pick(); // the caption OK: only with a file picked
            return 0;
        }
        break;
    }
    return Dialog::windowProc(message, wParam, lParam);
}
