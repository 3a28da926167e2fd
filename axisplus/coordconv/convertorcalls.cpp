/*
 * Generates every forwarding body from the shared call list, so additions there need none here.
 */
#include "axisplus/coordconv/convertorcalls.h"

#include "axislink/client/interface/dezuvavevuzavurodu.h"

#define ZR_CONVERTOR_CALL(ret, name, params, args) \
    ret CObjectConvertorCalls::name params { return m_rController.name args; }
#include "axisplus/coordconv/convertorcalls.inc"
#undef ZR_CONVERTOR_CALL
