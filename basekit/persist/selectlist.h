// The list selection that the class-data load asks the user through.
//
// The load matching and the derived-class selection call ZrSelectFromList
// with a title and a list of texts. The user-interface layer installs its
// list-selection dialog as the hook; without a hook (headless, servers,
// tests that script nothing) the answer is Cancel, so a load never waits
// for a user.
#pragma once

#include <functional>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/cstringa.h"

// Answers: 0 cancelled; -1 no valid entry chosen (the dialog told the user,
// the caller asks again); 1 entry chosen: chosen = its text (UTF-8), index = its position.
typedef std::function<int(const CMyStringW& title, const CMyArray<CMyStringW>& list, CStringA& chosen, int& index)>
    ZrSelectFromListHook;

// Installs the hook (an empty function restores the headless Cancel).
void ZrSetSelectFromListHook(ZrSelectFromListHook hook);
// Asks through the hook; 0 without one.
int ZrSelectFromList(const CMyStringW& title, const CMyArray<CMyStringW>& list, CStringA& chosen, int& index);
