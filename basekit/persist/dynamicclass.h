// CDynamicClassCreatorObject: root of the classes that can be created from
// their class text at run time, and the process-wide class registry.
//
// A class registers a factory under its class text ("class " + name, as
// ZR_DECLARE_CLASS_TEXT states it); CreateClass makes a new object from the
// text, owned by the caller and deleted through the virtual destructor. The
// class-data stores name the class of a stored object this way and make it
// again on loading. Names match exactly, byte for byte; the first
// registration of a name wins; entries are never removed.
//
// The registry is one record created on first use and never destroyed:
// objects are created and classes listed during other libraries' static
// construction and destruction. On creation it registers the library's two
// classes, "class CAutoSaveClassData" and then "class CDynamicClassCreatorObject".
//
// Thread safety: every operation takes the registry lock; factories run
// under it (a factory must not call the registry).
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/persist/classtext.h"
#include "platform/win/cstringa.h"

struct CDynamicClassCreatorObject_Dynamic;

class CDynamicClassCreatorObject {
public:
    typedef CDynamicClassCreatorObject* (*tCreateFun)();

    CDynamicClassCreatorObject() = default;
    CDynamicClassCreatorObject(const CDynamicClassCreatorObject&) {}
    CDynamicClassCreatorObject& operator=(const CDynamicClassCreatorObject&) { return *this; }
    virtual ~CDynamicClassCreatorObject() = default;

    // The registry record; set by Init (which every operation calls first).
    static CDynamicClassCreatorObject_Dynamic* m_pcData;

    // Creates the registry on the first call; returns 1.
    static int Init();
    // 1 when name was added with its factory, 0 when it was registered already
    // (the first factory stays). Null name or factory: report.
    static int RegisterClassW(const char* name, tCreateFun create);
    // A new object from name's factory (owned by the caller), or null when
    // name is not registered. An exception of the factory passes through,
    // the registry unchanged.
    static CDynamicClassCreatorObject* CreateClass(const char* name);
    // names becomes the registered names in order of registration.
    static void GetAllRegisterClassName(CMyArray<CStringA>& names);
};

ZR_DECLARE_CLASS_TEXT("class CDynamicClassCreatorObject", CDynamicClassCreatorObject)
