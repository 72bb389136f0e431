#pragma once

#include "AbstractAMdiGraph.h"

#include <QList>

// A graph of the analysis desktops with its own kind of run item: the typed
// list of items, one per row of the run list in row order. Destroying the
// graph takes the remaining items off the plot before the plot goes.
template<class Item>
class AMdiGraph : public AbstractAMdiGraph
{
public:
    using AbstractAMdiGraph::AbstractAMdiGraph;

    ~AMdiGraph() override
    {
        // The items are children of their runs, not of the graph.
        for (Item* item : items) {
            item->removePlottables();
            delete item;
        }
        items.clear();
    }

    int itemCount() const override { return int(items.size()); }
    AMdiGraphItem* itemAt(int row) const override { return items.at(row); }

    QList<Item*> items;

protected:
    AMdiGraphItem* takeItem(int row) override { return items.takeAt(row); }
};
