/*
 * Implements a text field, single or multi-line, over m_text and a TextLayout that mirrors it.
 * Typing, deleting and replaceSelection go through edit, which applies the limit, lays out the
 * result and takes it back if it does not fit; setText bypasses these checks. m_anchor and m_caret
 * span the selection, in UTF-16 units, and m_scroll shifts the layout within the margins. A change
 * to the text, font, mask or size must call relayout before scrollToCaret or painting, since both
 * read m_layout. Notifications are offered to reflectedCommand first, then sent to the parent.
 */
#include "platform/controls/EditControl.h"

#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>

namespace {

constexpr int kMargin = 2;
constexpr Colour kWindowColour = 0xFFFFFF;
constexpr Colour kDisabledText = 0x8C8C8C;
constexpr Colour kHighlight = 0x0670A5;
constexpr Colour kHighlightText = 0xFFFFFF;
constexpr Colour kCaretColour = 0x000000;
constexpr char16_t kDefaultPasswordChar = u'*';

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

WString withoutLineBreaks(const WString& text)
{
    std::u16string kept;
    for (char16_t unit : text.units())
        if (unit != u'\r' && unit != u'\n')
            kept += unit;
    return kept;
}

} // namespace

EditControl::EditControl() : m_font(Font::create({ u"Tahoma", -12 }))
{
    setFont(m_font);
}

EditControl::~EditControl() = default;

bool EditControl::create(uint32_t style, const Rect& rect, HWND parent, uint32_t id)
{
    if (style & ES_PASSWORD)
        m_passwordChar = kDefaultPasswordChar;
    return Window::create({ u"EDIT", u"", style | WS_CHILD, 0, rect, parent, id });
}

// Neither the limit nor fits applies here, and EN_CHANGE goes out even for the same text, so a
// handler that calls setText causes another EN_CHANGE.
void EditControl::setText(const WString& text)
{
    m_text = isMultiLine() ? text : withoutLineBreaks(text);
    m_anchor = m_caret = 0;
    m_scroll = {};
    relayout();
    invalidate();
    notify(EN_CHANGE);
}

void EditControl::setFont(const Font& font)
{
    m_font = font;
    m_lineHeight = m_font.cellHeight();
    relayout();
    scrollToCaret();
    invalidate();
}

int EditControl::lineCount() const
{
    return isMultiLine() ? m_layout.lineCount() : 1;
}

int EditControl::firstVisibleLine() const
{
    return isMultiLine() && m_lineHeight > 0 ? m_scroll.y / m_lineHeight : 0;
}

EditControl::Selection EditControl::selection() const
{
    return { std::min(m_anchor, m_caret), std::max(m_anchor, m_caret) };
}

// A negative start drops the selection and keeps the caret; a negative or too large end means the
// end of the text, so with 5 units (2, -1) selects 2 to 5. A start after the end is kept as it is:
// the caret then sits before the anchor and selection() orders them.
void EditControl::setSelection(int start, int end)
{
    if (start < 0) {
        moveCaret(m_caret, false);
        return;
    }
    int length = int(m_text.length());
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0, length);
    m_anchor = start;
    m_caret = end;
    scrollToCaret();
    invalidate();
}

void EditControl::replaceSelection(const WString& text)
{
    Selection s = selection();
    edit(s.start, s.end, text);
}

// Text already longer than a new limit is kept; edit alone enforces the limit, on the next
// insertion.
void EditControl::setLimit(int units)
{
    m_limit = units > 0 ? units : kDefaultEditLimit;
}

void EditControl::setPasswordChar(char16_t character)
{
    m_passwordChar = character;
    relayout();
    invalidate();
}

// Where the layout's (0, 0) falls in client coordinates; caretRect adds it and indexAt subtracts
// it, so drawing and hit-testing agree. A single line is centred vertically and ignores
// m_scroll.y.
Point EditControl::textOrigin() const
{
    if (isMultiLine())
        return { kMargin - m_scroll.x, kMargin - m_scroll.y };
    return { kMargin - m_scroll.x, (clientRect().height() - m_lineHeight) / 2 };
}

// At least 1, so a control narrower than its margins does not give the layout a zero or negative
// wrap width.
int EditControl::viewWidth() const
{
    return std::max(clientRect().width() - 2 * kMargin, 1);
}

int EditControl::viewHeight() const
{
    return std::max(clientRect().height() - 2 * kMargin, 1);
}

Rect EditControl::caretRect() const
{
    Point origin = textOrigin();
    return m_layout.caretRect(m_caret).translated(origin.x, origin.y);
}

void EditControl::relayout()
{
    WString shown = m_text;
    // One mask character per UTF-16 unit keeps layout indices equal to m_text indices, which
    // caret, selection and hit-testing rely on.
    if (m_passwordChar)
        shown = std::u16string(m_text.length(), m_passwordChar);
    m_layout.setText(shown, m_font, isMultiLine() ? Wrap::Words : Wrap::None, viewWidth(), m_lineHeight);
}

bool EditControl::fits() const
{
    // Without auto-scrolling the text may not grow beyond what the control shows.
    if (isMultiLine())
        return (style() & ES_AUTOVSCROLL) || m_layout.size().height <= viewHeight();
    return (style() & ES_AUTOHSCROLL) || m_layout.size().width <= viewWidth();
}

// Replaces the units between from and to, and returns false when the text is left as it was. With
// a limit of 10, 8 units of text and 3 of them selected, 5 are kept and 5 more fit, so an
// insertion of 7 is cut to 5.
bool EditControl::edit(int from, int to, WString inserted)
{
    if (!isMultiLine())
        inserted = withoutLineBreaks(inserted);
    int kept = int(m_text.length()) - (to - from);
    int room = m_limit - kept;
    bool truncated = int(inserted.length()) > room;
    if (truncated) {
        int cut = std::max(room, 0);
        if (cut > 0 && isHighSurrogate(inserted[cut - 1]))
            --cut; // never keep half of a pair
        inserted = inserted.substr(0, cut);
    }
    // Nothing to insert and nothing to remove: no EN_CHANGE, though a full control still reports
    // EN_MAXTEXT.
    if (inserted.empty() && from == to) {
        if (truncated)
            notify(EN_MAXTEXT);
        return false;
    }
    // fits measures m_layout, so the new text has to be laid out first, and the old one laid out
    // again on refusal.
    WString before = m_text;
    m_text = m_text.substr(0, from) + inserted + m_text.substr(to);
    relayout();
    if (!fits()) {
        m_text = before;
        relayout();
        notify(EN_MAXTEXT);
        return false;
    }
    m_anchor = m_caret = from + int(inserted.length());
    scrollToCaret();
    invalidate();
    // Text, caret and scroll are settled before anyone is notified, so a handler sees the finished
    // edit.
    if (truncated)
        notify(EN_MAXTEXT);
    notify(EN_CHANGE);
    return true;
}

void EditControl::moveCaret(int index, bool extend)
{
    m_caret = std::clamp(index, 0, int(m_text.length()));
    if (!extend)
        m_anchor = m_caret;
    scrollToCaret();
    invalidate();
}

void EditControl::scrollToCaret()
{
    Rect caret = m_layout.caretRect(m_caret);
    if (isMultiLine()) {
        if (caret.top < m_scroll.y)
            m_scroll.y = caret.top;
        else if (caret.bottom > m_scroll.y + viewHeight())
            m_scroll.y = caret.bottom - viewHeight();
        // Text that got shorter would otherwise leave the view scrolled past its last line.
        m_scroll.y = std::clamp(m_scroll.y, 0, std::max(m_layout.size().height - viewHeight(), 0));
        return;
    }
    // Sideways by a quarter of the width at a time, as the handset does, so typing at the
    // right edge does not scroll on every character.
    int step = std::max(viewWidth() / 4, 1);
    if (caret.left < m_scroll.x)
        m_scroll.x = std::max(caret.left - step, 0);
    else if (caret.left >= m_scroll.x + viewWidth())
        m_scroll.x = caret.left - viewWidth() + step;
    // The step is part of the upper bound so that the jump survives the clamp: at view width 100
    // and step 25, a caret at 100 on text 100 wide scrolls to 25, where a bound without the step
    // would pull it back to 1.
    m_scroll.x = std::clamp(m_scroll.x, 0, std::max(m_layout.size().width + 1 - viewWidth() + step, 0));
}

void EditControl::notify(uint16_t code)
{
    if (reflectedCommand(code) || !parent())
        return;
    sendMessage(parent()->handle(), WM_COMMAND, (WPARAM(code) << 16) | (id() & 0xFFFF), LPARAM(handle().id));
}

int EditControl::lineEnd(int line) const
{
    if (line + 1 >= m_layout.lineCount())
        return int(m_text.length());
    // Before the break (a CR LF pair or a wrapping space) that ends the line.
    return m_layout.previousPosition(m_layout.lineStart(line + 1));
}

int EditControl::indexAt(Point client) const
{
    Point origin = textOrigin();
    return m_layout.indexAt({ client.x - origin.x, client.y - origin.y });
}

void EditControl::typeCharacter(char16_t unit)
{
    Selection s = selection();
    if (unit == u'\b') {
        // An empty selection is widened back to the previous caret position, so a backspace
        // removes one step of the layout rather than one unit.
        if (s.start == s.end)
            s.start = m_layout.previousPosition(m_caret);
        edit(s.start, s.end, {});
        return;
    }
    if (unit == u'\r') {
        if (isMultiLine() && (style() & ES_WANTRETURN))
            edit(s.start, s.end, u"\r\n");
        return;
    }
    // A character outside the basic plane arrives as two messages; the first half waits here until
    // the second completes it. A second half on its own is dropped, and an ordinary character
    // discards a waiting first half.
    if (isHighSurrogate(unit)) {
        m_pendingHigh = unit;
        return;
    }
    if (isLowSurrogate(unit)) {
        if (m_pendingHigh)
            edit(s.start, s.end, std::u16string { m_pendingHigh, unit });
        m_pendingHigh = 0;
        return;
    }
    m_pendingHigh = 0;
    if (unit < 0x20 || unit == 0x7F)
        return; // other control characters are commands, not text
    edit(s.start, s.end, std::u16string(1, unit));
}

void EditControl::pressKey(uint32_t virtualKey)
{
    Selection s = selection();
    bool collapsed = s.start == s.end;
    int line = m_layout.lineOf(m_caret);
    switch (virtualKey) {
    case VK_LEFT:
        moveCaret(collapsed ? m_layout.previousPosition(m_caret) : s.start, false);
        break;
    case VK_RIGHT:
        moveCaret(collapsed ? m_layout.nextPosition(m_caret) : s.end, false);
        break;
    case VK_UP:
    case VK_DOWN: {
        if (!isMultiLine()) {
            pressKey(virtualKey == VK_UP ? VK_LEFT : VK_RIGHT);
            break;
        }
        Rect caret = m_layout.caretRect(m_caret);
        int target = line + (virtualKey == VK_UP ? -1 : 1);
        if (target < 0 || target >= m_layout.lineCount())
            break;
        moveCaret(m_layout.indexAt({ caret.left, caret.top + (target - line) * m_lineHeight + m_lineHeight / 2 }), false);
        break;
    }
    case VK_HOME:
        moveCaret(m_layout.lineStart(line), false);
        break;
    case VK_END:
        moveCaret(lineEnd(line), false);
        break;
    case VK_DELETE:
        edit(s.start, collapsed ? m_layout.nextPosition(m_caret) : s.end, {});
        break;
    }
}

void EditControl::paint()
{
    ControlColours colours;
    // The parent is asked only if the control itself supplied no colours; it can fill them in
    // through the pointer in wParam before sendMessage returns.
    if (!reflectedColours(colours) && parent())
        sendMessage(parent()->handle(), WM_CTLCOLOREDIT, WPARAM(&colours), LPARAM(handle().id));
    DC dc = DC::beginPaint(*this);
    Rect all = clientRect();
    dc.fillRect(all, colours.brush.value_or(kWindowColour));
    Point origin = textOrigin();
    if (!colours.transparentText && !m_text.empty()) {
        Size size = m_layout.size();
        dc.fillRect(Rect::fromSize(origin.x, origin.y, size.width, size.height), colours.textBackground);
    }
    dc.intersectClip(Rect { kMargin, 0, all.right - kMargin, all.bottom });
    // The selection shows only while the edit has the focus.
    Selection s = selection();
    TextLayout::Highlight highlight { s.start, s.end, kHighlight, kHighlightText };
    m_layout.draw(dc, origin, isEnabled() ? colours.text : kDisabledText, m_focused ? &highlight : nullptr);
    if (m_focused && s.start == s.end)
        dc.fillRect(caretRect(), kCaretColour);
}

LRESULT EditControl::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // A new width can change the wrapping and with it the caret's place, so the scroll is
        // worked out from the new layout.
        relayout();
        scrollToCaret();
        invalidate();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ENABLE:
        invalidate();
        return 0;
    case WM_SETFOCUS:
        m_focused = true;
        invalidate();
        notify(EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        m_selecting = false;
        invalidate();
        notify(EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        if (getFocus() != handle())
            setFocus(handle());
        moveCaret(indexAt(pointFromLParam(lParam)), false);
        m_selecting = true;
        setCapture(handle());
        return 0;
    case WM_MOUSEMOVE:
        if (m_selecting)
            moveCaret(indexAt(pointFromLParam(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        if (m_selecting) {
            m_selecting = false;
            if (getCapture() == handle())
                releaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        m_selecting = false;
        return 0;
    case WM_KEYDOWN:
        pressKey(uint32_t(wParam));
        return 0;
    case WM_CHAR:
        typeCharacter(char16_t(wParam));
        return 0;
    case WM_GETTEXTLENGTH:
        return LRESULT(m_text.length());
    case EM_GETSEL:
        return LRESULT(uint32_t(selection().start) | (uint32_t(selection().end) << 16));
    case EM_SETSEL:
        setSelection(int(wParam), int(lParam));
        return 0;
    case EM_GETLINECOUNT:
        return lineCount();
    case EM_LINEINDEX:
        // A negative line means the caret's line; EM_LINEFROMCHAR likewise takes a negative index
        // as the caret.
        return m_layout.lineStart(int(wParam) < 0 ? m_layout.lineOf(m_caret) : int(wParam));
    case EM_LINEFROMCHAR:
        return m_layout.lineOf(int(wParam) < 0 ? m_caret : int(wParam));
    case EM_LIMITTEXT:
        setLimit(int(wParam));
        return 0;
    case EM_GETLIMITTEXT:
        return m_limit;
    case EM_SETPASSWORDCHAR:
        setPasswordChar(char16_t(wParam));
        return 0;
    }
    return defaultProc(message, wParam, lParam);
}
