/*
 * Pairs a memory DC with a target that must outlive it, since the destructor draws there.
 */
#include "toolkit/BufferedPaint.h"

BufferedPaint::BufferedPaint(DC& target, const Rect& rect)
    : m_target(target)
    , m_rect(rect)
    , m_buffer(DC::memory(rect.width(), rect.height()))
{
}

BufferedPaint::~BufferedPaint()
{
    m_target.bitBlt(m_rect, m_buffer.bitmap(), { 0, 0 });
}
