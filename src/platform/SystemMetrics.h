#pragma once
// The few system metrics the picture control lays itself out with, under
// the platform's names and index numbers. Each call reads the value anew,
// so a style change or a screen change is followed at once.

namespace platform {

enum SystemMetric : int {
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CYVTHUMB = 9,
    SM_CXHTHUMB = 10,
};

// The metric in device-independent pixels; 0 for an index not listed above.
//
// Thumb sizes come from the running style's scroll-bar thickness
// (PM_ScrollBarExtent): on the platform the thumb box of a standard bar is
// a square as thick as the bar, and callers use the value as the room one
// bar takes beside the other. The style's minimum slider length has no
// such meaning (Qt thumbs are proportional) and is not used.
// Dialog frames and thin borders are drawn by the window manager, not the
// style, so they keep the platform's usual 3 and 1 pixels.
int GetSystemMetrics(int index);

} // namespace platform
