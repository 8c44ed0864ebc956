#!/usr/bin/python3
"""Draws every picture, bitmap and window outline of the program into png/, bitmap/ and
rgn/, the contact sheet of all of them, and the resource table of README.md.

Run it after changing the art: ./draw_pictures.py (needs pycairo). The build embeds the
files it writes; it never runs this program.

PNGs keep their alpha. Bitmaps are opaque 24-bit files: pixels meant to be left out when
drawn are magenta, everything else is composited over the colour the picture is drawn on,
so soft edges never show a magenta fringe.
"""

import math
import os
import struct
import sys
import zlib

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))

# The palette: white pages, light grey separators, one blue accent.
PAGE = 0xFFFFFF
SEPARATOR = 0xCCCCCC
FIELD = 0xF0F0F0
TRACK = 0xA8A8A8
PICKER = 0xF7F7F7
ACCENT = 0x0670A5
ACCENT_TOP = 0x2389C2
ACCENT_DEEP = 0x0B6294
ACCENT_LIFT = 0x3496CB
ACCENT_EDGE = 0x04557E
ACCENT_TINT = 0xD5E8F4
BAND = 0xE8F2F9
INK = 0x1E1E1E
MUTED = 0x8A8A8A
FAILED = 0xC13504
DONE = 0x2F8F46
MAGENTA = 0xFF00FF

# Rows 0..5 of each rounded corner: how far the outline stays in from the side.
CORNER_INSETS = [7, 5, 4, 3, 2, 1]


def rgb(colour):
    return ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0


def source(ctx, colour, alpha=1.0):
    ctx.set_source_rgba(*rgb(colour), alpha)


def vertical_gradient(y0, y1, top, bottom):
    gradient = cairo.LinearGradient(0, y0, 0, y1)
    gradient.add_color_stop_rgb(0, *rgb(top))
    gradient.add_color_stop_rgb(1, *rgb(bottom))
    return gradient


def rounded_path(ctx, x, y, w, h, r, left=True, right=True):
    """A rectangle path whose left and/or right corners are rounded."""
    ctx.new_sub_path()
    if right:
        ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
        ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    else:
        ctx.move_to(x + w, y)
        ctx.line_to(x + w, y + h)
    if left:
        ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
        ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    else:
        ctx.line_to(x, y + h)
        ctx.line_to(x, y)
    ctx.close_path()


# --- the button faces every screen shares ---------------------------------------------

def accent_face(ctx, x, y, w, h, pressed, r=5, left=True, right=True):
    """The blue button. Its mean tone keeps both white and near-black labels readable
    (the message box and the progress popup label the same pictures differently); the
    pressed face is sunk: darker at the top with an inner shadow."""
    rounded_path(ctx, x + 0.5, y + 0.5, w - 1, h - 1, r, left, right)
    if pressed:
        ctx.set_source(vertical_gradient(y, y + h, ACCENT_DEEP, ACCENT_LIFT))
    else:
        ctx.set_source(vertical_gradient(y, y + h, ACCENT_TOP, ACCENT))
    ctx.fill_preserve()
    source(ctx, ACCENT_EDGE)
    ctx.set_line_width(1)
    ctx.stroke()
    ctx.save()
    rounded_path(ctx, x + 1, y + 1, w - 2, h - 2, max(r - 1, 1), left, right)
    ctx.clip()
    if pressed:
        source(ctx, 0x000000, 0.28)
        ctx.rectangle(x, y + 1, w, 2)
    else:
        source(ctx, 0xFFFFFF, 0.35)
        ctx.rectangle(x, y + 1, w, 1)
    ctx.fill()
    ctx.restore()


def light_face(ctx, x, y, w, h, state, r=4, left=True, right=True):
    """The pale button and field box: dark labels in every state; pressed turns blue-tinted
    and sunk, disabled fades."""
    rounded_path(ctx, x + 0.5, y + 0.5, w - 1, h - 1, r, left, right)
    if state == "pressed":
        ctx.set_source(vertical_gradient(y, y + h, 0xBFDBEE, ACCENT_TINT))
        edge = ACCENT
    elif state == "disabled":
        source(ctx, PICKER)
        edge = 0xDDDDDD
    else:
        ctx.set_source(vertical_gradient(y, y + h, 0xFFFFFF, 0xEDEDED))
        edge = TRACK
    ctx.fill_preserve()
    source(ctx, edge)
    ctx.set_line_width(1)
    ctx.stroke()
    if state == "pressed":
        ctx.save()
        rounded_path(ctx, x + 1, y + 1, w - 2, h - 2, max(r - 1, 1), left, right)
        ctx.clip()
        source(ctx, ACCENT_EDGE, 0.25)
        ctx.rectangle(x, y + 1, w, 2)
        ctx.fill()
        ctx.restore()


def field_face(ctx, x, y, w, h, r=4):
    rounded_path(ctx, x + 0.5, y + 0.5, w - 1, h - 1, r)
    source(ctx, FIELD)
    ctx.fill_preserve()
    source(ctx, SEPARATOR)
    ctx.set_line_width(1)
    ctx.stroke()


# --- glyphs ----------------------------------------------------------------------------

def chevron(ctx, cx, cy, size, direction, colour, width=2.0):
    """An open arrow head pointing left, right, up or down."""
    dx, dy = {"left": (-1, 0), "right": (1, 0), "up": (0, -1), "down": (0, 1)}[direction]
    half = size / 2.0
    tip = (cx + dx * half / 2, cy + dy * half / 2)
    if dx:
        a = (cx - dx * half / 2, cy - half)
        b = (cx - dx * half / 2, cy + half)
    else:
        a = (cx - half, cy - dy * half / 2)
        b = (cx + half, cy - dy * half / 2)
    ctx.move_to(*a)
    ctx.line_to(*tip)
    ctx.line_to(*b)
    source(ctx, colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def triangle(ctx, cx, cy, size, direction, colour):
    dy = -1 if direction == "up" else 1
    ctx.move_to(cx - size, cy - dy * size / 2)
    ctx.line_to(cx + size, cy - dy * size / 2)
    ctx.line_to(cx, cy + dy * size / 2)
    ctx.close_path()
    source(ctx, colour)
    ctx.fill()


def arrow(ctx, cx, cy, length, direction, colour, width=2.0):
    """A shaft with a head: left, right or up."""
    dx, dy = {"left": (-1, 0), "right": (1, 0), "up": (0, -1)}[direction]
    half = length / 2.0
    ctx.move_to(cx - dx * half, cy - dy * half)
    ctx.line_to(cx + dx * half, cy + dy * half)
    source(ctx, colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()
    chevron(ctx, cx + dx * half * 0.55, cy + dy * half * 0.55, length * 0.75, direction, colour, width)


def plus(ctx, cx, cy, size, colour, width=2.5, vertical=True):
    ctx.move_to(cx - size / 2, cy)
    ctx.line_to(cx + size / 2, cy)
    if vertical:
        ctx.move_to(cx, cy - size / 2)
        ctx.line_to(cx, cy + size / 2)
    source(ctx, colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def cross(ctx, cx, cy, size, colour, width=2.2):
    h = size / 2
    ctx.move_to(cx - h, cy - h)
    ctx.line_to(cx + h, cy + h)
    ctx.move_to(cx + h, cy - h)
    ctx.line_to(cx - h, cy + h)
    source(ctx, colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def tick(ctx, cx, cy, size, colour, width=2.6):
    ctx.move_to(cx - size * 0.45, cy + size * 0.02)
    ctx.line_to(cx - size * 0.12, cy + size * 0.32)
    ctx.line_to(cx + size * 0.45, cy - size * 0.30)
    source(ctx, colour)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def disc(ctx, cx, cy, r, colour, alpha=1.0):
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    source(ctx, colour, alpha)
    ctx.fill()


def hline(ctx, x0, x1, y, colour, alpha=1.0):
    ctx.rectangle(x0, y, x1 - x0, 1)
    source(ctx, colour, alpha)
    ctx.fill()


def soft_shadow(ctx, x, y, w, rows, strength=0.16):
    for i in range(rows):
        hline(ctx, x, x + w, y + i, 0x000000, strength * (rows - i) / rows)


# --- the pictures, one function each ---------------------------------------------------
# Each takes a Cairo context on a transparent surface of the picture's size.

def button_accent(pressed, left=True, right=True, r=5):
    return lambda ctx, w, h: accent_face(ctx, 0, 0, w, h, pressed, r, left, right)


def button_light(state, r=4):
    return lambda ctx, w, h: light_face(ctx, 0, 0, w, h, state, r)


def choice_box(pressed):
    def draw(ctx, w, h):
        light_face(ctx, 0, 0, w, h, "pressed" if pressed else "normal")
        shift = 1 if pressed else 0
        hline(ctx, w - 30, w - 29, 6, SEPARATOR)
        ctx.rectangle(w - 30, 6, 1, h - 12)
        source(ctx, SEPARATOR)
        ctx.fill()
        chevron(ctx, w - 15, h / 2 + shift, 10, "down", ACCENT, 2.2)
    return draw


def field_frame(ctx, w, h):
    field_face(ctx, 0, 0, w, h)


def field_frame_top(ctx, w, h):
    ctx.save()
    ctx.rectangle(0, 0, w, h)
    ctx.clip()
    field_face(ctx, 0, 0, w, h + 8)
    ctx.restore()


def field_frame_bottom(ctx, w, h):
    ctx.save()
    ctx.rectangle(0, 0, w, h)
    ctx.clip()
    field_face(ctx, 0, -8, w, h + 8)
    ctx.restore()


def field_frame_middle(ctx, w, h):
    source(ctx, FIELD)
    ctx.paint()
    ctx.rectangle(0, 0, 1, h)
    ctx.rectangle(w - 1, 0, 1, h)
    source(ctx, SEPARATOR)
    ctx.fill()


def pill_button(colour, glyph, pressed):
    """The add and remove buttons of list rows."""
    def draw(ctx, w, h):
        pw, ph = w - 8, h - 14
        x, y = 4, 7
        if pressed:
            rounded_path(ctx, x - 1, y - 1, pw + 2, ph + 2, ph / 2 + 1)
            source(ctx, PAGE)
            ctx.fill()
        rounded_path(ctx, x + 0.5, y + 0.5, pw - 1, ph - 1, ph / 2 - 0.5)
        if pressed:
            source(ctx, colour)
            ctx.fill_preserve()
            source(ctx, 0x000000, 0.25)
            ctx.set_line_width(1)
            ctx.stroke()
        else:
            source(ctx, PAGE)
            ctx.fill_preserve()
            source(ctx, colour)
            ctx.set_line_width(1.5)
            ctx.stroke()
        mark = PAGE if pressed else colour
        plus(ctx, w / 2, h / 2 + (1 if pressed else 0), 12, mark, 2.6, vertical=(glyph == "+"))
    return draw


def status_before(ctx, w, h):
    cx, cy = w / 2, h / 2
    ctx.arc(cx, cy, 11.5, 0, 2 * math.pi)
    source(ctx, PAGE)
    ctx.fill_preserve()
    source(ctx, MUTED)
    ctx.set_line_width(2)
    ctx.stroke()
    ctx.move_to(cx, cy - 6.5)
    ctx.line_to(cx, cy)
    ctx.line_to(cx + 5, cy + 3)
    ctx.set_line_width(2)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def status_disc(colour, glyph):
    def draw(ctx, w, h):
        cx, cy = w / 2, h / 2
        ctx.arc(cx, cy, 12.5, 0, 2 * math.pi)
        ctx.set_source(vertical_gradient(1, h - 1, lighten(colour, 0.25), colour))
        ctx.fill()
        glyph(ctx, cx, cy)
    return draw


def lighten(colour, amount):
    r, g, b = rgb(colour)
    mix = [int(round((c + (1 - c) * amount) * 255)) for c in (r, g, b)]
    return (mix[0] << 16) | (mix[1] << 8) | mix[2]


def glyph_sending(ctx, cx, cy):
    arrow(ctx, cx, cy, 13, "up", PAGE, 2.6)


def glyph_failed(ctx, cx, cy):
    cross(ctx, cx, cy, 10, PAGE, 2.8)


def glyph_done(ctx, cx, cy):
    tick(ctx, cx, cy, 15, PAGE, 2.8)


def login_mark(ctx, w, h):
    """A key: the site has a stored login."""
    source(ctx, ACCENT)
    ctx.set_line_width(2.2)
    ctx.arc(6.5, 10, 4.2, 0, 2 * math.pi)
    ctx.stroke()
    ctx.move_to(10.7, 10)
    ctx.line_to(18.5, 10)
    ctx.move_to(15.5, 10)
    ctx.line_to(15.5, 14)
    ctx.move_to(18, 10)
    ctx.line_to(18, 13)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def close_button(pressed):
    def draw(ctx, w, h):
        if pressed:
            rounded_path(ctx, 2.5, 0.5, w - 5, h - 1, 5)
            source(ctx, ACCENT)
            ctx.fill()
        cross(ctx, w / 2, h / 2, 9, PAGE if pressed else 0x6E6E6E, 2.2)
    return draw


def list_row(kind):
    """Rows of the drop-down lists: framed white, blue when selected."""
    def draw(ctx, w, h):
        if kind == "selected":
            ctx.set_source(vertical_gradient(0, h, ACCENT_TOP, ACCENT))
        elif kind == "pressed":
            ctx.set_source(vertical_gradient(0, h, ACCENT_DEEP, ACCENT))
        elif kind == "tint":
            source(ctx, ACCENT_TINT)
        else:
            source(ctx, PAGE)
        ctx.paint()
        ctx.rectangle(0, 0, 1, h)
        ctx.rectangle(w - 1, 0, 1, h)
        source(ctx, TRACK)
        ctx.fill()
    return draw


def strip_top(ctx, w, h):
    hline(ctx, 0, w, 0, TRACK)
    if h > 1:
        ctx.rectangle(0, 1, w, h - 1)
        source(ctx, PAGE)
        ctx.fill()
        ctx.rectangle(0, 1, 1, h - 1)
        ctx.rectangle(w - 1, 1, 1, h - 1)
        source(ctx, TRACK)
        ctx.fill()


def strip_bottom(ctx, w, h):
    """The lower edge of a drop-down: a closing line and a soft shadow below it."""
    hline(ctx, 0, w, 0, TRACK)
    soft_shadow(ctx, 1, 1, w - 2, h - 1)


def rounded_strip(top):
    """The month list's ends: rounded corners, white inside, and a shadow below the
    bottom one."""
    def draw(ctx, w, h):
        if top:
            rounded_path(ctx, 0.5, 0.5, w - 1, h + 8, 4)
        else:
            soft_shadow(ctx, 3, h - 5, w - 6, 5, 0.18)
            rounded_path(ctx, 0.5, -8.5, w - 1, h - 5 + 8, 4)
        source(ctx, PAGE)
        ctx.fill_preserve()
        source(ctx, TRACK)
        ctx.set_line_width(1)
        ctx.stroke()
    return draw


def title_bar(ctx, w, h):
    source(ctx, PAGE)
    ctx.paint()
    ctx.rectangle(0, 0, w, 2)
    source(ctx, ACCENT)
    ctx.fill()
    hline(ctx, 0, w, h - 1, SEPARATOR)


def back_button(pressed):
    def draw(ctx, w, h):
        source(ctx, PAGE)
        ctx.paint()
        if pressed:
            accent_face(ctx, 2, 3, w - 4, h - 6, True)
        else:
            light_face(ctx, 2, 3, w - 4, h - 6, "normal")
        shift = 1 if pressed else 0
        arrow(ctx, w / 2, h / 2 + shift, 18, "left", PAGE if pressed else ACCENT, 2.6)
    return draw


def highlight(ctx, w, h):
    ctx.set_source(vertical_gradient(0, h, ACCENT_TOP, ACCENT))
    ctx.paint()


def progress_track(ctx, w, h):
    source(ctx, PAGE)
    ctx.paint()
    rounded_path(ctx, 0.5, 0.5, w - 1, h - 1, 2)
    source(ctx, FIELD)
    ctx.fill_preserve()
    source(ctx, SEPARATOR)
    ctx.set_line_width(1)
    ctx.stroke()


def progress_fill(ctx, w, h):
    ctx.set_source(vertical_gradient(0, h, lighten(ACCENT, 0.35), ACCENT))
    ctx.paint()


def emblem(ctx, w, h):
    """The program's emblem on message boxes and the progress popup: a photo with an
    arrow leaving it."""
    source(ctx, PAGE)
    ctx.paint()
    emblem_mark(ctx, w, h)


def emblem_mark(ctx, w, h):
    """The emblem without the page behind it (the application's icon draws it on clear)."""
    rounded_path(ctx, 1.5, 1.5, w - 3, h - 3, 6)
    ctx.set_source(vertical_gradient(0, h, ACCENT_TOP, ACCENT))
    ctx.fill()
    rounded_path(ctx, 6.5, 9.5, 16, 14, 2)
    source(ctx, PAGE)
    ctx.set_line_width(1.6)
    ctx.stroke()
    ctx.move_to(8, 22)
    ctx.line_to(12.5, 16)
    ctx.line_to(15.5, 19.5)
    ctx.line_to(17.5, 17.5)
    ctx.line_to(21, 22)
    ctx.close_path()
    source(ctx, PAGE)
    ctx.fill()
    disc(ctx, 18.5, 13.2, 1.6, PAGE)
    arrow(ctx, 24.5, 12, 11, "up", PAGE, 2.0)


def box_background(title_band):
    """Message box and progress popup: a white panel in the exact outline of its region,
    with a tinted title band."""
    def draw(ctx, w, h):
        mask = outline_mask(w, h)
        paint_mask(ctx, mask, lambda x, y: BAND if y < title_band else PAGE)
        hline_masked(ctx, mask, title_band, SEPARATOR)
        paint_outline(ctx, mask, TRACK)
    return draw


def knob(ctx, w, h):
    cx, cy = w / 2, h / 2
    disc(ctx, cx, cy + 1, 12.5, 0x000000, 0.18)
    gradient = cairo.RadialGradient(cx - 4, cy - 4, 1, cx, cy, 12)
    gradient.add_color_stop_rgb(0, *rgb(lighten(ACCENT, 0.45)))
    gradient.add_color_stop_rgb(1, *rgb(ACCENT))
    ctx.arc(cx, cy, 11.5, 0, 2 * math.pi)
    ctx.set_source(gradient)
    ctx.fill_preserve()
    source(ctx, PAGE)
    ctx.set_line_width(1.5)
    ctx.stroke()
    disc(ctx, cx, cy, 3, PAGE, 0.9)


def dial(ctx, w, h):
    """The jog wheel's half ring; the knob travels along its middle, 55 pixels out."""
    source(ctx, PICKER)
    ctx.paint()
    cx, cy = 98, 100
    ctx.arc(cx, cy, 69, math.pi, 2 * math.pi)
    ctx.arc_negative(cx, cy, 41, 2 * math.pi, math.pi)
    ctx.close_path()
    ctx.set_source(vertical_gradient(30, 100, PAGE, 0xEDEDED))
    ctx.fill_preserve()
    source(ctx, SEPARATOR)
    ctx.set_line_width(1)
    ctx.stroke()
    for d in range(-17, 18):
        angle = math.radians(90 - 5 * d)
        x, y = cx + math.cos(angle) * 55, cy - math.sin(angle) * 55
        disc(ctx, x, y, 1.6 if d % 6 == 0 else 1.0, 0xB0B0B0)
    plus(ctx, cx - 55, cy - 8, 9, MUTED, 2.0, vertical=False)
    plus(ctx, cx + 55, cy - 8, 9, MUTED, 2.0)


def date_background(title_h, week_h, footer_y):
    def draw(ctx, w, h):
        source(ctx, PAGE)
        ctx.paint()
        hline(ctx, 0, w, title_h, SEPARATOR)
        ctx.rectangle(0, title_h + 1, w, week_h)
        source(ctx, PICKER)
        ctx.fill()
        hline(ctx, 0, w, title_h + 1 + week_h, SEPARATOR)
        if footer_y:
            hline(ctx, 10, w - 10, footer_y, SEPARATOR)
        hline(ctx, 0, w, h - 1, SEPARATOR)
    return draw


def day_marker(ctx, w, h):
    rounded_path(ctx, 1, 1, w - 2, h - 2, 4)
    source(ctx, ACCENT)
    ctx.set_line_width(2)
    ctx.stroke()


def year_panel(ctx, w, h):
    soft_shadow(ctx, 3, h - 3, w - 6, 3, 0.2)
    rounded_path(ctx, 0.5, 0.5, w - 1, h - 4, 5)
    source(ctx, PAGE)
    ctx.fill_preserve()
    source(ctx, TRACK)
    ctx.set_line_width(1)
    ctx.stroke()


def year_box(ctx, w, h):
    accent_face(ctx, 0, 0, w, h, False, 4)


def scroll_track(ctx, w, h):
    source(ctx, PAGE)
    ctx.paint()
    rounded_path(ctx, 1.5, 0.5, w - 3, h - 1, 2)
    source(ctx, 0xE6E6E6)
    ctx.fill_preserve()
    source(ctx, SEPARATOR)
    ctx.set_line_width(1)
    ctx.stroke()


def thumb_row(colour):
    def draw(ctx, w, h):
        source(ctx, colour)
        ctx.paint()
    return draw


def round_step(direction, pressed):
    """The time picker's step buttons: a round key with an arrow."""
    def draw(ctx, w, h):
        cx, cy = w / 2, h / 2
        ctx.arc(cx, cy, w / 2 - 1, 0, 2 * math.pi)
        if pressed:
            ctx.set_source(vertical_gradient(0, h, ACCENT_DEEP, ACCENT_LIFT))
        else:
            ctx.set_source(vertical_gradient(0, h, PAGE, 0xEDEDED))
        ctx.fill_preserve()
        source(ctx, ACCENT_EDGE if pressed else TRACK)
        ctx.set_line_width(1)
        ctx.stroke()
        chevron(ctx, cx + (1 if direction == "right" else -1), cy + (1 if pressed else 0), 12,
                direction, PAGE if pressed else ACCENT, 2.6)
    return draw


def month_step(direction, pressed):
    """Previous and next month: a bare chevron that fills blue while pressed."""
    def draw(ctx, w, h):
        if pressed:
            rounded_path(ctx, 2.5, 2.5, w - 5, h - 5, 5)
            source(ctx, ACCENT)
            ctx.fill()
        chevron(ctx, w / 2, h / 2 + (1 if pressed else 0), 14, direction,
                PAGE if pressed else ACCENT, 2.8)
    return draw


def year_step(direction, pressed):
    def draw(ctx, w, h):
        if pressed:
            accent_face(ctx, 0, 0, w, h, True, 4)
        else:
            light_face(ctx, 0, 0, w, h, "normal")
        triangle(ctx, w / 2, h / 2 + (1 if pressed else 0), 7, direction, PAGE if pressed else ACCENT)
    return draw


def key_face(down):
    """Labelled picker keys and the hour and minute tabs: pale with a dark label, blue with
    a white one while pressed or on."""
    def draw(ctx, w, h):
        if down:
            accent_face(ctx, 0, 0, w, h, True, 5)
        else:
            light_face(ctx, 0, 0, w, h, "normal", 5)
    return draw


# --- region outlines ---------------------------------------------------------------------

def outline_rows(w, h):
    """Half-open horizontal spans of the rounded rectangle, merged into bands: six rows at
    the top, one band between the corners, six rows at the bottom."""
    n = len(CORNER_INSETS)
    rects = [(inset, y, w - inset, y + 1) for y, inset in enumerate(CORNER_INSETS)]
    rects.append((0, n, w, h - n))
    rects += [(inset, h - 1 - y, w - inset, h - y) for y, inset in reversed(list(enumerate(CORNER_INSETS)))]
    return rects


def region_bytes(w, h):
    rects = outline_rows(w, h)
    data = struct.pack("<IIII4i", 32, 1, len(rects), 16 * len(rects), 0, 0, w, h)
    for r in rects:
        data += struct.pack("<4i", *r)
    return struct.pack("<i", len(data)) + data


def outline_mask(w, h):
    inside = [[False] * w for _ in range(h)]
    for left, top, right, bottom in outline_rows(w, h):
        for y in range(top, bottom):
            for x in range(left, right):
                inside[y][x] = True
    return inside


def set_pixel(ctx, x, y, colour):
    ctx.rectangle(x, y, 1, 1)
    source(ctx, colour)
    ctx.fill()


def paint_mask(ctx, mask, colour_at):
    for y, row in enumerate(mask):
        spans = []
        x = 0
        while x < len(row):
            if row[x]:
                start = x
                while x < len(row) and row[x] and colour_at(x, y) == colour_at(start, y):
                    x += 1
                spans.append((start, x, colour_at(start, y)))
            else:
                x += 1
        for start, end, colour in spans:
            ctx.rectangle(start, y, end - start, 1)
            source(ctx, colour)
            ctx.fill()


def hline_masked(ctx, mask, y, colour):
    row = mask[y]
    xs = [x for x, inside in enumerate(row) if inside]
    ctx.rectangle(xs[0], y, xs[-1] - xs[0] + 1, 1)
    source(ctx, colour)
    ctx.fill()


def paint_outline(ctx, mask, colour):
    """One-pixel border on every inside pixel beside an outside one, so the border follows
    the window's region exactly and stays one pixel thin along the corner steps."""
    h, w = len(mask), len(mask[0])

    def inside(x, y):
        return 0 <= x < w and 0 <= y < h and mask[y][x]

    for y in range(h):
        for x in range(w):
            if mask[y][x] and not all(inside(x + dx, y + dy) for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))):
                set_pixel(ctx, x, y, colour)


# --- the table of every resource -------------------------------------------------------
# kind, number, width, height, drawing, what it shows, where it is used
# Bitmaps also say what they are drawn on: "key" for magenta-keyed copies (with the colour
# their soft edges blend into), or "opaque".

P, B = "PNG", "BMP"
TABLE = []


def png(number, w, h, draw, shows, used):
    TABLE.append(dict(kind=P, number=number, w=w, h=h, draw=draw, shows=shows, used=used))


def bmp(number, w, h, draw, shows, used, key=None):
    TABLE.append(dict(kind=B, number=number, w=w, h=h, draw=draw, shows=shows, used=used, key=key))


# Home screen and file rows
png(134, 53, 43, pill_button(ACCENT, "+", False), "add button, normal", "home rows in adding mode")
png(137, 53, 43, pill_button(ACCENT, "+", True), "add button, pressed", "home rows in adding mode")
png(135, 53, 43, pill_button(FAILED, "-", False), "remove/delete button, normal", "home rows, file rows, reservation rows")
png(136, 53, 43, pill_button(FAILED, "-", True), "remove/delete button, pressed", "home rows, file rows, reservation rows")
png(1139, 20, 20, login_mark, "login stored mark (a key)", "home rows")
bmp(132, 240, 50, highlight, "selected row, portrait", "home rows, file rows", "opaque")
bmp(138, 400, 46, highlight, "selected row, landscape", "home rows, file rows", "opaque")

# Upload states
png(187, 28, 28, status_before, "file waiting (UFS_BEFORE)", "upload detail rows")
png(188, 28, 28, status_disc(ACCENT, glyph_sending), "file sending (UFS_NOW)", "upload detail rows")
png(189, 28, 28, status_disc(FAILED, glyph_failed), "file failed (UFS_FAILED)", "upload detail rows, history")
png(190, 28, 28, status_disc(DONE, glyph_done), "file sent (UFS_DONE)", "upload detail rows, history")
bmp(191, 198, 9, progress_track, "progress bar track, portrait", "upload detail", "opaque")
bmp(249, 360, 9, progress_track, "progress bar track, landscape", "upload detail", "opaque")
bmp(192, 1, 7, progress_fill, "progress bar fill (stretched)", "upload detail", "opaque")

# Fields of the login screen and the editor rows
png(144, 220, 33, field_frame, "one-line field frame, portrait", "login edits, editor text rows")
png(202, 380, 33, field_frame, "one-line field frame, landscape", "login edits, editor text rows")
png(145, 220, 5, field_frame_top, "note frame top, portrait", "editor note row")
bmp(159, 220, 1, field_frame_middle, "note frame middle (stretched), portrait", "editor note row", "opaque")
png(147, 220, 5, field_frame_bottom, "note frame bottom, portrait", "editor note row")
png(219, 380, 5, field_frame_top, "note frame top, landscape", "editor note row")
bmp(221, 380, 1, field_frame_middle, "note frame middle (stretched), landscape", "editor note row", "opaque")
png(220, 380, 5, field_frame_bottom, "note frame bottom, landscape", "editor note row")
png(165, 157, 33, choice_box(False), "choice box, normal, portrait", "editor album and privacy rows")
png(166, 157, 33, choice_box(True), "choice box, pressed, portrait", "editor album and privacy rows")
png(222, 315, 33, choice_box(False), "choice box, normal, landscape", "editor album and privacy rows")
png(223, 315, 33, choice_box(True), "choice box, pressed, landscape", "editor album and privacy rows")

# The editor's drop-down lists
png(162, 165, 32, list_row("normal"), "list row, portrait", "editor album and privacy popups")
png(161, 165, 32, list_row("selected"), "list row selected, portrait", "editor album and privacy popups")
png(163, 165, 32, list_row("tint"), "list row, third slot (never drawn), portrait", "editor album and privacy popups")
png(226, 321, 32, list_row("normal"), "list row, landscape", "editor album and privacy popups")
png(224, 321, 32, list_row("selected"), "list row selected, landscape", "editor album and privacy popups")
png(228, 321, 32, list_row("tint"), "list row, third slot (never drawn), landscape", "editor album and privacy popups")
png(218, 165, 1, strip_top, "popup top strip, portrait", "editor album and privacy popups")
png(160, 165, 8, strip_bottom, "popup bottom strip, portrait", "editor album and privacy popups")
png(225, 321, 1, strip_top, "popup top and bottom strip, landscape", "editor album and privacy popups")

# Choice boxes and drop-downs of the settings and reservation screens
png(167, 220, 33, choice_box(False), "choice box, normal, portrait", "upload settings, reservation destination")
png(168, 220, 33, choice_box(True), "choice box, pressed, portrait", "upload settings, reservation destination")
png(175, 262, 33, choice_box(False), "choice box, normal, landscape", "upload settings, reservation destination")
png(176, 262, 33, choice_box(True), "choice box, pressed, landscape", "upload settings, reservation destination")
png(170, 226, 32, list_row("normal"), "list row, portrait", "image size and destination popups")
png(169, 226, 32, list_row("selected"), "list row selected, portrait", "image size and destination popups")
png(171, 226, 32, list_row("tint"), "list row, third slot (never drawn), portrait", "image size popup")
png(178, 268, 32, list_row("normal"), "list row, landscape", "image size and destination popups")
png(177, 268, 32, list_row("selected"), "list row selected, landscape", "image size and destination popups")
png(179, 268, 32, list_row("tint"), "list row, third slot (never drawn), landscape", "image size popup")
png(240, 226, 1, strip_top, "popup top strip, portrait", "image size and destination popups")
png(164, 226, 8, strip_bottom, "popup bottom strip, portrait", "image size and destination popups")
png(241, 268, 1, strip_top, "popup top strip, landscape", "image size and destination popups")
png(174, 268, 8, strip_bottom, "popup bottom strip, landscape", "image size and destination popups")
png(1200, 115, 34, button_light("normal"), "time/date button, normal", "reservation form")
png(198, 115, 34, button_light("pressed"), "time/date button, pressed", "reservation form")
png(199, 115, 34, button_light("disabled"), "time/date button, disabled", "reservation form")

# Title bar and the Options back button
bmp(131, 240, 42, title_bar, "title bar, portrait", "main frame, options menu", "opaque")
bmp(140, 400, 47, title_bar, "title bar, landscape", "main frame, options menu", "opaque")
bmp(251, 55, 36, back_button(False), "menu/back button, normal", "main frame title bar, options menu", "opaque")
bmp(250, 55, 36, back_button(True), "menu/back button, pressed", "main frame title bar, options menu", "opaque")

# Message box and upload progress popup
png(1201, 218, 194, box_background(34), "tall box background, portrait", "message box, progress popup")
png(140, 218, 142, box_background(34), "short box background, portrait", "message box")
png(138, 218, 228, box_background(34), "three-button box background, portrait", "progress popup (uploaded, failed)")
png(230, 251, 182, box_background(34), "tall box background, landscape", "message box, progress popup")
png(231, 251, 152, box_background(34), "short box background, landscape", "message box")
png(243, 28, 23, close_button(False), "close button, normal", "message box")
png(244, 28, 23, close_button(True), "close button, pressed", "message box")
png(142, 205, 31, button_accent(False), "wide button, normal, portrait", "message box OK, progress popup")
png(141, 205, 31, button_accent(True), "wide button, pressed, portrait", "message box OK, progress popup")
png(233, 237, 31, button_accent(False), "wide button, normal, landscape", "message box OK, progress popup")
png(232, 237, 31, button_accent(True), "wide button, pressed, landscape", "message box OK, progress popup")
png(1203, 103, 31, button_accent(False, right=False), "left half button, normal, portrait", "message box Yes, progress popup")
png(143, 103, 31, button_accent(True, right=False), "left half button, pressed, portrait", "message box Yes, progress popup")
png(235, 119, 31, button_accent(False, right=False), "left half button, normal, landscape", "message box Yes, progress popup")
png(234, 119, 31, button_accent(True, right=False), "left half button, pressed, landscape", "message box Yes, progress popup")
png(146, 102, 31, button_accent(False, left=False), "right half button, normal, portrait", "message box No, progress popup")
png(1202, 102, 31, button_accent(True, left=False), "right half button, pressed, portrait", "message box No, progress popup")
png(237, 118, 31, button_accent(False, left=False), "right half button, normal, landscape", "message box No, progress popup")
png(236, 118, 31, button_accent(True, left=False), "right half button, pressed, landscape", "message box No, progress popup")
bmp(136, 32, 32, emblem, "the program's emblem", "message box icon, progress popup picture", "opaque")
bmp(135, 198, 9, progress_track, "progress bar track, portrait", "progress popup", "opaque")
bmp(229, 231, 9, progress_track, "progress bar track, landscape", "progress popup", "opaque")
bmp(147, 1, 7, progress_fill, "progress bar fill column", "progress popup", "opaque")

# Time picker
bmp(1144, 200, 100, dial, "jog wheel dial", "time picker", "opaque")
png(201, 27, 27, knob, "jog wheel knob", "time picker")
bmp(202, 61, 36, key_face(False), "AM/PM key, normal, portrait", "time picker", PICKER)
bmp(1300, 61, 36, key_face(True), "AM/PM key, pressed, portrait", "time picker", PICKER)
bmp(1134, 46, 36, key_face(False), "AM/PM key, normal, landscape", "time picker", PICKER)
bmp(1135, 46, 36, key_face(True), "AM/PM key, pressed, landscape", "time picker", PICKER)
bmp(195, 32, 32, round_step("right", False), "step up key, normal", "time picker", PICKER)
bmp(1239, 32, 32, round_step("right", True), "step up key, pressed", "time picker", PICKER)
bmp(1136, 32, 32, round_step("left", False), "step down key, normal", "time picker", PICKER)
bmp(1137, 32, 32, round_step("left", True), "step down key, pressed", "time picker", PICKER)
bmp(1199, 80, 36, key_face(False), "Done key, normal", "time picker", PICKER)
bmp(133, 80, 36, key_face(True), "Done key, pressed", "time picker", PICKER)
bmp(194, 63, 33, key_face(False), "hour/minute tab, off, portrait", "time picker", PICKER)
bmp(141, 63, 33, key_face(True), "hour/minute tab, on, portrait", "time picker", PICKER)
bmp(1142, 43, 33, key_face(False), "hour/minute tab, off, landscape", "time picker", PICKER)
bmp(1143, 43, 33, key_face(True), "hour/minute tab, on, landscape", "time picker", PICKER)

# Date picker, month list, year spinner
png(217, 240, 250, date_background(46, 31, 219), "date picker background, portrait", "date picker")
png(216, 240, 188, date_background(35, 22, 0), "date picker background, landscape", "date picker")
bmp(197, 31, 23, day_marker, "chosen day ring, portrait", "date picker", PAGE)
bmp(196, 28, 20, day_marker, "chosen day ring, landscape", "date picker", PAGE)
bmp(1152, 31, 30, month_step("left", False), "previous month, normal, portrait", "date picker", PAGE)
bmp(1153, 31, 30, month_step("left", True), "previous month, pressed, portrait", "date picker", PAGE)
bmp(1154, 31, 26, month_step("left", False), "previous month, normal, landscape", "date picker", PAGE)
bmp(1156, 31, 26, month_step("left", True), "previous month, pressed, landscape", "date picker", PAGE)
bmp(1158, 31, 30, month_step("right", False), "next month, normal, portrait", "date picker", PAGE)
bmp(1198, 31, 30, month_step("right", True), "next month, pressed, portrait", "date picker", PAGE)
bmp(1160, 31, 26, month_step("right", False), "next month, normal, landscape", "date picker", PAGE)
bmp(1161, 31, 26, month_step("right", True), "next month, pressed, landscape", "date picker", PAGE)
png(1172, 103, 4, rounded_strip(True), "month list top", "month popup")
png(1173, 103, 38, list_row("normal"), "month row", "month popup")
png(206, 103, 38, list_row("selected"), "month row selected", "month popup")
png(205, 103, 38, list_row("pressed"), "month row pressed", "month popup")
png(207, 103, 13, rounded_strip(False), "month list bottom", "month popup")
bmp(1193, 7, 472, scroll_track, "month list scroll track", "month popup", "opaque")
bmp(1149, 4, 1, thumb_row(ACCENT_TOP), "scroll thumb top row", "month popup", "opaque")
bmp(1150, 4, 1, thumb_row(ACCENT), "scroll thumb middle row", "month popup", "opaque")
png(1185, 73, 102, year_panel, "year spinner background, portrait", "year popup")
png(1186, 67, 94, year_panel, "year spinner background, landscape", "year popup")
bmp(1187, 57, 33, year_box, "year box, portrait", "year popup", PAGE)
bmp(1188, 51, 25, year_box, "year box, landscape", "year popup", PAGE)
bmp(1177, 59, 24, year_step("up", False), "year up, normal, portrait", "year popup", PAGE)
bmp(1178, 59, 24, year_step("up", True), "year up, pressed, portrait", "year popup", PAGE)
bmp(1179, 53, 24, year_step("up", False), "year up, normal, landscape", "year popup", PAGE)
bmp(1180, 53, 24, year_step("up", True), "year up, pressed, landscape", "year popup", PAGE)
bmp(1181, 59, 24, year_step("down", False), "year down, normal, portrait", "year popup", PAGE)
bmp(182, 59, 24, year_step("down", True), "year down, pressed, portrait", "year popup", PAGE)
bmp(183, 53, 24, year_step("down", False), "year down, normal, landscape", "year popup", PAGE)
bmp(1184, 53, 24, year_step("down", True), "year down, pressed, landscape", "year popup", PAGE)

# Window outlines: number, width, height, user
REGIONS = [
    (148, 218, 228, "progress popup uploaded/failed, portrait (with PNG 138)"),
    (149, 218, 160, "spare portrait outline"),
    (150, 218, 142, "short message box, portrait (with PNG 140)"),
    (151, 218, 194, "tall message box and progress popup, portrait (with PNG 1201)"),
    (238, 251, 152, "short message box, landscape (with PNG 231)"),
    (239, 251, 182, "tall message box and progress popup, landscape (with PNG 230)"),
]


# --- output ------------------------------------------------------------------------------

def render(entry):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, entry["w"], entry["h"])
    ctx = cairo.Context(surface)
    entry["draw"](ctx, entry["w"], entry["h"])
    surface.flush()
    return surface


def pixels(surface):
    """Rows of (r, g, b, a) from a premultiplied ARGB32 surface."""
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = surface.get_data()
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            b, g, r, a = data[y * stride + 4 * x: y * stride + 4 * x + 4]
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def flatten(surface, key):
    """Opaque bitmap rows of (r, g, b). A keyed bitmap leaves out what is mostly
    transparent (magenta) and blends the rest over `key`, the colour it is drawn on."""
    matte = PAGE if key == "opaque" else key
    mr, mg, mb = ((matte >> 16) & 255, (matte >> 8) & 255, matte & 255)
    rows = []
    for row in pixels(surface):
        out = []
        for r, g, b, a in row:
            if key != "opaque" and a < 128:
                out.append((255, 0, 255))
            else:
                k = 255 - a
                out.append(((r * 255 + mr * k) // 255, (g * 255 + mg * k) // 255, (b * 255 + mb * k) // 255))
        rows.append(out)
    return rows


def png_bytes(surface):
    """RGBA PNG, straight alpha. Written here rather than by Cairo, which stores opaque
    pictures without their alpha channel."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = bytearray()
    for row in pixels(surface):
        raw.append(0)
        for r, g, b, a in row:
            if a:
                r, g, b = (min(255, (c * 255 + a // 2) // a) for c in (r, g, b))
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", surface.get_width(), surface.get_height(), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp_bytes(rows):
    """24-bit bottom-up BMP with a 40-byte info header."""
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def surface_from_rows(rows):
    h, w = len(rows), len(rows[0])
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    data, stride = surface.get_data(), surface.get_stride()
    for y, row in enumerate(rows):
        for x, (r, g, b) in enumerate(row):
            data[y * stride + 4 * x: y * stride + 4 * x + 4] = bytes((b, g, r, 255))
    surface.mark_dirty()
    return surface


def region_surface(w, h):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    for left, top, right, bottom in outline_rows(w, h):
        ctx.rectangle(left, top, right - left, bottom - top)
    source(ctx, 0x9AB8CC)
    ctx.fill()
    return surface


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def clear_folder(folder, suffix):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(suffix):
            os.remove(os.path.join(folder, name))


def keyed_surface(rows):
    """A bitmap as it looks drawn with magenta left out."""
    h, w = len(rows), len(rows[0])
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    data, stride = surface.get_data(), surface.get_stride()
    for y, row in enumerate(rows):
        for x, (r, g, b) in enumerate(row):
            pixel = (0, 0, 0, 0) if (r, g, b) == (255, 0, 255) else (b, g, r, 255)
            data[y * stride + 4 * x: y * stride + 4 * x + 4] = bytes(pixel)
    surface.mark_dirty()
    return surface


class Art:
    """The written files, read back, for the contact sheet and its mock-ups."""

    def __init__(self):
        self.png, self.bmp, self.keyed = {}, {}, {}

    def put(self, ctx, kind, number, x, y):
        surface = {"png": self.png, "bmp": self.bmp, "key": self.keyed}[kind][number]
        ctx.set_source_surface(surface, x, y)
        ctx.paint()


def label(ctx, text, x, y, w, h, colour=INK, size=13, bold=False, align="left"):
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    extents = ctx.text_extents(text)
    tx = {"left": x, "centre": x + (w - extents.x_advance) / 2, "right": x + w - extents.x_advance}[align]
    ctx.move_to(tx, y + h / 2 + size * 0.35)
    source(ctx, colour)
    ctx.show_text(text)


def mock_message_box(art):
    """A Yes/No question with "No" held down, shaped by its region."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 218, 194)
    ctx = cairo.Context(surface)
    for left, top, right, bottom in outline_rows(218, 194):
        ctx.rectangle(left, top, right - left, bottom - top)
    ctx.clip()
    art.put(ctx, "png", 1201, 0, 0)
    label(ctx, "Snapdeck", 0, 7, 218, 20, bold=True, align="centre")
    art.put(ctx, "png", 243, 175, 7)
    art.put(ctx, "bmp", 136, 93, 48)
    label(ctx, "Incorrect password (or ID)", 0, 92, 218, 16, size=12, align="centre")
    label(ctx, "Retry again?", 0, 110, 218, 16, size=12, align="centre")
    art.put(ctx, "png", 1203, 6, 157)
    label(ctx, "Yes", 6, 157, 103, 31, align="centre")
    art.put(ctx, "png", 1202, 109, 157)
    label(ctx, "No", 109, 157, 102, 31, colour=PAGE, align="centre")
    return surface


def mock_progress_popup(art):
    """The popup after an upload went through, "Upload details" held down."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 218, 228)
    ctx = cairo.Context(surface)
    for left, top, right, bottom in outline_rows(218, 228):
        ctx.rectangle(left, top, right - left, bottom - top)
    ctx.clip()
    art.put(ctx, "png", 138, 0, 0)
    label(ctx, "Snapdeck", 0, 7, 218, 20, bold=True, align="centre")
    art.put(ctx, "bmp", 136, 93, 48)
    label(ctx, "Uploaded(3/3)", 0, 86, 218, 18, size=12, align="centre")
    for y, text, pressed in ((123, "Go to site", False), (157, "Upload details", True), (191, "Site list", False)):
        art.put(ctx, "png", 141 if pressed else 142, 6, y)
        label(ctx, text, 6, y, 205, 31, colour=INK if pressed else PAGE, size=12, align="centre")
    return surface


def mock_sending_popup(art):
    """The popup while sending: bar half full, both half buttons."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 218, 194)
    ctx = cairo.Context(surface)
    for left, top, right, bottom in outline_rows(218, 194):
        ctx.rectangle(left, top, right - left, bottom - top)
    ctx.clip()
    art.put(ctx, "png", 1201, 0, 0)
    label(ctx, "Snapdeck", 0, 7, 218, 20, bold=True, align="centre")
    art.put(ctx, "bmp", 136, 93, 48)
    label(ctx, "Uploading... (2/3)", 0, 86, 218, 18, size=12, align="centre")
    art.put(ctx, "bmp", 135, 10, 126)
    for i in range(110):
        art.put(ctx, "bmp", 147, 11 + i, 127)
    art.put(ctx, "png", 1203, 6, 157)
    label(ctx, "Background", 6, 157, 103, 31, colour=PAGE, size=11, align="centre")
    art.put(ctx, "png", 146, 109, 157)
    label(ctx, "Cancel", 109, 157, 102, 31, colour=PAGE, size=11, align="centre")
    return surface


def mock_home(art):
    """Title bar and three site rows, the middle one selected and adding."""
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 240, 42 + 3 * 51 + 10)
    ctx = cairo.Context(surface)
    source(ctx, PAGE)
    ctx.paint()
    art.put(ctx, "bmp", 131, 0, 0)
    art.put(ctx, "bmp", 251, 5, 3)
    label(ctx, "Upload reservation", 67, 0, 173, 42, size=14)
    for i, (name, selected, login) in enumerate((("photos", False, True), ("blog", True, False), ("clips", False, False))):
        top = 42 + 51 * i
        if selected:
            art.put(ctx, "bmp", 132, 0, top + 1)
        hline(ctx, 0, 240, top, SEPARATOR)
        hline(ctx, 0, 240, top + 50, SEPARATOR)
        art.put(ctx, "png", (187, 188, 190)[i], 10, top + 11)
        label(ctx, name, 50, top, 120, 51, colour=PAGE if selected else INK, size=14)
        if login:
            art.put(ctx, "png", 1139, 240 - 42, top + 15)
        art.put(ctx, "png", (135, 137, 134)[i], 240 - 58, top + 4)
    return surface


def mock_editor(art):
    """A text row, a note row, a choice row and a list drop-down under it."""
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 240, 88 + 87 + 47 + 80)
    ctx = cairo.Context(surface)
    source(ctx, PAGE)
    ctx.paint()
    label(ctx, "Title", 10, 14, 200, 30, size=14)
    art.put(ctx, "png", 144, 10, 44)
    label(ctx, "Holiday", 20, 48, 200, 25, size=13)
    hline(ctx, 0, 240, 87, SEPARATOR)
    top, field = 88, 20
    label(ctx, "Note", 10, top + 14, 200, 30, size=14)
    art.put(ctx, "png", 145, 10, top + 44)
    for y in range(field):
        art.put(ctx, "bmp", 159, 10, top + 49 + y)
    art.put(ctx, "png", 147, 10, top + 49 + field)
    label(ctx, "At the sea", 20, top + 49, 200, field, size=13)
    top += field + 67
    hline(ctx, 0, 240, top - 1, SEPARATOR)
    label(ctx, "Privacy", 10, top, 60, 47, size=14)
    art.put(ctx, "png", 166, 73, top + 7)
    label(ctx, "Public", 83, top + 7, 100, 33, size=13)
    hline(ctx, 0, 240, top + 46, SEPARATOR)
    art.put(ctx, "png", 218, 70, top + 40)
    art.put(ctx, "png", 162, 70, top + 41)
    label(ctx, "Public", 80, top + 41, 100, 32, size=13)
    art.put(ctx, "png", 161, 70, top + 73)
    label(ctx, "Private", 80, top + 73, 100, 32, colour=PAGE, size=13)
    art.put(ctx, "png", 160, 70, top + 105)
    return surface


def mock_time_picker(art):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 240, 248)
    ctx = cairo.Context(surface)
    source(ctx, PICKER)
    ctx.paint()
    hline(ctx, 0, 240, 0, 0xA3A3A3)
    art.put(ctx, "bmp", 1144, 22, 47)
    art.put(ctx, "png", 201, 120 - 13, 92 - 13)
    art.put(ctx, "key", 202, 14, 7)
    label(ctx, "PM", 14, 7, 61, 36, align="centre")
    art.put(ctx, "key", 194, 91, 8)
    label(ctx, "01", 91, 8, 63, 33, size=15, align="centre")
    art.put(ctx, "key", 141, 166, 8)
    label(ctx, "05", 166, 8, 63, 33, colour=PAGE, size=15, align="centre")
    art.put(ctx, "key", 1136, 26, 147)
    art.put(ctx, "key", 1239, 184, 147)
    art.put(ctx, "key", 133, 80, 200)
    label(ctx, "Done", 80, 200, 80, 36, colour=PAGE, align="centre")
    return surface


def mock_date_picker(art):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 240, 252)
    ctx = cairo.Context(surface)
    art.put(ctx, "png", 217, 0, 0)
    label(ctx, "Mar 2009", 0, 7, 240, 41, size=15, align="centre")
    art.put(ctx, "key", 1153, 18, 13)
    art.put(ctx, "key", 1158, 192, 13)
    colours = [0xC13504, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333, 0x496B9B]
    for k, letter in enumerate("SMTWTFS"):
        label(ctx, letter, 31 + 28 * k, 52, 20, 19, colour=colours[k], size=13, bold=True)
    for day in range(1, 32):
        cell = day - 1
        column, row = cell % 7, cell // 7
        left, top = 12 + 29 * column, 83 + 24 * row
        if day == 18:
            ctx.rectangle(left + 7, top, 29, 24)
            source(ctx, 0xDCDCDC)
            ctx.fill()
        label(ctx, str(day), left, top, 29, 24, colour=colours[column], size=12, align="right")
        if day == 12:
            art.put(ctx, "key", 197, left + 7, top)
    label(ctx, "Today : 18.03.2009", 0, 222, 218, 16, colour=0x333333, size=11, align="right")
    art.put(ctx, "png", 1185, 106, 13)
    art.put(ctx, "key", 1178, 106 + 7, 13 + 5)
    art.put(ctx, "key", 1187, 106 + 8, 13 + 31)
    label(ctx, "2009", 106 + 8, 13 + 31, 57, 33, colour=PAGE, size=15, bold=True, align="centre")
    art.put(ctx, "key", 1181, 106 + 7, 13 + 66)
    return surface


def mock_month_list(art):
    visible = 4
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 103, visible * 38 + 16)
    ctx = cairo.Context(surface)
    art.put(ctx, "png", 1172, 0, 0)
    for i, name in enumerate(("January", "February", "March", "April")):
        art.put(ctx, "png", (1173, 206, 205, 1173)[i], 0, 3 + 38 * i)
        label(ctx, name, 10, 3 + 38 * i, 80, 38, colour=INK if i in (0, 3) else PAGE, size=12)
    art.put(ctx, "png", 207, 0, 3 + 38 * visible)
    ctx.save()
    ctx.rectangle(103 - 4 - 7, 3, 7, visible * 38 - 1)
    ctx.clip()
    art.put(ctx, "bmp", 1193, 103 - 4 - 7, 3)
    ctx.restore()
    thumb = (visible * 38 - 2) * visible // 12
    art.put(ctx, "bmp", 1149, 103 - 4 - 7 + 2, 4)
    for y in range(1, thumb):
        art.put(ctx, "bmp", 1150, 103 - 4 - 7 + 2, 4 + y)
    return surface


MOCKS = [
    ("mock-up: message box, No pressed", mock_message_box),
    ("mock-up: progress popup, sending", mock_sending_popup),
    ("mock-up: progress popup, uploaded", mock_progress_popup),
    ("mock-up: title bar and site rows", mock_home),
    ("mock-up: editor rows, drop-down", mock_editor),
    ("mock-up: time picker", mock_time_picker),
    ("mock-up: date picker, year spinner", mock_date_picker),
    ("mock-up: month list", mock_month_list),
]


def contact_sheet(mocks, cells, path):
    """Mock-ups of how the pictures meet, then every resource on a checkerboard (so alpha
    shows) with its number, small ones at twice their size, packed in shelves by height."""
    margin, gap, width, label_h = 12, 16, 1700, 30

    def scale_of(surface):
        return 2 if max(surface.get_width(), surface.get_height()) <= 120 else 1

    ordered = mocks + sorted(cells, key=lambda c: -c[1].get_height() * scale_of(c[1]))
    placed, x, y, row_h = [], margin, margin, 0
    for caption, surface in ordered:
        scale = scale_of(surface)
        w, h = surface.get_width() * scale, surface.get_height() * scale
        cell_w = max(w, 150)
        if x + cell_w > width - margin:
            x, y, row_h = margin, y + row_h + gap, 0
        placed.append((x, y, caption, surface, scale))
        x += cell_w + gap
        row_h = max(row_h, h + label_h)
    height = y + row_h + margin
    sheet = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    ctx = cairo.Context(sheet)
    source(ctx, 0x707070)
    ctx.paint()
    for x, y, caption, surface, scale in placed:
        w, h = surface.get_width() * scale, surface.get_height() * scale
        for cy in range(0, h, 8):
            for cx in range(0, w, 8):
                source(ctx, 0xD8D8D8 if (cx // 8 + cy // 8) % 2 else 0xF4F4F4)
                ctx.rectangle(x + cx, y + cy, min(8, w - cx), min(8, h - cy))
                ctx.fill()
        ctx.save()
        ctx.translate(x, y)
        ctx.scale(scale, scale)
        ctx.set_source_surface(surface, 0, 0)
        ctx.get_source().set_filter(cairo.FILTER_NEAREST)
        ctx.paint()
        ctx.restore()
        for i, line in enumerate(caption.split("\n")):
            label(ctx, line, x, y + h + 2 + 12 * i, 150, 12, colour=PAGE, size=10)
    sheet.write_to_png(path)


def readme_table():
    lines = ["| Number | Kind | Size | Shows | Used by |", "|---|---|---|---|---|"]
    for e in sorted(TABLE, key=lambda e: (e["number"], e["kind"])):
        kind = "PNG" if e["kind"] == P else "bitmap" + (", magenta keyed" if e["key"] != "opaque" else "")
        lines.append(f"| {e['number']} | {kind} | {e['w']} x {e['h']} | {e['shows']} | {e['used']} |")
    for number, w, h, used in REGIONS:
        lines.append(f"| {number} | RGN | {w} x {h} | rounded rectangle, 13 rectangles | {used} |")
    return "\n".join(lines)


def update_readme():
    path = os.path.join(HERE, "README.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start, end = "<!-- pictures:start -->", "<!-- pictures:end -->"
    before, rest = text.split(start, 1)
    _, after = rest.split(end, 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(before + start + "\n" + readme_table() + "\n" + end + after)


def main():
    numbers = [(e["kind"], e["number"]) for e in TABLE]
    duplicates = {n for n in numbers if numbers.count(n) > 1}
    if duplicates:
        sys.exit(f"resource numbers drawn twice: {sorted(duplicates)}")
    clear_folder(os.path.join(HERE, "png"), ".png")
    clear_folder(os.path.join(HERE, "bitmap"), ".bmp")
    clear_folder(os.path.join(HERE, "rgn"), ".rgn")
    art, cells = Art(), []
    for e in sorted(TABLE, key=lambda e: (e["kind"], e["number"])):
        surface = render(e)
        if e["kind"] == P:
            path = os.path.join(HERE, "png", f"{e['number']}.png")
            write(path, png_bytes(surface))
            art.png[e["number"]] = shown = cairo.ImageSurface.create_from_png(path)
        else:
            rows = flatten(surface, e["key"])
            write(os.path.join(HERE, "bitmap", f"{e['number']}.bmp"), bmp_bytes(rows))
            art.bmp[e["number"]] = shown = surface_from_rows(rows)
            art.keyed[e["number"]] = keyed_surface(rows)
        cells.append((f"{e['kind']} {e['number']}  {e['w']}x{e['h']}\n{e['shows'][:28]}", shown))
    for number, w, h, _ in REGIONS:
        write(os.path.join(HERE, "rgn", f"{number}.rgn"), region_bytes(w, h))
        cells.append((f"RGN {number}  {w}x{h}", region_surface(w, h)))
    mocks = [(caption, draw(art)) for caption, draw in MOCKS]
    contact_sheet(mocks, cells, os.path.join(HERE, "contact-sheet.png"))
    update_readme()
    print(f"{len(TABLE)} pictures and {len(REGIONS)} outlines written")


if __name__ == "__main__":
    main()
