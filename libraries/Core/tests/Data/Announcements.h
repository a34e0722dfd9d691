#pragma once

#include "Data/Data.h"

#include <QObject>

#include <map>
#include <string>
#include <vector>

namespace krv::test {

// Records, in the order they come, the Qt signals and the subject events of
// the items it watches, as lines such as "p childAdded c" or
// "p event Data::CHILD_ADDED c": watched items by the id they had when
// watching began, the others by their id, "null" for none. Declare it before
// the items it watches: it must outlive them.
class Announcements
{
public:
    void watch(Data& item)
    {
        const std::string name = nameOf(&item);
        m_names[&item] = name;
        QObject::connect(&item, &Data::contentChanged, &m_context,
                         [this, name] { lines.push_back(name + " contentChanged"); });
        QObject::connect(&item, &Data::childAdded, &m_context,
                         [this, name](Data* child) { lines.push_back(name + " childAdded " + nameOf(child)); });
        QObject::connect(&item, &Data::childRemoved, &m_context, [this, name](Data* child) {
            lines.push_back(name + " childRemoved " + nameOf(child));
        });
        QObject::connect(&item, &Data::childRenamed, &m_context, [this, name](Data* child) {
            lines.push_back(name + " childRenamed " + nameOf(child));
        });
        for (const char* event : {Data::CONTENT_CHANGED, Data::CHILD_ADDED, Data::CHILD_REMOVED, Data::CHILD_RENAMED})
            item.attach(event, &Announcements::record, this);
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;

private:
    static std::string nameOf(const Data* item) { return item ? item->getId().toStdString() : "null"; }

    static void record(CaSubject* subject, void* self, const char* event, void* callData)
    {
        auto* announcements = static_cast<Announcements*>(self);
        announcements->lines.push_back(announcements->m_names[static_cast<Data*>(subject)] + " event " + event
                                       + " " + nameOf(static_cast<Data*>(callData)));
    }

    // Items by the id they had when watching began.
    std::map<const Data*, std::string> m_names;
    QObject m_context;
};

} // namespace krv::test
