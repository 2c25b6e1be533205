#pragma once
// The pictures the picture control is designed with: its two move pointers
// and the floating toolbar's two 16 x 16 images. They come from the
// program's resources; when a resource is missing an equivalent is drawn
// here, so the control never goes without a pointer or a button image.

#include <QCursor>
#include <QPixmap>

namespace viewer {

// Pointer resource 101 (smaller four-way arrow, while a drag is in
// progress) or 102 (larger one, drag mode idle); 32 x 32, hot spot 8,7.
QCursor movePointer(int resource);

enum class ToolbarImage { ZoomIn, ZoomOut };
// The image with silver (192,192,192) masked out.
QPixmap toolbarImage(ToolbarImage which);

inline constexpr int kDragPointer = 101;
inline constexpr int kReadyPointer = 102;

} // namespace viewer
