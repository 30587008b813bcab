// The Preview command and the life of the preview window.
#ifndef QUILLON_APP_PREVIEW_H_
#define QUILLON_APP_PREVIEW_H_

namespace quillon {

struct App;

inline constexpr char kBuildingPreviewText[] = "Building the preview...";

// Composes the strip; closes an open preview, or opens one showing it.
void TogglePreview(App& app);
void OpenPreviewWindow(App& app);
// Puts the preview in the main window's layer: on top of every window when
// the main window stays on top, so that it is not hidden behind it.
void KeepPreviewAbove(App& app);
// Fits the scroll area to the preview window's current size.
void ResizePreviewWindow(App& app);
// Destroys the preview window and releases the strip it showed.
void ClosePreviewWindow(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_PREVIEW_H_
