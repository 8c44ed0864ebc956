#pragma once

// The thin scroll indicator at a scrolling screen's right edge: a track with a thumb whose
// height shows how much of the content is visible. It only shows; it takes no input (a
// press on it goes nowhere). Positions are in units of lineSize pixels (every owner uses 1).

#include "platform/gdi/Bitmap.h"
#include "platform/win/Window.h"

inline constexpr uint32_t kScrollbarId = 9001;
inline constexpr int kScrollbarWidth = 6;
inline constexpr Colour kScrollbarThumb = 0x0670A5;
inline constexpr Colour kScrollbarTrack = 0xA8A8A8;

class CCtrlScrollbar : public Window {
public:
    // A visible child of `parent` with id 9001, in the parent's client coordinates.
    bool create(HWND parent, const Rect& rect);

    void setColours(Colour thumb, Colour track);
    void setLineSize(int lineSize) { m_lineSize = lineSize; }
    // Shows the bar when the content is taller than the bar, hides it otherwise.
    void setRange(int contentHeight);
    // Clamped to 0..maxPosition; moves the thumb and posts WM_SCROLLBAR_POSITION (position,
    // 0) to the parent.
    void setPosition(int position);

    int position() const { return m_position; }
    int maxPosition() const { return m_maxPosition; }
    int lineSize() const { return m_lineSize; }
    // In the bar's client coordinates.
    Rect thumb() const { return m_thumb; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void paint();

    int m_lineSize = 0;
    int m_visibleHeight = 0;
    int m_contentHeight = 0;
    int m_position = 0;
    int m_maxPosition = 0;
    Rect m_thumb;
    Colour m_thumbColour = 0x141414;
    Colour m_trackColour = 0xA0A0A0;
};
