#pragma once
// Zoom arithmetic of the image views, free of any widget toolkit.
//
// A view shows its scroll box's content at one scale: content pixel X (device pixels, from the
// content's left edge) shows page point X / scale, where page coordinates are the unscaled
// ones in which image controls are placed. Zooming about a point therefore keeps the page point
// under it, whatever control the point lies on.
namespace vandrel::viewer {

constexpr double kMinScale = 1.0 / 64;
constexpr double kMaxScale = 32;

// The scale `steps` zoom steps away from `scale` (negative steps zoom out). Zoom steps land on
// the ladder 2^(n/2) (..., 0.5, 0.71, 1, 1.41, 2, ...): a scale between two rungs first moves to
// the next rung in the step's direction. The result stays within kMinScale ... kMaxScale.
double steppedScale(double scale, int steps);

// The largest scale at which an image of imageWidth x imageHeight pixels fits whole in a box of
// boxWidth x boxHeight, within kMinScale ... kMaxScale; 1 for an empty image or box.
double fitScale(int imageWidth, int imageHeight, int boxWidth, int boxHeight);

// One axis of a scroll box after a zoom from oldScale to newScale about `anchor`, a position in
// the box's visible area (0 = its left or top edge). `scroll` is the scroll offset before the
// zoom, contentLength the content's length after it and boxLength the visible length. Returns
// the scroll offset that keeps the page point under the anchor under it, clamped to
// 0 ... contentLength - boxLength (0 when the content is shorter than the box).
int scrollAfterZoom(int scroll, int anchor, double oldScale, double newScale, int contentLength,
                    int boxLength);

// The image pixel shown at device offset `offset` from a view's left (top) edge at `scale`;
// offsets past the image give the last pixel, negative ones the first.
int pixelAt(int offset, double scale, int imageLength);

// Device length of `length` page pixels at `scale`: rounded up, so no image pixel is cut.
int scaledLength(int length, double scale);
// Device position of page position `position` at `scale`, rounded to the nearest pixel.
int scaledPosition(int position, double scale);

}  // namespace vandrel::viewer
