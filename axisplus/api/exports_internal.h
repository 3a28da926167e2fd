// Functions of the export layer that the library uses itself but does not
// export.
#pragma once

namespace ZR_Controler_Extend {

// Raises the thread's back-jump window to at least nBackJmpInsSize
// instructions (it never shrinks) inside a call scope; the send's result.
int SetBackJmpInsSize_Ex(int iThread, int nBackJmpInsSize);

}  // namespace ZR_Controler_Extend
