/*
 * Keeps each row in its parent's std::list of unique_ptrs, so a parent owns its subtree, and
 * removing a row frees every row below it while the NodeData records they point to stay alive. A
 * Node is simply the Row pointer, cast back by row(). Each row stores its own iterator in its
 * parent's list; list iterators stay valid across other inserts and erases, so nextSibling and
 * remove need no search. The root has no parent, so it has no siblings and remove leaves it in
 * place.
 */
#include "memory_tree.h"

#include <iterator>

namespace workspace {

MemoryTree::MemoryTree() : m_root(std::make_unique<Row>()) {}

MemoryTree::~MemoryTree() = default;

WorkspaceTree::Node MemoryTree::insert(Node parent, const std::string& text, int image,
                                       NodeData* data, bool first)
{
    auto r = std::make_unique<Row>();
    r->parent = row(parent);
    r->texts[0] = text;
    r->image = image;
    r->data = data;
    Row* raw = r.get();
    auto& children = row(parent)->children;
    // The iterator can only be stored after the insert, since the insert is what returns it.
    raw->self = children.insert(first ? children.begin() : children.end(), std::move(r));
    return raw;
}

WorkspaceTree::Node MemoryTree::insertFirst(Node parent, const std::string& text, int image,
                                            NodeData* data)
{
    return insert(parent, text, image, data, true);
}

WorkspaceTree::Node MemoryTree::insertLast(Node parent, const std::string& text, int image,
                                           NodeData* data)
{
    return insert(parent, text, image, data, false);
}

void MemoryTree::setText(Node node, int column, const std::string& text)
{
    row(node)->texts[column] = text;
}

std::string MemoryTree::text(Node node, int column) const
{
    const auto& t = row(node)->texts;
    const auto it = t.find(column);
    // A column never set reads as an empty string, and reading it adds no map entry.
    return it == t.end() ? std::string() : it->second;
}

void MemoryTree::setData(Node node, NodeData* data)
{
    row(node)->data = data;
}

NodeData* MemoryTree::data(Node node) const
{
    return row(node)->data;
}

WorkspaceTree::Node MemoryTree::firstChild(Node node) const
{
    const auto& c = row(node)->children;
    return c.empty() ? nullptr : c.front().get();
}

WorkspaceTree::Node MemoryTree::nextSibling(Node node) const
{
    Row* r = row(node);
    if (!r->parent)
        return nullptr;
    const auto next = std::next(r->self);
    return next == r->parent->children.end() ? nullptr : next->get();
}

WorkspaceTree::Node MemoryTree::parent(Node node) const
{
    return row(node)->parent;
}

int MemoryTree::childCount(Node node) const
{
    return static_cast<int>(row(node)->children.size());
}

void MemoryTree::remove(Node node)
{
    Row* r = row(node);
    if (r->parent)
        r->parent->children.erase(r->self);
}

int MemoryTree::image(Node node) const
{
    return row(node)->image;
}

// Example: root "P" with children "A" (holding "x") and "B" gives "P[A[x],B]".
std::string MemoryTree::describe(Node node) const
{
    std::string out = text(node, 0);
    if (childCount(node) == 0)
        return out;
    out += "[";
    for (Node c = firstChild(node); c; c = nextSibling(c))
        out += describe(c) + (nextSibling(c) ? "," : "");
    return out + "]";
}

} // namespace workspace
