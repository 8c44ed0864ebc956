#include "screens/CWndUploadSetting.h"

#include "data/SettingsStore.h"
#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "screens/ScreenFrame.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

namespace {

constexpr int kLabelText = 6023;
constexpr int kFirstPresetText = 5001;
constexpr uint32_t kDefaultPreset = 1;
// More rows would run below the soft keys in landscape; the list scrolls instead.
constexpr int kLandscapeVisibleRows = 3;

} // namespace

CWndUploadSetting::CWndUploadSetting(ScreenFrame& frame) : m_frame(frame) { }

CWndUploadSetting::~CWndUploadSetting() = default;

// A stored index outside the presets shows "Original", as the preparation then treats it,
// and selects nothing; the setting itself stays until the user picks.
void CWndUploadSetting::showChoice(std::optional<int> preset)
{
    m_selected = preset;
    m_popup.list().setSelected(preset.value_or(-1));
    int text = kFirstPresetText + preset.value_or(kOriginalPreset);
    m_choiceBox.setText(resourceString(text), 0x000000, u"Tahoma", 17, false, 10, false, false, false);
}

void CWndUploadSetting::setUpPopup()
{
    bool portrait = isPortraitScreen();
    m_popup.setUpChoiceLook(portrait);
    m_popup.setMaxVisibleRows(portrait ? 0 : kLandscapeVisibleRows);
}

void CWndUploadSetting::layout()
{
    bool portrait = isPortraitScreen();
    if (portrait) {
        m_labelRect = { 10, 19, clientRect().right, 44 };
        m_choiceBox.setup(SkinButton::Pictures, 10, 62, 230, 95, 167, 168, 0, true);
    } else {
        m_labelRect = { 10, 0, 128, 50 };
        m_choiceBox.setup(SkinButton::Pictures, 128, 8, 390, 41, 175, 176, 0, true);
    }
    invalidate(Erase::No);
}

void CWndUploadSetting::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), 0xFFFFFF);
    drawSkinText(dc, resourceString(kLabelText), m_labelRect, 0x000000, u"Tahoma", 18, false,
        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    m_choiceBox.draw(dc, 0, 0);
}

void CWndUploadSetting::onPenDown(Point p)
{
    HWND self = handle();
    int tracked = m_choiceBox.trackPress(this, p.x, p.y, 0, 0);
    if (!isWindow(self))
        return;
    if (tracked != 1 || m_popup.isVisible()) {
        m_popup.Hide();
        return;
    }
    Point at = clientToScreen({ m_choiceBox.rect.left - 3, m_choiceBox.rect.bottom });
    m_popup.ShowAt(at.x, at.y);
}

// The box shows the new size only once it is stored; a failed write leaves the old one.
void CWndUploadSetting::onPick()
{
    int picked = m_popup.list().selected();
    if (picked < 0 || picked >= kPresetCount)
        return;
    if (!m_frame.settings().writeNumber(kOptionsKey, kImageSize, uint32_t(picked))) {
        m_popup.list().setSelected(m_selected.value_or(-1));
        return;
    }
    showChoice(picked);
    invalidate(m_choiceBox.rect, Erase::No);
}

LRESULT CWndUploadSetting::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (!m_popup.Create(handle(), 0))
            return -1;
        for (int i = 0; i < kPresetCount; ++i)
            m_popup.AddItem(resourceString(kFirstPresetText + i));
        uint32_t stored = m_frame.settings().readNumber(kOptionsKey, kImageSize, kDefaultPreset);
        showChoice(stored < uint32_t(kPresetCount) ? std::optional<int>(int(stored)) : std::nullopt);
        return 0;
    }
    case WM_SIZE:
        setUpPopup();
        layout();
        return 0;
    case WM_SHOWWINDOW:
    case WM_ENABLE:
        // A popup left open would float over the next screen and pick for this one.
        if (!wParam)
            m_popup.Hide();
        break;
    case WM_LBUTTONDOWN:
        onPenDown(pointFromLParam(lParam));
        return 0;
    case WM_POPUPLIST_PICKED:
        onPick();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    }
    return Window::windowProc(message, wParam, lParam);
}
