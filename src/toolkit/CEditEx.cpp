/*
 * Reports pen-up and key presses to the parent, then passes every message on to the platform edit.
 * The notifications are posted and their outcome is not consulted, so the parent cannot hold input
 * back.
 */
#include "toolkit/CEditEx.h"

LRESULT CEditEx::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (parent()) {
        if (message == WM_LBUTTONUP)
            postMessage(parent()->handle(), WM_EDITEX_PENUP, WPARAM(handle().id), 0);
        else if (message == WM_KEYDOWN)
            postMessage(parent()->handle(), WM_EDITEX_KEYDOWN, wParam, LPARAM(handle().id));
    }
    return EditControl::windowProc(message, wParam, lParam);
}

bool CEditEx::reflectedColours(ControlColours& colours)
{
    if (!m_background)
        return false; // no brush yet: the parent answers
    colours.brush = m_background;
    colours.transparentText = true;
    return true;
}
