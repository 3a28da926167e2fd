// CZR_BaseKitApp: the one application object of the ZR_BaseKit library.
//
// The library's start-up runs through it: the single global instance theApp
// is constructed during the library's static initialisation, and InitInstance
// runs right after it, once, when the library is loaded. It keeps no state
// of its own.
#pragma once

class CZR_BaseKitApp {
public:
    CZR_BaseKitApp();
    ~CZR_BaseKitApp();
    // There is exactly one instance (theApp).
    CZR_BaseKitApp(const CZR_BaseKitApp&) = delete;
    CZR_BaseKitApp& operator=(const CZR_BaseKitApp&) = delete;

    // The library's start-up duties; called once at load. Returns 1.
    int InitInstance();

    // How many times InitInstance has run in this process (1 after the load).
    static int GetInitInstanceCount();
};

// The library's application object.
extern CZR_BaseKitApp theApp;
