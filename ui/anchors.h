#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Keeps controls where their anchors say when their parent is resized: an
// anchored edge keeps its distance to that edge of the parent; a control
// anchored to neither of a pair of edges keeps its centre at the same
// proportion of the parent's size.
class AnchorLayout {
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15 };

    // designed: the parent's size the control's current geometry was made for.
    explicit AnchorLayout(QSize designed);
    void Add(QWidget *control, int edges);
    void Apply(QSize parentSize);
    // Where the control goes in a parent of that size.
    QRect Place(const QRect &designed, int edges, QSize parentSize) const;

private:
    struct Item {
        QWidget *Control;
        QRect Designed;
        int Edges;
    };
    QSize FDesigned;
    std::vector<Item> FItems;
};
