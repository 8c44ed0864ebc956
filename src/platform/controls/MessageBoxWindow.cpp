/*
 * Shows a modal box with a caption, an optional drawn icon, wrapped text and a row of buttons, and
 * returns the code of the button that ended it. The constructor measures the text and places the
 * buttons, because the starting rectangle depends on the height found there. Painting and hit
 * testing then read the same stored rectangles, and a size change computes them again. Stylus taps
 * and Enter end the dialog with a button's code, while the close message and the caption OK take
 * the Escape path, so one rule decides whether the box may be dismissed.
 */
#include "platform/controls/MessageBoxWindow.h"

#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace {

constexpr int kMaxWidth = 224;
constexpr int kCaptionHeight = 24;
constexpr int kPadding = 8;
constexpr int kIconSize = 32;
constexpr int kButtonHeight = 30;
constexpr Colour kFace = 0xFFFFFF;
constexpr Colour kBorder = 0x0670A5;
constexpr Colour kCaptionText = 0xFFFFFF;
constexpr Colour kText = 0x000000;
constexpr Colour kButtonFace = 0xF0F0F0;
constexpr Colour kButtonEdge = 0xA8A8A8;
constexpr Colour kButtonPressed = 0x0670A5;

struct Choice {
    int result;
    const char16_t* label;
};

// The order is both the left-to-right order on screen and the index the default-button bits refer
// to. The default case also covers unknown types, so there is at least one choice: layout divides
// by the count and Enter falls back to button 0.
std::vector<Choice> choicesOf(uint32_t type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return { { IDOK, u"OK" }, { IDCANCEL, u"Cancel" } };
    case MB_ABORTRETRYIGNORE: return { { IDABORT, u"Abort" }, { IDRETRY, u"Retry" }, { IDIGNORE, u"Ignore" } };
    case MB_YESNOCANCEL: return { { IDYES, u"Yes" }, { IDNO, u"No" }, { IDCANCEL, u"Cancel" } };
    case MB_YESNO: return { { IDYES, u"Yes" }, { IDNO, u"No" } };
    case MB_RETRYCANCEL: return { { IDRETRY, u"Retry" }, { IDCANCEL, u"Cancel" } };
    default: return { { IDOK, u"OK" } };
    }
}

void setSource(cairo_t* cr, Colour c)
{
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

} // namespace

MessageBoxWindow::MessageBoxWindow(WString text, WString caption, uint32_t type)
    : m_text(std::move(text))
    , m_type(type)
    , m_textFont(Font::create({ u"Tahoma", -13 }))
    , m_captionFont(Font::create({ u"Tahoma", -13, FW_BOLD }))
{
    setTitle(std::move(caption));
    layout(std::min(kMaxWidth, screenSize().width - 16));
}

void MessageBoxWindow::placeOnScreen()
{
    // After a turn the work area has another height: the text gets the room it now has and
    // the box is centred again, so that its buttons stay on the screen.
    layout(std::min(kMaxWidth, screenSize().width - 16));
    if (Rect placed = initialRect(kNoWindow); placed != rect())
        setRect(placed);
    invalidate();
}

// Works from top to bottom: text height first, then the buttons below it, then the total height.
// The buttons are rebuilt in the same order on each call, since their number depends only on
// m_type, so a button index stays valid across a relayout.
void MessageBoxWindow::layout(int width)
{
    int textLeft = kPadding + ((m_type & MB_ICONMASK) ? kIconSize + kPadding : 0);
    // Starts with no height; DT_CALCRECT makes drawText write the needed size into the rectangle
    // instead of drawing.
    Rect measured { textLeft, kCaptionHeight + kPadding, width - kPadding, kCaptionHeight + kPadding };
    DC probe = DC::memory(1, 1);
    probe.setFont(m_textFont);
    probe.drawText(m_text, measured, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    // A text too long for the screen is cut rather than pushing the buttons off it.
    int room = workArea().height() - kCaptionHeight - kButtonHeight - 4 * kPadding;
    // The upper bound is never below kIconSize, which keeps std::clamp's bounds in order even when
    // room is small or negative. A short text beside an icon still gets the icon's 32 pixels.
    int body = std::clamp(measured.height(), (m_type & MB_ICONMASK) ? kIconSize : 0, std::max(room, kIconSize));
    m_textRect = { textLeft, kCaptionHeight + kPadding, width - kPadding, kCaptionHeight + kPadding + body };
    int buttonsTop = m_textRect.bottom + kPadding;
    std::vector<Choice> choices = choicesOf(m_type);
    int count = int(choices.size());
    int span = width - 2 * kPadding;
    m_buttons.clear();
    for (int i = 0; i < count; ++i) {
        // Edges are computed from the whole span, so rounding doesn't add up, and inner edges give
        // up 2 pixels each for a 4-pixel gap. With width 224 the span is 208: two buttons run from
        // 8 to 110 and from 114 to 216.
        int left = kPadding + span * i / count + (i > 0 ? 2 : 0);
        int right = kPadding + span * (i + 1) / count - (i + 1 < count ? 2 : 0);
        m_buttons.push_back({ choices[i].result, choices[i].label, { left, buttonsTop, right, buttonsTop + kButtonHeight } });
    }
    m_height = buttonsTop + kButtonHeight + kPadding;
    m_textRect.right = width - kPadding;
}

// Needs m_height, so layout must have run before. The offset is held at 0 or more, so a box taller
// than the work area starts at its top and not above it.
Rect MessageBoxWindow::initialRect(HWND) const
{
    // Modal over the owner, but centred in the screen's work area as the handset does.
    Rect area = workArea();
    int width = std::min(kMaxWidth, screenSize().width - 16);
    return Rect::fromSize(area.left + (area.width() - width) / 2, area.top + std::max((area.height() - m_height) / 2, 0), width,
        m_height);
}

uint32_t MessageBoxWindow::extendedStyle() const
{
    return (m_type & (MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND)) ? uint32_t(WS_EX_TOPMOST) : 0u;
}

// Gives -1 for a point in the gaps or outside the buttons.
int MessageBoxWindow::buttonAt(Point client) const
{
    for (int i = 0; i < int(m_buttons.size()); ++i)
        if (m_buttons[i].rect.contains(client))
            return i;
    return -1;
}

void MessageBoxWindow::paintIcon(DC& dc) const
{
    // The icon bits are one value, not separate flags: warning (0x30) equals error (0x10) and
    // question (0x20) together, so it has to be compared whole.
    uint32_t icon = m_type & MB_ICONMASK;
    if (!icon)
        return;
    cairo_t* cr = dc.cairo();
    double x = kPadding, y = kCaptionHeight + kPadding, s = kIconSize;
    cairo_save(cr);
    WString mark = u"i";
    if (icon == MB_ICONWARNING) {
        cairo_move_to(cr, x + s / 2, y + 1);
        cairo_line_to(cr, x + s - 1, y + s - 2);
        cairo_line_to(cr, x + 1, y + s - 2);
        cairo_close_path(cr);
        setSource(cr, 0xF2B705);
        mark = u"!";
    } else {
        cairo_arc(cr, x + s / 2, y + s / 2, s / 2 - 1, 0, 2 * M_PI);
        setSource(cr, icon == MB_ICONERROR ? 0xC62828 : 0x0670A5);
        mark = icon == MB_ICONERROR ? u"×" : icon == MB_ICONQUESTION ? u"?" : u"i";
    }
    cairo_fill(cr);
    cairo_restore(cr);
    dc.setFont(Font::create({ u"Tahoma", -20, FW_BOLD }));
    dc.setTextColour(icon == MB_ICONWARNING ? 0x000000 : 0xFFFFFF);
    // The warning mark sits 4 pixels lower, where the triangle is wide enough to hold it.
    Rect markRect = Rect::fromSize(kPadding, kCaptionHeight + kPadding + (icon == MB_ICONWARNING ? 4 : 0), kIconSize, kIconSize);
    dc.drawText(mark, markRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void MessageBoxWindow::paint()
{
    DC dc = DC::beginPaint(*this);
    Rect all = clientRect();
    dc.fillRect(all, kFace);
    dc.fillRect({ 0, 0, all.right, kCaptionHeight }, kBorder);
    dc.frameRect(all, kBorder);
    dc.setFont(m_captionFont);
    dc.setTextColour(kCaptionText);
    Rect caption { kPadding, 0, all.right - kPadding, kCaptionHeight };
    dc.drawText(title(), caption, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    paintIcon(dc);
    dc.setFont(m_textFont);
    dc.setTextColour(kText);
    // A copy, because drawText can write to the rectangle it is given.
    Rect text = m_textRect;
    dc.drawText(m_text, text, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const Button& b = m_buttons[i];
        bool pressed = i == m_press.pressed();
        dc.fillRect(b.rect, pressed ? kButtonPressed : kButtonFace);
        dc.frameRect(b.rect, pressed ? kButtonPressed : kButtonEdge);
        dc.setTextColour(pressed ? 0xFFFFFF : kText);
        Rect label = b.rect;
        dc.drawText(b.label, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

LRESULT MessageBoxWindow::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_LBUTTONDOWN:
        m_press.down(*this, buttonAt(pointFromLParam(lParam)));
        return 0;
    case WM_LBUTTONUP:
        if (int clicked = m_press.up(*this, buttonAt(pointFromLParam(lParam))); clicked >= 0)
            endDialog(m_buttons[clicked].result);
        return 0;
    case WM_CAPTURECHANGED:
        m_press.cancel(*this);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            // MB_DEFBUTTON2 (0x0100) gives index 1, the second button. An index beyond the last
            // button falls back to the first.
            size_t preferred = (m_type & MB_DEFMASK) >> 8;
            endDialog(m_buttons[preferred < m_buttons.size() ? preferred : 0].result);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            // Yes/No and Abort/Retry/Ignore must be answered with a button.
            auto cancel = std::find_if(m_buttons.begin(), m_buttons.end(), [](const Button& b) { return b.result == IDCANCEL; });
            if (cancel != m_buttons.end())
                endDialog(IDCANCEL);
            else if (m_buttons.size() == 1)
                endDialog(m_buttons[0].result);
            // Handled even when nothing ended the box, so a Yes/No box stays open and Dialog
            // doesn't see the key.
            return 0;
        }
        break;
    case WM_COMMAND:
        if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL) {
            // The caption OK: as Escape.
            return windowProc(WM_KEYDOWN, VK_ESCAPE, 0);
        }
        break;
    case WM_CLOSE:
        return windowProc(WM_KEYDOWN, VK_ESCAPE, 0);
    // Breaks instead of returning, so that Dialog handles the new size too.
    case WM_SIZE:
        placeOnScreen();
        break;
    }
    return Dialog::windowProc(message, wParam, lParam);
}

int messageBox(HWND owner, const WString& text, const WString& caption, uint32_t type)
{
    MessageBoxWindow box(text, caption, type);
    return box.doModal(owner);
}
