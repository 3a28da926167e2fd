// COutlineServices: the outline services of an AxisLink controller that the
// controller math tools call, behind one small interface with two
// implementations: the methods of a DEZUvavevUzavurodu object, and AxisLink's
// flat functions on its one global controller. An operation that takes a
// controller pointer chooses the implementation once (WithOutlineServices),
// so one sequence never mixes the two paths.
//
// The calls and their arguments pass through unchanged; AxisLink's own checks
// (slot ranges, slot contents) raise its assertion reports. Buffers handed
// out belong to the slot and are valid only until the next call.
#pragma once

#include <utility>

#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;

class COutlineServices {
public:
#define ZR_OUTLINE_SERVICE(ret, name, params, args) virtual ret name params = 0;
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE

protected:
    ~COutlineServices() = default;
};

// Every call is a method of the given controller object.
class CObjectOutlineServices final : public COutlineServices {
public:
    explicit CObjectOutlineServices(DEZUvavevUzavurodu& controller) : m_rController(controller) {}
#define ZR_OUTLINE_SERVICE(ret, name, params, args) ret name params override;
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE

private:
    DEZUvavevUzavurodu& m_rController;
};

// Every call is AxisLink's flat function of the same name (the global controller).
class CFlatOutlineServices final : public COutlineServices {
public:
#define ZR_OUTLINE_SERVICE(ret, name, params, args) ret name params override;
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE
};

// Calls f with the services of *pController, or with the flat services when
// pController is null; the pointer is tested here, once.
template <typename F>
decltype(auto) WithOutlineServices(DEZUvavevUzavurodu* pController, F&& f) {
    if (pController != nullptr) {
        CObjectOutlineServices services(*pController);
        return std::forward<F>(f)(static_cast<COutlineServices&>(services));
    }
    CFlatOutlineServices services;
    return std::forward<F>(f)(static_cast<COutlineServices&>(services));
}
