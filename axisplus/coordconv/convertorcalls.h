// CConvertorCalls: the convertor and outline-slot calls of a controller
// object that the conversion chain makes, behind one small interface. The
// chain's operations on a DEZUvavevUzavurodu forward every call unchanged
// through CObjectConvertorCalls; tests put a recording double in between to
// see the calls and their order.
#pragma once

#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;

class CConvertorCalls {
public:
#define ZR_CONVERTOR_CALL(ret, name, params, args) virtual ret name params = 0;
#include "axisplus/coordconv/convertorcalls.inc"
#undef ZR_CONVERTOR_CALL

protected:
    ~CConvertorCalls() = default;
};

// Every call is the method of the same name of the given controller object.
class CObjectConvertorCalls final : public CConvertorCalls {
public:
    explicit CObjectConvertorCalls(DEZUvavevUzavurodu& controller) : m_rController(controller) {}
#define ZR_CONVERTOR_CALL(ret, name, params, args) ret name params override;
#include "axisplus/coordconv/convertorcalls.inc"
#undef ZR_CONVERTOR_CALL

private:
    DEZUvavevUzavurodu& m_rController;
};
