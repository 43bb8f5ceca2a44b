/*
 * Recomputes control rectangles from the geometry recorded at Add rather than the current one, so
 * rounding errors do not build up over repeated resizes.
 */
#include "anchors.h"

#include <QWidget>
#include <cmath>

AnchorLayout::AnchorLayout(QSize designed) : FDesigned(designed) {}

// Call this while the control still has its geometry for the designed parent size.
void AnchorLayout::Add(QWidget *control, int edges) { FItems.push_back({control, control->geometry(), edges}); }

namespace {
// One axis: start and length of the control in a parent of length `now`
// that was designed at length `was`.
std::pair<int, int> Axis(int start, int length, bool nearEdge, bool farEdge, int was, int now)
{
    // Both edges hold, so the length absorbs the whole change and stops at zero.
    if (nearEdge && farEdge)
        return {start, std::max(0, length + now - was)};
    if (farEdge)
        return {start + now - was, length};
    if (nearEdge)
        return {start, length};
    // Start 40, length 20, parent 200 to 300: the centre ratio is 0.25, giving start 65.
    const double centre = (start + length / 2.0) / double(was);
    return {int(std::lround(centre * now - length / 2.0)), length};
}
} // namespace

QRect AnchorLayout::Place(const QRect &d, int edges, QSize parentSize) const
{
    auto [x, w] = Axis(d.x(), d.width(), edges & Left, edges & Right, FDesigned.width(), parentSize.width());
    auto [y, h] = Axis(d.y(), d.height(), edges & Top, edges & Bottom, FDesigned.height(), parentSize.height());
    return QRect(x, y, w, h);
}

void AnchorLayout::Apply(QSize parentSize)
{
    for (const Item &item : FItems)
        item.Control->setGeometry(Place(item.Designed, item.Edges, parentSize));
}
