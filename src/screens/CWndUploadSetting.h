#pragma once

// The upload settings screen: the picture size with which pictures are prepared for upload,
// chosen from a popup of six presets under a choice box. A pick is written to the setting
// "image_size" at once; the next picture added in the editor takes it.

#include "platform/win/Window.h"
#include "screens/CWndPopupMenu.h"
#include "screens/FrameScreens.h"
#include "toolkit/SkinButton.h"

class ScreenFrame;

class CWndUploadSetting final : public Window, public FrameScreen {
public:
    static constexpr int kPresetCount = 6;
    static constexpr int kOriginalPreset = 5;

    explicit CWndUploadSetting(ScreenFrame& frame);
    ~CWndUploadSetting() override;

    Window& screenWindow() override { return *this; }
    const SkinButton& choiceBox() const { return m_choiceBox; }
    CWndPopupMenu& popup() { return m_popup; }
    // The preset the box shows; none when the stored index is outside 0..5.
    std::optional<int> selectedPreset() const { return m_selected; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void layout();
    void paint();
    void showChoice(std::optional<int> preset);
    void setUpPopup();
    void onPenDown(Point p);
    void onPick();

    ScreenFrame& m_frame;
    SkinButton m_choiceBox;
    CWndPopupMenu m_popup;
    std::optional<int> m_selected;
    Rect m_labelRect;
};
