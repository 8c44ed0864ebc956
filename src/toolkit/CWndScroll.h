#pragma once

// The base of the scrolling screens. The content follows the finger while it drags; an
// elastic window lets the offset run past either end and springs back when the finger
// lifts, and a quick flick glides on in steps that shrink as the glide runs out. The
// animations run inside the stylus-up handler, one frame at a time on a LocalLoop, so the
// rest of the application goes on (posted notifications, timers, painting) while they run.
//
// Subclasses paint their content moved up by scrollY(); a scroll bar set with
// setScrollbar() follows every change of the offset. Stylus messages go to onStylusDown,
// onStylusMove and onStylusUp unless a subclass handles them first.

#include "toolkit/CCtrlScrollbar.h"

class CWndScroll : public Window {
public:
    // Against the client size as it is now; the offset goes back to 0.
    void setContentSize(int width, int height);
    // By delta pixels; a window that is not elastic stops at the ends and gives false when
    // nothing is left to scroll.
    bool scroll(int delta);
    void resetScroll();
    // Glides to the nearest multiple of `unit` in the drag's direction (moved down: back),
    // first springing back into range when the offset is past an end, and never beyond an
    // end. Nothing while the window is hidden; new content (setContentSize, resetScroll)
    // ends the glide where it is.
    void snapToRows(int unit, int releaseY, int pressY);

    // In client coordinates; only the vertical part moves the content.
    void onStylusDown(Point at);
    void onStylusMove(Point at);
    void onStylusUp(Point at);

    int scrollY() const { return m_scrollY; }
    int maxScrollX() const { return m_maxScrollX; }
    int maxScrollY() const { return m_maxScrollY; }
    bool isBusy() const { return m_busy; }
    bool isElastic() const { return m_elastic; }
    void setElastic(bool elastic) { m_elastic = elastic; }
    int lineStep() const { return m_lineStep; }
    void setLineStep(int pixels) { m_lineStep = pixels; }
    void setScrollbar(CCtrlScrollbar* bar) { m_bar = bar; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // A drag cut short (the capture went elsewhere) leaves no offset past an end: it goes
    // straight back, without an animation inside someone else's capture change.
    void returnIntoRange();

private:
    // The animations; each gives false when its loop ended (the window hidden or gone:
    // then nothing of it may be touched before isWindow says it is still there).
    bool bounceBack();
    bool fling(int y);
    bool glide(int distance, int step, int direction);
    void afterScroll();

    bool m_tracking = false; // a drag of this window has a last point
    int m_lastY = 0;
    bool m_dragging = false; // this window took the capture for the current press
    int m_maxScrollX = 0;
    int m_maxScrollY = 0;
    int m_scrollY = 0;
    bool m_busy = false;
    bool m_elastic = true;
    uint32_t m_pressTime = 0;
    int m_pressY = 0;
    int m_lineStep = 0;
    uint32_t m_contentSerial = 0; // counts new contents, so a glide sees a refresh
    CCtrlScrollbar* m_bar = nullptr;
};

// One glide of a fling: with `units` left, it goes `lineSteps` line steps in steps of
// `step` pixels.
struct FlingStride {
    int lineSteps;
    int step;
};
FlingStride flingStride(int units);
// A flick's units: its speed (pixels per second) over 300, none at 300 or below.
int flingUnits(int distance, uint32_t elapsedMs);
