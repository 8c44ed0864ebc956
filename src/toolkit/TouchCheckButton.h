#pragma once

// A touch button that shows one of two states, off or on, from four bitmaps (per mode), with
// a label over the image or beside it. It has no pressed look. A tap on it (lifted on the
// button) plays the click and posts WM_COMMAND with its command id and code 0 to its
// parent; with toggleOnClick it also flips its state first, otherwise its owner sets the
// state (and repaints the button).

#include "toolkit/ItemBitmaps.h"
#include "toolkit/TouchButtonUses.h"
#include "toolkit/TouchItem.h"

class TouchCheckButton : public TouchItem {
public:
    explicit TouchCheckButton(const TouchButtonUse& use);

    bool isOn() const { return m_on; }
    // The owner repaints the button afterwards (repaintNow).
    void setOn(bool on) { m_on = on; }
    bool toggleOnClick() const { return m_toggleOnClick; }
    void setToggleOnClick(bool on) { m_toggleOnClick = on; }
    const WString& label() const { return m_label; }
    void setLabel(WString label, Repaint repaint);
    // The size of the mode 0 "off" bitmap, known once the window exists.
    Size imageSize() const { return m_imageSize; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Asked once when the window is created, with the image size: true centres the label
    // over the image, false puts it to the right of the image.
    virtual bool labelInside(Size image) const;

private:
    void lift(Point client);
    void paint();

    ItemBitmaps m_bitmaps;
    Size m_imageSize;
    WString m_label;
    bool m_on = false;
    bool m_toggleOnClick = false;
    bool m_labelInside = true;
};
