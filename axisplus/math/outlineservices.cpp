/*
 * Expands one service list into two sets of forwarding methods: the first calls the held
 * controller object, the second calls the same-named functions qualified by ZR_Controler.
 */
#include "axisplus/math/outlineservices.h"

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axislink/client/interface/flat/axislink_flat.h"

#define ZR_OUTLINE_SERVICE(ret, name, params, args) \
    ret CObjectOutlineServices::name params { return m_rController.name args; }
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE

#define ZR_OUTLINE_SERVICE(ret, name, params, args) \
    ret CFlatOutlineServices::name params { return ZR_Controler::name args; }
#include "axisplus/math/outlineservices.inc"
#undef ZR_OUTLINE_SERVICE
