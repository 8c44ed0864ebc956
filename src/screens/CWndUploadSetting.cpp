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

} // namespace

CWndUploadSetting::CWndUploadSetting(ScreenFrame& frame) : m_frame(frame) { }

CWndUploadSetting::~CWndUploadSetting() = default;

// A stored index outside the presets shows "Original", as the preparation then treats it,
// and selects nothing; the setting itself stays until the user picks.
void CWndUploadSetting::showChoice(std::optional<int> preset)
{
    m_selected = preset;
    int text = kFirstPresetText + preset.value_or(kOriginalPreset);
    m_choiceBox.setText(resourceString(text), 0x000000, u"Tahoma", 17, false, 10, false, false, false);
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

LRESULT CWndUploadSetting::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        uint32_t stored = m_frame.settings().readNumber(kOptionsKey, kImageSize, kDefaultPreset);
        showChoice(stored < uint32_t(kPresetCount) ? std::optional<int>(int(stored)) : std::nullopt);
        return 0;
    }
    case WM_SIZE:
        layout();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    }
    return Window::windowProc(message, wParam, lParam);
}
