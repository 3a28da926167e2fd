#include "netscan/id2object.h"

#include <memory>

bool CId2Object::tId2ObjectItem::SameObject(const tId2ObjectItem& other) const {
    if (values.GetSize() != other.values.GetSize() || nObject != other.nObject ||
        typeNames.GetSize() != other.typeNames.GetSize())
        return false;
    for (int i = 0; i < values.GetSize(); ++i)
        if (values[i] != other.values[i]) return false;
    for (int i = 0; i < typeNames.GetSize(); ++i)
        if (!(typeNames[i] == other.typeNames[i])) return false;
    return true;
}

CId2Object::CId2Object(const CId2Object& src) {
    // The source's lock is held while it is read; the copy keeps its own.
    CId2Object& source = const_cast<CId2Object&>(src);
    source.lock.Lock();
    nextId = src.nextId;
    firstId = src.firstId;
    items = src.items;
    source.lock.Unlock();
}

CId2Object& CId2Object::operator=(const CId2Object& src) {
    if (this == &src) return *this;
    CId2Object copy(src);
    lock.Lock();
    nextId = copy.nextId;
    firstId = copy.firstId;
    items = std::move(copy.items);
    lock.Unlock();
    return *this;
}

int CId2Object::AddIdToItem(tId2ObjectItem& item, int bNew) {
    lock.Lock();
    if (bNew == 0) {
        for (int i = 0; i < items.GetSize(); ++i) {
            if (items[i].SameObject(item)) {
                item.id = items[i].id;
                lock.Unlock();
                return 1;
            }
        }
    }
    if (nextId >= 0 && nextId < kIdLimit) {
        item.id = nextId++;
        items.Add(item);
        lock.Unlock();
        return 1;
    }
    lock.Unlock();
    MY_ASSERT(false, u"CId2Object: every id from 0 to 999999 is taken");
    return 0;
}

int CId2Object::GetIdFromObject(int nObject, int bNew) {
    tId2ObjectItem item;
    item.nObject = nObject;
    item.typeNames.Add(CMyStringW(u""));
    item.values.Add(0);
    MY_ASSERT(AddIdToItem(item, bNew) == 1);
    return item.id;
}

int CId2Object::GetObjectFromId(int id) {
    lock.Lock();
    const int index = id - firstId;
    if (index >= 0 && index < items.GetSize() && items[index].id == id) {
        const int object = items[index].nObject;
        lock.Unlock();
        return object;
    }
    lock.Unlock();
    MY_ASSERT(false, u"CId2Object: the id was never handed out");
    return -1;
}

CMyStringW CId2Object::TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return CMyStringW(status == 0 && name ? name.get() : type.name());
}

void CId2Object::SetNextIdForTest(int id) {
    lock.Lock();
    // Later ids follow on from here; the elements stay in id order.
    MY_ASSERT(items.GetSize() == 0);
    nextId = id;
    firstId = id;
    lock.Unlock();
}

int GetStaticId2Object(char* p1, int nObject, int* p2) {
    static CId2Object map;
    return map.GetIdFromObject<char, int>(nObject, p1, p2, 0);
}
