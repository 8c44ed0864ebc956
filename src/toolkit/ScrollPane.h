#pragma once

// A scroll container that keeps the platform's scroll bars in step and turns finger
// drags, keys and the wheel into scroll requests it posts to itself (WM_SCROLL_VERTICAL,
// WM_SCROLL_HORIZONTAL with a SB_ code), so that the scrolling happens when the requests
// arrive. Subclasses paint their content moved by posX()/posY(); a scroll repaints at once.
//
// Every scroll stays within the content, also on an elastic pane, except the requests of
// the pane's own finger drag: only they may pull an elastic pane past an end, and its
// release springs back.

#include "platform/win/Window.h"

class ScrollPane : public Window {
public:
    // The client size becomes the page; the offsets move back inside the new content.
    void setContentSize(int width, int height);
    // By delta pixels, within the content; false when nothing moved.
    bool scrollY(int delta);
    bool scrollX(int delta);

    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }
    void setElastic(bool elastic) { m_elastic = elastic; }
    void setLineSteps(int step, int forwardStep)
    {
        m_lineStep = step;
        m_lineStepForward = forwardStep;
    }
    int posX() const { return m_posX; }
    int posY() const { return m_posY; }
    int maxX() const { return m_maxX; }
    int maxY() const { return m_maxY; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    enum class Overscroll { No, Allowed };
    bool scrollYBy(int delta, Overscroll overscroll);
    void verticalRequest(uint32_t code, int distance);
    void horizontalRequest(uint32_t code, int distance);
    void verticalBar(uint32_t code, int thumbPosition);
    void stylusDown();
    void stylusMove(Point at);
    void stylusUp();
    void springBack();
    void scrolled();

    bool m_dragEnabled = false;
    bool m_elastic = false;
    int m_lineStep = 10;
    int m_lineStepForward = 10;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_maxX = 0;
    int m_maxY = 0;
    int m_posX = 0;
    int m_posY = 0;
    bool m_dragging = false; // the pane's own drag holds the capture
    bool m_hasLast = false;
    Point m_last;
};
